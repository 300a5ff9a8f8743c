#pragma once
// The threads of a scan program: how many, and a pool of workers that runs one
// task on every worker at once (the genotype reader runs a task per round of
// rows; the scans run their tiles on one, parallel_scan.hpp).
//
// How it is built:
//
// - One crew of threads for the whole run. Starting a thread costs tens of
//   microseconds and a first wake-up more; a run has many stages (each file
//   read, the scans, the reports), and each would pay that on every thread if
//   it started and stopped its own. So the threads live in a crew (a
//   WorkerCrew: the threads, a mutex and the current task) that outlives the
//   pools: a WorkerPool borrows the crew that the process keeps, uses its
//   first size() - 1 threads, and gives it back when it ends. A crew is made
//   for scan_threads() workers at least, so that a first small pool (the
//   reader of a small file) starts the threads of the later, larger ones. A
//   pool that finds no crew free (another pool has it) makes its own; when two
//   are given back, the process keeps the larger and stops the other.
//
// - Threads started ahead, and a crew lent while it still grows. A program
//   calls start_worker_threads() first; a thread of its own starts the
//   crew's threads one after the other while the program reads its settings
//   and phenotypes. A pool made meanwhile need not wait for all of them: it
//   takes the crew as soon as its own workers run (the start counts those
//   ready), and the start goes on adding threads behind it, which the pool
//   does not use.
//
// - Tickets. To hand out a task the caller publishes it and then one 64-bit
//   ticket: the task's number in the high 32 bits, its number of workers in
//   the low 32. A worker looks at the ticket alone and runs the task when the
//   number is new and its own index is below the workers: one atomic load
//   gives both, so a worker never pairs the number of one task with the
//   workers of the next. A worker that has polled long enough sleeps on a
//   word of its own, and the caller wakes only the sleepers that the task
//   needs, so a task for fewer workers wakes none of the others. The next
//   task is handed out only after every worker of the last one has finished
//   it, so none can miss a task meant for it.
//
// - Threads that the system does not give. A start that fails (a limit on
//   the threads of the user, or on the address space) leaves the crew with
//   the threads it got; a pool then has fewer workers than it asked for, down
//   to the caller alone, and every user shares its work by size(). With one
//   thread asked for (OMP_NUM_THREADS=1) no thread is started at all.
//
// A waiting thread (a worker between tasks, the caller waiting for the last
// worker, a PhaseBarrier) polls for a while before it sleeps, as
// OMP_WAIT_POLICY has it (io/threads.hpp): PASSIVE sleeps at once, ACTIVE
// polls for up to its time, and the default polls like ACTIVE but sleeps as
// soon as a poll finds its core wanted by other threads.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace zandik::scan {

// Threads for the scans and the genotype reader (io::requested_threads()):
// OMP_NUM_THREADS when it is set to a positive whole number (the first entry
// of a list such as "4,2"), else every core that the process may run on (so a
// run pinned to one core with taskset uses one thread).
int scan_threads();

// Starts the threads of the scans (scan_threads() of them) on a thread of
// their own and returns at once: a program calls it first, so that they start
// while it reads its settings and phenotypes, and its first pool takes them
// (a pool waits for a start that is under way until its own workers run).
// Nothing happens when one thread is to be used or the threads are there; a
// thread that cannot be started leaves the crew with those started so far.
void start_worker_threads();

// Polls ready() for some hundreds of microseconds (as the wait policy has it:
// not at all under PASSIVE); whether it became true.
// A thread that waits for a short step of other threads (a barrier, the next
// task) so avoids the cost of sleeping and being woken.
bool poll_for_a_while(const std::function<bool()>& ready);

// A barrier for the nthreads workers of one task, reused from phase to phase:
// arrive_and_wait returns once every one of them has arrived. It polls before
// it sleeps.
class PhaseBarrier {
 public:
  explicit PhaseBarrier(int nthreads);
  void arrive_and_wait();

 private:
  int nthreads_;
  std::atomic<int> arrived_{0};
  std::atomic<std::uint32_t> phase_{0};
  std::atomic<int> sleeping_{0};
};

class WorkerCrew;  // the threads behind a pool (worker_pool.cpp)

class WorkerPool {
 public:
  // nthreads workers, at least one, or fewer when the system gives no more
  // threads (size() tells); worker 0 is the thread that calls run(). The
  // threads are those the process keeps from the last pool it ended when
  // there are enough of them (a pool uses the first size() - 1), else new
  // ones: the stages of a run (reading, the scans, the reports) run on the same
  // threads instead of starting and stopping their own one after the other.
  explicit WorkerPool(int nthreads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int size() const { return size_; }

  // Runs task(w) for every worker w = 0 .. size() - 1, each on its own thread,
  // and returns when all have returned; the first exception that a task throws
  // is thrown again here, after all have returned. One task at a time: a task
  // must not call run() on its own pool. A worker waits for its next task by
  // polling for up to a few milliseconds before it sleeps (a task for fewer
  // workers wakes none of the others), and run() polls likewise for the last worker,
  // so a caller that hands out many short tasks in a row (the reader's rounds,
  // the stages of a run) pays no wake-up for each.
  void run(const std::function<void(int)>& task);

 private:
  int size_;
  std::unique_ptr<WorkerCrew> crew_;
};

}  // namespace zandik::scan

#pragma once
// The threads of a scan program: how many, and a pool of workers that runs one
// task on every thread at once, kept from task to task (the genotype reader runs
// one per round of rows; the scans run their tiles on it, parallel_scan.hpp)
// and, by the process, from pool to pool.

#include <atomic>
#include <functional>
#include <memory>

namespace zandik::scan {

// Threads for the scans and the genotype reader: OMP_NUM_THREADS when it is set
// to a positive whole number (the first entry of a list such as "4,2"), else
// every core that the process may run on (so a run pinned to one core with
// taskset uses one thread).
int scan_threads();

// Starts the threads of the scans (scan_threads() of them) on a thread of
// their own and returns at once: a program calls it first, so that they start
// while it reads its settings and phenotypes, and its first pool takes them
// (a pool waits for a start that is under way until its own workers run).
// Nothing happens when one thread is to be used or the threads are there; a
// thread that cannot be started leaves the threads to the first pool, which
// meets the error itself.
void start_worker_threads();

// Polls ready() for some hundreds of microseconds; whether it became true.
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
  std::atomic<unsigned> phase_{0};
};

class WorkerCrew;  // the threads behind a pool (worker_pool.cpp)

class WorkerPool {
 public:
  // nthreads workers, at least one; worker 0 is the thread that calls run().
  // The threads are those the process keeps from the last pool it ended when
  // there are enough of them (a pool uses the first nthreads - 1), else new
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
  // polling for a few milliseconds before it sleeps (a task for fewer workers
  // wakes none of the others), and run() polls likewise for the last worker,
  // so a caller that hands out many short tasks in a row (the reader's rounds,
  // the stages of a run) pays no wake-up for each.
  void run(const std::function<void(int)>& task);

 private:
  int size_;
  std::unique_ptr<WorkerCrew> crew_;
};

}  // namespace zandik::scan

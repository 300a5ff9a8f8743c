#pragma once
// The threads of a scan program: a pool of workers that runs one task on every
// thread at once, and an ordered driver that hands out chunks of work and merges
// their results one at a time in chunk order, so that whatever the threads do,
// the merged outcome is that of doing the chunks one after another.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zandik::scan {

// Threads for the scans and the genotype reader: OMP_NUM_THREADS when it is set
// to a positive integer, else every core that the process may run on (so a run
// pinned to one core with taskset uses one thread).
int scan_thread_count();

class WorkerPool {
 public:
  // nthreads workers, at least one; worker 0 is the thread that calls run().
  explicit WorkerPool(int nthreads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int size() const { return static_cast<int>(threads_.size()) + 1; }

  // Runs task(w) for every worker w = 0 .. size() - 1, each on its own thread,
  // and returns when all have returned; the first exception that a task throws
  // is thrown again here, after all have returned.
  void run(const std::function<void(int)>& task);

 private:
  void serve(int worker);
  void finish_task(std::exception_ptr error);

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  const std::function<void(int)>* task_ = nullptr;
  std::size_t generation_ = 0;  // counts the tasks handed out
  int running_ = 0;             // workers still in the current task
  bool stopping_ = false;
  std::exception_ptr error_;
};

// Runs work(chunk, worker) for chunk = 0 .. nchunks - 1 on the workers of pool,
// the chunks handed out in increasing order, and merge(chunk) once for every
// chunk in increasing order: the merge of a chunk comes after its work and after
// the merge of the chunk before it, and merges never run at the same time. A
// worker takes no chunk more than window chunks ahead of the next merge, which
// bounds the results waiting for their merge. work must not throw into another
// chunk's data; an exception from work or merge ends the run of chunks and is
// thrown again here.
void for_each_chunk_in_order(WorkerPool& pool, int nchunks, int window,
                             const std::function<void(int chunk, int worker)>& work,
                             const std::function<void(int chunk)>& merge);

}  // namespace zandik::scan

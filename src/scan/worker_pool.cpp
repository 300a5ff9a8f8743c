#include "scan/worker_pool.hpp"

#include <sched.h>

#include <cstdlib>
#include <cstring>

namespace zandik::scan {

int scan_thread_count() {
  if (const char* text = std::getenv("OMP_NUM_THREADS"); text != nullptr) {
    // The first entry of a list ("4,2") counts; anything that is not a positive
    // number leaves the choice to the cores.
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end != text && n > 0) return n < 1024 ? static_cast<int>(n) : 1024;
  }
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof(cores), &cores) == 0) {
    const int n = CPU_COUNT(&cores);
    if (n > 0) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

WorkerPool::WorkerPool(int nthreads) {
  for (int w = 1; w < nthreads; ++w) threads_.emplace_back([this, w] { serve(w); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::finish_task(std::exception_ptr error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (error && !error_) error_ = error;
  if (--running_ == 0) done_.notify_all();
}

void WorkerPool::serve(int worker) {
  std::size_t seen = 0;
  for (;;) {
    const std::function<void(int)>* task = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      task = task_;
    }
    std::exception_ptr error;
    try {
      (*task)(worker);
    } catch (...) {
      error = std::current_exception();
    }
    finish_task(error);
  }
}

void WorkerPool::run(const std::function<void(int)>& task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = &task;
    running_ = size();
    error_ = nullptr;
    ++generation_;
  }
  start_.notify_all();
  std::exception_ptr error;
  try {
    task(0);
  } catch (...) {
    error = std::current_exception();
  }
  finish_task(error);
  std::exception_ptr first;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return running_ == 0; });
    first = error_;
    task_ = nullptr;
  }
  if (first) std::rethrow_exception(first);
}

void for_each_chunk_in_order(WorkerPool& pool, int nchunks, int window,
                             const std::function<void(int chunk, int worker)>& work,
                             const std::function<void(int chunk)>& merge) {
  if (nchunks <= 0) return;
  if (window < 1) window = 1;
  std::mutex mutex;
  std::condition_variable progress;
  std::vector<char> done(static_cast<std::size_t>(nchunks), 0);
  int next_chunk = 0;
  int next_merge = 0;
  bool merging = false;
  bool failed = false;

  pool.run([&](int worker) {
    try {
      for (;;) {
        int chunk = 0;
        {
          std::unique_lock<std::mutex> lock(mutex);
          progress.wait(lock, [&] { return failed || next_chunk >= nchunks || next_chunk < next_merge + window; });
          if (failed || next_chunk >= nchunks) return;
          chunk = next_chunk++;
        }
        work(chunk, worker);
        std::unique_lock<std::mutex> lock(mutex);
        done[static_cast<std::size_t>(chunk)] = 1;
        if (merging) continue;  // the merging worker will reach this chunk
        merging = true;
        while (!failed && next_merge < nchunks && done[static_cast<std::size_t>(next_merge)] != 0) {
          const int m = next_merge;
          lock.unlock();
          merge(m);
          lock.lock();
          ++next_merge;
          progress.notify_all();
        }
        merging = false;
      }
    } catch (...) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        failed = true;
      }
      progress.notify_all();
      throw;
    }
  });
}

}  // namespace zandik::scan

#include "scan/worker_pool.hpp"

#include <sched.h>

#include <cerrno>
#include <cstdlib>

namespace zandik::scan {

int scan_threads() {
  if (const char* text = std::getenv("OMP_NUM_THREADS"); text != nullptr) {
    // The first entry of a list such as "4,2" names the threads of the outer
    // level; anything that is not a positive whole number leaves the choice to
    // the cores.
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    if (end != text && errno == 0 && n > 0 && (*end == '\0' || *end == ',')) return n > 4096 ? 4096 : static_cast<int>(n);
  }
  // The cores this process may run on (a run pinned to one CPU gets one thread).
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) return CPU_COUNT(&cores);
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

namespace {

std::mutex& kept_pool_mutex() {
  static std::mutex m;
  return m;
}

std::unique_ptr<WorkerPool>& kept_pool() {
  static std::unique_ptr<WorkerPool> kept;
  return kept;
}

}  // namespace

PooledWorkers::PooledWorkers(int nthreads) {
  const int n = nthreads > 0 ? nthreads : 1;
  {
    std::lock_guard<std::mutex> lock(kept_pool_mutex());
    if (kept_pool() && kept_pool()->size() == n) pool_ = std::move(kept_pool());
  }
  if (!pool_) pool_ = std::make_unique<WorkerPool>(n);
}

PooledWorkers::~PooledWorkers() {
  std::unique_ptr<WorkerPool> other;  // one this replaces, stopped outside the lock
  std::lock_guard<std::mutex> lock(kept_pool_mutex());
  other = std::move(kept_pool());
  kept_pool() = std::move(pool_);
}

}  // namespace zandik::scan

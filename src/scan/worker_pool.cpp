#include "scan/worker_pool.hpp"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

namespace {

// How long a waiting thread polls before it sleeps, and how long of that it
// spins without giving up its core.
constexpr auto kPollTime = std::chrono::microseconds(300);
constexpr auto kSpinTime = std::chrono::microseconds(20);

void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

bool poll_for_a_while(const std::function<bool()>& ready) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    for (int k = 0; k < 64; ++k) {
      if (ready()) return true;
      pause_briefly();
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited >= kPollTime) return ready();
    // Past the first microseconds the core is offered to any other thread
    // that is ready: on a busy machine a thread that the others wait for may
    // be waiting for this core.
    if (waited >= kSpinTime) std::this_thread::yield();
  }
}

PhaseBarrier::PhaseBarrier(int nthreads) : nthreads_(nthreads > 0 ? nthreads : 1) {}

void PhaseBarrier::arrive_and_wait() {
  const unsigned phase = phase_.load(std::memory_order_acquire);
  if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == nthreads_) {
    arrived_.store(0, std::memory_order_relaxed);
    phase_.fetch_add(1, std::memory_order_release);
    phase_.notify_all();
    return;
  }
  if (poll_for_a_while([&] { return phase_.load(std::memory_order_acquire) != phase; })) return;
  while (phase_.load(std::memory_order_acquire) == phase) phase_.wait(phase, std::memory_order_acquire);
}

// The threads of a pool and what they share. A crew of n threads serves pools
// of up to n workers: a task for fewer runs on its first threads, the others
// pass it by.
class WorkerCrew {
 public:
  explicit WorkerCrew(int nthreads);
  ~WorkerCrew();
  WorkerCrew(const WorkerCrew&) = delete;
  WorkerCrew& operator=(const WorkerCrew&) = delete;

  int size() const { return static_cast<int>(threads_.size()) + 1; }
  void run(const std::function<void(int)>& task, int nworkers);

 private:
  void serve(int worker);
  void finish_task(std::exception_ptr error);

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  std::condition_variable spare_;  // workers that the last task passed by sleep on it
  std::atomic<const std::function<void(int)>*> task_{nullptr};
  std::atomic<int> nworkers_{0};            // workers of the current task
  std::atomic<std::size_t> generation_{0};  // counts the tasks handed out
  std::atomic<int> running_{0};             // workers still in the current task
  std::atomic<bool> stopping_{false};
  int sleeping_ = 0;             // workers asleep on start_ (under mutex_)
  int spare_floor_ = std::numeric_limits<int>::max();  // no spare worker below (under mutex_)
  bool caller_sleeping_ = false;  // run() asleep on done_ (under mutex_)
  std::exception_ptr error_;
};

// A new crew has a thread for every worker of the scans at least, so that a
// first stage on fewer threads (the reader of a small file) starts the threads
// of the later ones.
WorkerCrew::WorkerCrew(int nthreads) {
  nthreads = std::max(nthreads, scan_threads());
  for (int w = 1; w < nthreads; ++w) threads_.emplace_back([this, w] { serve(w); });
}

WorkerCrew::~WorkerCrew() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true, std::memory_order_release);
  }
  start_.notify_all();
  spare_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerCrew::finish_task(std::exception_ptr error) {
  if (error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!error_) error_ = error;
  }
  if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (caller_sleeping_) done_.notify_all();
  }
}

void WorkerCrew::serve(int worker) {
  std::size_t seen = 0;
  // A worker that the last task passed by (or that has had none yet) sleeps
  // until a task needs it, on its own condition: tasks for fewer workers (the
  // reader's rounds on a small file) wake none of them.
  bool spare = true;
  for (;;) {
    const auto handed_out = [&] {
      return stopping_.load(std::memory_order_acquire) || generation_.load(std::memory_order_acquire) != seen;
    };
    if (spare) {
      std::unique_lock<std::mutex> lock(mutex_);
      spare_floor_ = std::min(spare_floor_, worker);
      spare_.wait(lock, [&] { return handed_out() && (stopping_.load() || worker < nworkers_.load()); });
    } else if (!poll_for_a_while(handed_out)) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++sleeping_;
      start_.wait(lock, handed_out);
      --sleeping_;
    }
    if (stopping_.load(std::memory_order_acquire)) return;
    // The task was published before its generation: the acquire load above sees it.
    seen = generation_.load(std::memory_order_acquire);
    spare = worker >= nworkers_.load(std::memory_order_relaxed);
    if (spare) continue;
    const std::function<void(int)>* task = task_.load(std::memory_order_relaxed);
    std::exception_ptr error;
    try {
      (*task)(worker);
    } catch (...) {
      error = std::current_exception();
    }
    finish_task(error);
  }
}

void WorkerCrew::run(const std::function<void(int)>& task, int nworkers) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_.store(&task, std::memory_order_relaxed);
    nworkers_.store(nworkers, std::memory_order_relaxed);
    running_.store(nworkers, std::memory_order_relaxed);
    error_ = nullptr;
    generation_.fetch_add(1, std::memory_order_release);
    // Workers that poll see the new generation; only sleeping ones need a wake-up.
    if (sleeping_ > 0) start_.notify_all();
    // Every spare worker asleep has an index of spare_floor_ or more.
    if (spare_floor_ < nworkers) {
      spare_.notify_all();
      spare_floor_ = nworkers;
    }
  }
  std::exception_ptr error;
  try {
    task(0);
  } catch (...) {
    error = std::current_exception();
  }
  finish_task(error);
  std::exception_ptr first;
  const auto all_done = [&] { return running_.load(std::memory_order_acquire) == 0; };
  poll_for_a_while(all_done);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    caller_sleeping_ = true;
    done_.wait(lock, all_done);
    caller_sleeping_ = false;
    first = error_;
    task_.store(nullptr, std::memory_order_relaxed);
  }
  if (first) std::rethrow_exception(first);
}

namespace {

std::mutex& kept_crew_mutex() {
  static std::mutex m;
  return m;
}

// The crew of the last pool ended (the largest, when pools end together). It
// is never destroyed: its threads, asleep or polling, end with the process,
// which so does not wait at its exit to wake and join each of them.
std::unique_ptr<WorkerCrew>& kept_crew() {
  static auto* const kept = new std::unique_ptr<WorkerCrew>();
  return *kept;
}

}  // namespace

WorkerPool::WorkerPool(int nthreads) : size_(nthreads > 0 ? nthreads : 1) {
  if (size_ == 1) return;  // the caller alone
  {
    std::lock_guard<std::mutex> lock(kept_crew_mutex());
    if (kept_crew() && kept_crew()->size() >= size_) crew_ = std::move(kept_crew());
  }
  if (!crew_) crew_ = std::make_unique<WorkerCrew>(size_);
}

WorkerPool::~WorkerPool() {
  if (!crew_) return;
  std::unique_ptr<WorkerCrew> other;  // a smaller crew, stopped outside the lock
  std::lock_guard<std::mutex> lock(kept_crew_mutex());
  if (kept_crew() && kept_crew()->size() > crew_->size()) {
    other = std::move(crew_);
  } else {
    other = std::move(kept_crew());
    kept_crew() = std::move(crew_);
  }
}

void WorkerPool::run(const std::function<void(int)>& task) {
  if (crew_) {
    crew_->run(task, size_);
  } else {
    task(0);
  }
}

}  // namespace zandik::scan

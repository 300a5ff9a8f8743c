#include "scan/worker_pool.hpp"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "io/threads.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zandik::scan {

int scan_threads() { return io::requested_threads(); }

namespace {

// How long a waiting thread polls before it sleeps, and how long of that it
// spins without giving up its core. A worker of a pool polls longer for its
// next task: a thread asleep on an idle core is woken only through the
// system's scheduler (and the idle core's way back from its sleep state), which
// the first task of each stage would wait for on every thread, and the serial
// steps between the stages (opening a report, sorting a table) are shorter
// than that wait.
constexpr auto kPollTime = std::chrono::microseconds(300);
constexpr auto kTaskPollTime = std::chrono::microseconds(3000);
constexpr auto kSpinTime = std::chrono::microseconds(20);
// Under the default wait policy: a poll that finds its core wanted by other
// threads (since it first offered the core it lost to them more than
// kLostTime and more than an eighth of the time) sleeps at once; after it
// every thread sleeps at once when it waits, but for its every kProbeEvery-th
// wait, which offers its core once to see whether the cores are free again
// (it then gets it back within kLostTime) and, if they are, polls in full.
constexpr std::int64_t kLostTime = 20'000;  // nanoseconds
constexpr int kProbeEvery = 16;

void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

std::int64_t nanoseconds(const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

// The time that the calling thread has run, and the time of the clock.
std::int64_t thread_time() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return nanoseconds(t);
}
std::int64_t clock_time() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return nanoseconds(t);
}

// Whether the last poll or probe that measured found its core wanted by
// others (any thread's: the cores of the machine are taken or not for every
// thread of the process alike), and this thread's waits since.
std::atomic<bool> crowded{false};
thread_local int crowded_waits = 0;

// Polls ready() for up to limit, as the wait policy has it; whether it became
// true (a false means the caller should sleep until it does).
//
// The default policy polls as ACTIVE does while the machine leaves the thread
// its core, and stops as soon as it does not: past the first microseconds of
// spinning, a poll offers its core to any other thread that is ready to run
// (a yield), and measures how much of the time since then it ran. When the
// time of the clock ran on past the thread's own running time by more than
// kLostTime and an eighth, other threads ran on the core meanwhile (polling
// threads that take turns with it lose it in small steps, which add up): the
// cores are taken, by other programs or by more threads than cores, and
// polling only takes time from threads that have work. The poll then ends and
// the thread sleeps, and the waits of every thread after it sleep at once but
// for a probe now and then. A run alone on its cores does not lose them so,
// and polls in full.
template <class Ready>
bool poll_for(std::chrono::microseconds limit, const Ready& ready) {
  const io::WaitPolicy policy = io::wait_policy();
  if (policy == io::WaitPolicy::kPassive) return ready();
  const bool watch = policy == io::WaitPolicy::kDefault;
  if (watch && crowded.load(std::memory_order_relaxed)) {
    if (++crowded_waits % kProbeEvery != 0) return ready();
    // A probe: the core offered once at the start. Back at once, the cores
    // are free again and the poll goes on in full.
    const std::int64_t clock_before = clock_time();
    const std::int64_t ran_before = thread_time();
    std::this_thread::yield();
    if ((clock_time() - clock_before) - (thread_time() - ran_before) > kLostTime) return ready();
    crowded.store(false, std::memory_order_relaxed);
  }
  const auto start = std::chrono::steady_clock::now();
  bool watched = false;  // the core was offered, and the time since is measured
  std::int64_t clock_start = 0;
  std::int64_t ran_start = 0;
  for (;;) {
    for (int k = 0; k < 64; ++k) {
      if (ready()) return true;
      pause_briefly();
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited >= limit) return ready();
    if (waited < kSpinTime) continue;
    // Past the first microseconds the core is offered to any other thread
    // that is ready: on a busy machine a thread that the others wait for may
    // be waiting for this core.
    if (!watch) {
      std::this_thread::yield();
      continue;
    }
    if (!watched) {
      clock_start = clock_time();
      ran_start = thread_time();
    }
    std::this_thread::yield();
    // What the thread lost of the poll since it first offered its core.
    const std::int64_t clock_spent = clock_time() - clock_start;
    const std::int64_t lost = clock_spent - (thread_time() - ran_start);
    if (lost > kLostTime && 8 * lost > clock_spent) {
      crowded.store(true, std::memory_order_relaxed);
      return ready();
    }
    watched = true;
  }
}

// A thread asleep on a word until another changes it and wakes it (a futex:
// no lock to take again on waking, unlike a condition variable, which with a
// dozen threads woken at once costs more than the wake-ups themselves).
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

void sleep_while(std::atomic<std::uint32_t>& word, std::uint32_t value) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void wake_sleepers(std::atomic<std::uint32_t>& word, int n) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, n, nullptr, nullptr, 0);
}

}  // namespace

bool poll_for_a_while(const std::function<bool()>& ready) { return poll_for(kPollTime, ready); }

PhaseBarrier::PhaseBarrier(int nthreads) : nthreads_(nthreads > 0 ? nthreads : 1) {}

// A thread that sleeps counts itself in sleeping_ before it looks at the phase
// a last time, and the last to arrive looks at sleeping_ after it moved the
// phase on (both in the one order of sequentially consistent operations): so
// either the sleeper sees the new phase, or the last one sees the sleeper.
void PhaseBarrier::arrive_and_wait() {
  const std::uint32_t phase = phase_.load(std::memory_order_acquire);
  if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == nthreads_) {
    arrived_.store(0, std::memory_order_relaxed);
    phase_.fetch_add(1, std::memory_order_seq_cst);
    if (sleeping_.load(std::memory_order_seq_cst) > 0) wake_sleepers(phase_, std::numeric_limits<int>::max());
    return;
  }
  if (poll_for_a_while([&] { return phase_.load(std::memory_order_acquire) != phase; })) return;
  sleeping_.fetch_add(1, std::memory_order_seq_cst);
  while (phase_.load(std::memory_order_seq_cst) == phase) sleep_while(phase_, phase);
  sleeping_.fetch_sub(1, std::memory_order_relaxed);
}

// The threads of a pool and what they share. A crew of n workers serves pools
// of up to n workers: a task for fewer runs on its first threads, the others
// pass it by.
class WorkerCrew {
 public:
  // A crew of nthreads workers (the caller's thread among them) that has no
  // threads yet: start_threads() adds them.
  explicit WorkerCrew(int nthreads);
  ~WorkerCrew();
  WorkerCrew(const WorkerCrew&) = delete;
  WorkerCrew& operator=(const WorkerCrew&) = delete;

  // The workers it is made for, or, once a thread could not be started, those
  // it has.
  int size() const { return size_.load(std::memory_order_acquire); }
  // Whether a thread could not be started: the crew has all the threads that
  // the process could get when it started them.
  bool fell_short() const { return fell_short_.load(std::memory_order_acquire); }
  // Starts the threads, one after the other, each let run on the given cores
  // (those of its starter when null), calling started(n) once n workers can
  // run (n = 2 .. size()); a thread that cannot be started leaves the crew at
  // the workers started so far. A pool may run tasks for the workers started
  // while the rest start.
  template <class Started>
  void start_threads(const Started& started, const cpu_set_t* cores);
  void run(const std::function<void(int)>& task, int nworkers);

 private:
  // A task as the workers see it: its number in the high 32 bits and its
  // number of workers in the low ones, read in one load, so that a worker
  // never pairs the number of one task with the workers of the next.
  static std::uint64_t ticket(std::uint64_t number, int nworkers) {
    return number << 32 | static_cast<std::uint32_t>(nworkers);
  }
  static std::uint64_t task_number(std::uint64_t t) { return t >> 32; }
  static int task_workers(std::uint64_t t) { return static_cast<int>(t & 0xFFFFFFFFu); }

  void serve(int worker);
  void stop();
  void finish_task(std::exception_ptr error);

  std::atomic<int> size_{1};
  std::atomic<bool> fell_short_{false};
  std::unique_ptr<io::Thread[]> threads_;  // worker w on threads_[w - 1]
  int nstarted_ = 0;                       // of threads_ (by the starting thread)
  // Worker w asleep (1) on beds_[w] until a task needs it; each on a cache
  // line of its own, which run() reads and its worker writes.
  struct alignas(64) Bed {
    std::atomic<std::uint32_t> asleep{0};
  };
  std::unique_ptr<Bed[]> beds_;
  void wake(int worker);
  std::mutex mutex_;
  std::condition_variable done_;
  std::atomic<const std::function<void(int)>*> task_{nullptr};
  std::atomic<std::uint64_t> ticket_{0};  // the last task handed out
  std::atomic<int> running_{0};           // workers still in the current task
  std::atomic<bool> stopping_{false};
  bool caller_sleeping_ = false;  // run() asleep on done_ (under mutex_)
  std::exception_ptr error_;
};

// A new crew has a thread for every worker of the scans at least, so that a
// first stage on fewer threads (the reader of a small file) starts the threads
// of the later ones.
WorkerCrew::WorkerCrew(int nthreads)
    : size_(std::max(nthreads, scan_threads())),
      threads_(std::make_unique<io::Thread[]>(static_cast<std::size_t>(size() - 1))),
      beds_(std::make_unique<Bed[]>(static_cast<std::size_t>(size()))) {}

template <class Started>
void WorkerCrew::start_threads(const Started& started, const cpu_set_t* cores) {
  const int planned = size();
  for (int w = 1; w < planned; ++w) {
    io::Thread& thread = threads_[static_cast<std::size_t>(w - 1)];
    if (!thread.start([this, w] { serve(w); })) {
      // The process has no more threads (a limit on its threads or on its
      // address space): the crew goes on with those it has.
      size_.store(w, std::memory_order_release);
      fell_short_.store(true, std::memory_order_release);
      return;
    }
    ++nstarted_;
    if (cores != nullptr) pthread_setaffinity_np(thread.native_handle(), sizeof *cores, cores);
    started(w + 1);
  }
}

WorkerCrew::~WorkerCrew() { stop(); }

void WorkerCrew::wake(int worker) {
  Bed& bed = beds_[static_cast<std::size_t>(worker)];
  if (bed.asleep.load(std::memory_order_seq_cst) != 0 && bed.asleep.exchange(0, std::memory_order_seq_cst) != 0) {
    wake_sleepers(bed.asleep, 1);
  }
}

void WorkerCrew::stop() {
  stopping_.store(true, std::memory_order_seq_cst);
  for (int w = 1; w <= nstarted_; ++w) wake(w);
  for (int k = 0; k < nstarted_; ++k) threads_[static_cast<std::size_t>(k)].join();
  nstarted_ = 0;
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

// A worker waits for the next task that needs it (tasks for fewer workers
// pass it by) by polling for a while, then asleep; asleep, it is woken only by
// a task that needs it. A task is never handed out before every worker of the
// last one has finished it, so a worker cannot miss one that needs it. Going
// to sleep, a worker marks its bed before it reads the ticket a last time, and
// run() reads the bed after it wrote the ticket (both in the one order of
// sequentially consistent operations): either the worker sees the task, or
// run() sees the worker asleep and wakes it.
void WorkerCrew::serve(int worker) {
  // The thread's own allocator arena is made now, as the crew starts, rather
  // than at its first allocation in a stage: an arena is a mapping of its own,
  // which stalls the other threads while it is made.
  void* volatile first_block = std::malloc(1);
  std::free(first_block);
  std::uint64_t seen = 0;  // the number of the last task this worker ran
  for (;;) {
    std::uint64_t current = 0;
    const auto needed = [&] {
      if (stopping_.load(std::memory_order_seq_cst)) return true;
      current = ticket_.load(std::memory_order_seq_cst);
      return task_number(current) != seen && worker < task_workers(current);
    };
    if (!poll_for(kTaskPollTime, needed)) {
      Bed& bed = beds_[static_cast<std::size_t>(worker)];
      for (;;) {
        bed.asleep.store(1, std::memory_order_seq_cst);
        if (needed()) break;
        sleep_while(bed.asleep, 1);
      }
      bed.asleep.store(0, std::memory_order_relaxed);
    }
    if (stopping_.load(std::memory_order_acquire)) return;
    // The task was published before its ticket: the acquire load above sees it.
    seen = task_number(current);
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
  // Every worker of the last task has finished it: nothing here is read by
  // another thread until the ticket is written.
  task_.store(&task, std::memory_order_relaxed);
  running_.store(nworkers, std::memory_order_relaxed);
  error_ = nullptr;
  const std::uint64_t number = task_number(ticket_.load(std::memory_order_relaxed)) + 1;
  ticket_.store(ticket(number, nworkers), std::memory_order_seq_cst);
  // Workers that poll see the new ticket; those asleep that the task needs
  // are woken, the others sleep on.
  for (int w = 1; w < nworkers; ++w) wake(w);
  std::exception_ptr error;
  try {
    task(0);
  } catch (...) {
    error = std::current_exception();
  }
  finish_task(error);
  std::exception_ptr first;
  const auto all_done = [&] { return running_.load(std::memory_order_acquire) == 0; };
  poll_for(kTaskPollTime, all_done);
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

// The crew of the last pool ended (the largest, when pools end together), and
// the crew being started ahead of the first pool. Never destroyed: its threads,
// asleep or polling, end with the process, which so does not wait at its exit
// to wake and join each of them.
struct KeptCrew {
  std::mutex mutex;
  std::condition_variable started;
  bool starting = false;  // start_worker_threads is making a crew
  std::unique_ptr<WorkerCrew> crew;
  // While starting: the crew whose threads are being started (kept here, or
  // lent to a pool) and how many of its workers can run so far. A pool for no
  // more than those takes it at once instead of waiting for every thread.
  WorkerCrew* growing = nullptr;
  int ready = 0;
};

KeptCrew& kept_crew() {
  static auto* const kept = new KeptCrew();
  return *kept;
}

}  // namespace

void start_worker_threads() {
  const int nthreads = scan_threads();
  if (nthreads <= 1) return;
  KeptCrew& kept = kept_crew();
  {
    std::lock_guard<std::mutex> lock(kept.mutex);
    if (kept.starting || (kept.crew && (kept.crew->size() >= nthreads || kept.crew->fell_short()))) return;
    kept.starting = true;
  }
  // The starting thread keeps off the caller's core while it starts the
  // others (a system call, a stack and a scheduling per thread): the system tends
  // to put a new thread on its parent's core and let it run first, and the
  // program would wait that long before reading its settings. Each thread
  // started gets every core of the process again as it starts.
  const int callers_core = sched_getcpu();
  const auto start = [&kept, nthreads, callers_core] {
    cpu_set_t cores;
    const bool keep_off = callers_core >= 0 && sched_getaffinity(0, sizeof cores, &cores) == 0;
    if (keep_off) {
      cpu_set_t others = cores;
      CPU_CLR(callers_core, &others);
      if (CPU_COUNT(&others) > 0) sched_setaffinity(0, sizeof others, &others);
    }
    std::unique_ptr<WorkerCrew> crew;
    try {
      crew = std::make_unique<WorkerCrew>(nthreads);
    } catch (const std::bad_alloc&) {
      // No crew now: the first pool tries again, and goes on without one.
    }
    std::unique_ptr<WorkerCrew> smaller;  // stopped outside the lock
    WorkerCrew* const growing = crew.get();
    if (growing != nullptr) {
      {
        std::lock_guard<std::mutex> lock(kept.mutex);
        smaller = std::move(kept.crew);
        kept.crew = std::move(crew);
        kept.growing = growing;
        kept.ready = 1;
      }
      growing->start_threads(
          [&kept](int ready) {
            {
              std::lock_guard<std::mutex> lock(kept.mutex);
              kept.ready = ready;
            }
            kept.started.notify_all();
          },
          keep_off ? &cores : nullptr);
    }
    {
      std::lock_guard<std::mutex> lock(kept.mutex);
      kept.growing = nullptr;
      kept.starting = false;
    }
    kept.started.notify_all();
  };
  io::Thread starter;
  if (starter.start(start)) {
    starter.detach();
  } else {
    // No thread for the start: the first pool starts its threads itself.
    {
      std::lock_guard<std::mutex> lock(kept.mutex);
      kept.starting = false;
    }
    kept.started.notify_all();
  }
}

WorkerPool::WorkerPool(int nthreads) : size_(nthreads > 0 ? nthreads : 1) {
  if (size_ == 1) return;  // the caller alone
  {
    KeptCrew& kept = kept_crew();
    std::unique_lock<std::mutex> lock(kept.mutex);
    // A crew serves the pool when it has the pool's workers or all the threads
    // that the process could get; one still starting, once those of its
    // workers that the pool uses run.
    const auto usable = [&] {
      if (!kept.crew) return false;
      const int workers = kept.crew->size();
      return (workers >= size_ || kept.crew->fell_short()) && (!kept.starting || kept.ready >= std::min(size_, workers));
    };
    kept.started.wait(lock, [&] { return !kept.starting || usable(); });
    if (usable()) crew_ = std::move(kept.crew);
  }
  if (!crew_) {
    try {
      crew_ = std::make_unique<WorkerCrew>(size_);
      crew_->start_threads([](int) {}, nullptr);
    } catch (const std::bad_alloc&) {
      crew_.reset();  // no room for a crew: the caller alone
    }
  }
  size_ = crew_ ? std::min(size_, crew_->size()) : 1;
}

WorkerPool::~WorkerPool() {
  if (!crew_) return;
  std::unique_ptr<WorkerCrew> other;  // a smaller crew, stopped outside the lock
  KeptCrew& kept = kept_crew();
  std::lock_guard<std::mutex> lock(kept.mutex);
  // A crew whose threads are still being started is never stopped here.
  if (kept.crew && kept.crew->size() > crew_->size() && crew_.get() != kept.growing) {
    other = std::move(crew_);
  } else {
    other = std::move(kept.crew);
    kept.crew = std::move(crew_);
  }
}

void WorkerPool::run(const std::function<void(int)>& task) {
  if (size_ > 1) {
    crew_->run(task, size_);
  } else {
    task(0);
  }
}

}  // namespace zandik::scan

#include "io/threads.hpp"

#include <malloc.h>
#include <sched.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>

namespace zandik::io {
namespace {

// The sanitizers' frames are several times larger than the plain build's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::atomic<int> thread_limit{-1};  // the testing limit on threads at once; -1 none
std::atomic<int> running_threads{0};
std::atomic<int> started_threads{0};

// Whether a thread may start under the testing limit; counts it when it may.
bool take_thread() {
  int running = running_threads.load(std::memory_order_relaxed);
  for (;;) {
    const int limit = thread_limit.load(std::memory_order_relaxed);
    if (limit >= 0 && running >= limit) return false;
    if (running_threads.compare_exchange_weak(running, running + 1, std::memory_order_acq_rel)) return true;
  }
}

void* run_body(void* arg) {
  const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  running_threads.fetch_sub(1, std::memory_order_acq_rel);
  return nullptr;
}

}  // namespace

int requested_threads() {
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

WaitPolicy wait_policy_of(const char* text) {
  if (text == nullptr) return WaitPolicy::kDefault;
  std::string word(text);
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!word.empty() && blank(word.back())) word.pop_back();
  std::size_t first = 0;
  while (first < word.size() && blank(word[first])) ++first;
  word.erase(0, first);
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (word == "ACTIVE") return WaitPolicy::kActive;
  if (word == "PASSIVE") return WaitPolicy::kPassive;
  return WaitPolicy::kDefault;
}

WaitPolicy wait_policy() {
  static const WaitPolicy policy = wait_policy_of(std::getenv("OMP_WAIT_POLICY"));
  return policy;
}

void limit_thread_reservations() {
  // Two arenas: the main one and one that the other threads share. The
  // threads of a scan allocate little while they work (their buffers are
  // kept from tile to tile), and each has its own cache of small blocks.
  mallopt(M_ARENA_MAX, 2);
}

Thread::~Thread() { join(); }

bool Thread::start(std::function<void()> body) {
  if (running_) return false;
  if (!take_thread()) return false;
  std::function<void()>* arg = nullptr;
  try {
    arg = new std::function<void()>(std::move(body));
  } catch (const std::bad_alloc&) {
    running_threads.fetch_sub(1, std::memory_order_acq_rel);
    return false;
  }
  pthread_attr_t attr;
  bool started = false;
  if (pthread_attr_init(&attr) == 0) {
    pthread_attr_setstacksize(&attr, kSanitized ? 8 * kStackBytes : kStackBytes);
    started = pthread_create(&handle_, &attr, run_body, arg) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!started) {
    delete arg;
    running_threads.fetch_sub(1, std::memory_order_acq_rel);
    return false;
  }
  started_threads.fetch_add(1, std::memory_order_relaxed);
  running_ = true;
  return true;
}

void Thread::join() {
  if (!running_) return;
  pthread_join(handle_, nullptr);
  running_ = false;
}

void Thread::detach() {
  if (!running_) return;
  pthread_detach(handle_);
  running_ = false;
}

void limit_threads_for_testing(int n) { thread_limit.store(n < 0 ? -1 : n, std::memory_order_relaxed); }

int threads_started() { return started_threads.load(std::memory_order_relaxed); }

}  // namespace zandik::io

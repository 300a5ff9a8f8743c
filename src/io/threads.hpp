#pragma once
// The threads of a program: how many a run uses, how an idle one waits, and
// the one way every thread of the program is started.
//
// A run goes on with the threads it gets. A thread that the system does not
// start (a limit on the processes of the user or on the address space, which
// a start fails with EAGAIN or ENOMEM) is not an error: Thread::start says so,
// and its caller does the work itself or with the threads it has, and the
// reports are the same. Each thread is started with a small stack (the
// workers keep their data on the heap), and the program caps the allocator's
// arenas (limit_thread_reservations), so that a thread reserves little
// address space beyond what it uses.
#include <pthread.h>

#include <functional>

namespace zandik::io {

// Threads for a run: OMP_NUM_THREADS when it is set to a positive whole
// number (the first entry of a list such as "4,2"), else every core that the
// process may run on (so a run pinned to one core with taskset uses one
// thread). One thread means the main thread alone: no other is started.
int requested_threads();

// How a thread that waits for a short step of other threads (its next task,
// a barrier) waits, from OMP_WAIT_POLICY as OpenMP reads it: "ACTIVE" polls
// for a while before it sleeps, "PASSIVE" sleeps at once (the run then uses
// no processor time for waiting), any other value or none the default, which
// polls like ACTIVE while the thread keeps its core but sleeps as soon as a
// poll finds that other threads wait for that core (see worker_pool.cpp).
// Case and surrounding blanks do not matter.
enum class WaitPolicy { kDefault, kActive, kPassive };
WaitPolicy wait_policy_of(const char* text);
// The policy of OMP_WAIT_POLICY, read once per process.
WaitPolicy wait_policy();

// Caps the allocator's arenas at a few for the whole process: by default
// every thread that allocates may get an arena of its own, each a 64 MB
// reservation of address space. A program calls it first, before any thread
// starts.
void limit_thread_reservations();

// One thread of the program. start() runs body on a new thread with a stack
// of kStackBytes; when no thread can be started it returns false and body is
// not run. A started thread is joined by join() or the destructor unless it
// was detached.
class Thread {
 public:
  static constexpr std::size_t kStackBytes = std::size_t{1} << 20;

  Thread() = default;
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  bool start(std::function<void()> body);
  bool joinable() const { return running_; }
  void join();
  void detach();
  pthread_t native_handle() const { return handle_; }

 private:
  pthread_t handle_{};
  bool running_ = false;
};

// For tests: from now on at most n threads started by Thread run at once
// (n < 0: no limit), as a limit of the system on the threads of a process
// would have it; a start beyond them fails. And the threads started so far.
void limit_threads_for_testing(int n);
int threads_started();

}  // namespace zandik::io

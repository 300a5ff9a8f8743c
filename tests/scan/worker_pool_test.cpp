#include "scan/worker_pool.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "io/threads.hpp"

namespace {

using zandik::scan::WorkerPool;

// Runs one task on the pool and returns how often each worker ran it.
std::vector<int> runs_per_worker(WorkerPool& pool) {
  std::vector<std::atomic<int>> runs(16);
  pool.run([&](int w) { runs[static_cast<std::size_t>(w)].fetch_add(1); });
  std::vector<int> counts;
  for (const auto& r : runs) counts.push_back(r.load());
  return counts;
}

std::vector<int> once_each(int nworkers) {
  std::vector<int> counts(16, 0);
  for (int w = 0; w < nworkers; ++w) counts[static_cast<std::size_t>(w)] = 1;
  return counts;
}

// Pools one after the other run on the threads the process kept from the last
// one, larger or smaller: every task runs once on each worker of its own pool
// and on no other, and on distinct threads.
TEST(WorkerPoolTest, PoolsInTurnRunEachWorkerOnce) {
  for (const int n : {8, 3, 1, 8, 12, 2, 12}) {
    WorkerPool pool(n);
    ASSERT_EQ(pool.size(), n);
    for (int task = 0; task < 3; ++task) EXPECT_EQ(runs_per_worker(pool), once_each(n)) << "size " << n;
    std::vector<std::thread::id> ids(static_cast<std::size_t>(n));
    pool.run([&](int w) { ids[static_cast<std::size_t>(w)] = std::this_thread::get_id(); });
    for (int a = 0; a < n; ++a) {
      for (int b = a + 1; b < n; ++b) EXPECT_NE(ids[static_cast<std::size_t>(a)], ids[static_cast<std::size_t>(b)]);
    }
    EXPECT_EQ(ids[0], std::this_thread::get_id());
  }
}

// Two pools alive at once do not share threads; a task's failure reaches the
// caller after every worker has returned, and the pool serves the next task.
TEST(WorkerPoolTest, PoolsAtOnceAndFailures) {
  WorkerPool outer(6);
  WorkerPool inner(4);
  std::atomic<int> inner_runs{0};
  outer.run([&](int w) {
    if (w == 0) inner.run([&](int) { inner_runs.fetch_add(1); });
  });
  EXPECT_EQ(inner_runs.load(), 4);

  std::atomic<int> returned{0};
  EXPECT_THROW(outer.run([&](int w) {
    returned.fetch_add(1);
    if (w == 5) throw std::runtime_error("worker 5");
  }),
               std::runtime_error);
  EXPECT_EQ(returned.load(), 6);
  EXPECT_EQ(runs_per_worker(outer), once_each(6));
}

// Threads started ahead of the first pool serve it (a second start, or one
// while the threads are there, does nothing), every one of them free to run on
// every core of the process, however the start kept off the caller's core.
TEST(WorkerPoolTest, ThreadsStartedAheadServeThePoolOnEveryCore) {
  cpu_set_t process_cores;
  ASSERT_EQ(sched_getaffinity(0, sizeof process_cores, &process_cores), 0);
  zandik::scan::start_worker_threads();
  zandik::scan::start_worker_threads();
  const int n = zandik::scan::scan_threads();
  WorkerPool pool(n);
  std::vector<int> same_cores(static_cast<std::size_t>(n), 0);
  pool.run([&](int w) {
    cpu_set_t cores;
    same_cores[static_cast<std::size_t>(w)] =
        sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_EQUAL(&cores, &process_cores) ? 1 : 0;
  });
  EXPECT_EQ(same_cores, std::vector<int>(static_cast<std::size_t>(n), 1));
  EXPECT_EQ(runs_per_worker(pool), once_each(std::min(n, 16)));
}

// A pool for fewer workers than the threads being started takes them as soon
// as its own workers run (each test runs in a process of its own, so the start
// is under way here): its tasks run once on each of its workers, on distinct
// threads, while the rest start; a pool for all of them gets every thread.
TEST(WorkerPoolTest, SmallPoolRunsWhileTheThreadsStart) {
  zandik::scan::start_worker_threads();
  const int n = zandik::scan::scan_threads();
  const int small = std::min(n, 3);
  {
    WorkerPool pool(small);
    for (int task = 0; task < 50; ++task) ASSERT_EQ(runs_per_worker(pool), once_each(small));
    std::vector<std::thread::id> ids(static_cast<std::size_t>(small));
    pool.run([&](int w) { ids[static_cast<std::size_t>(w)] = std::this_thread::get_id(); });
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  }
  WorkerPool pool(n);
  EXPECT_EQ(runs_per_worker(pool), once_each(std::min(n, 16)));
}

// The sizes of pools of 8, 2 and 8 workers made in turn, and the threads
// started for them.
std::pair<std::vector<int>, int> pool_sizes_in_turn() {
  std::vector<int> sizes;
  for (const int n : {8, 2, 8}) {
    WorkerPool pool(n);
    sizes.push_back(pool.size());
    EXPECT_EQ(runs_per_worker(pool), once_each(pool.size()));
  }
  return {sizes, zandik::io::threads_started()};
}

// Threads that the system does not give: a pool goes on with those it got,
// and the pools after it take the crew as it is instead of starting threads
// again, even once more could be had; every task still runs once on each of
// its workers.
// (These two count the threads of the process from its start: like the tests
// above, each runs in a process of its own, as ctest runs them.)
TEST(WorkerPoolTest, PoolsGoOnWithTheThreadsTheyGet) {
  zandik::io::limit_threads_for_testing(3);
  EXPECT_EQ(pool_sizes_in_turn(), std::make_pair(std::vector<int>{4, 2, 4}, 3));
  zandik::io::limit_threads_for_testing(-1);
  EXPECT_EQ(pool_sizes_in_turn(), std::make_pair(std::vector<int>{4, 2, 4}, 3));
}

// No thread at all: every pool is the caller alone.
TEST(WorkerPoolTest, PoolsWithoutThreadsAreTheCallerAlone) {
  zandik::io::limit_threads_for_testing(0);
  EXPECT_EQ(pool_sizes_in_turn(), std::make_pair(std::vector<int>{1, 1, 1}, 0));
  zandik::io::limit_threads_for_testing(-1);
}

}  // namespace

#include "io/threads.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using zandik::io::WaitPolicy;

TEST(ThreadsTest, WaitPolicyIsReadAsOpenMpReadsIt) {
  const struct {
    const char* text;
    WaitPolicy policy;
  } cases[] = {{"PASSIVE", WaitPolicy::kPassive}, {"passive", WaitPolicy::kPassive}, {" Passive\n", WaitPolicy::kPassive},
               {"ACTIVE", WaitPolicy::kActive},   {"aCtIvE", WaitPolicy::kActive},   {nullptr, WaitPolicy::kDefault},
               {"", WaitPolicy::kDefault},        {"PASSIVELY", WaitPolicy::kDefault}, {"PAS SIVE", WaitPolicy::kDefault},
               {"1", WaitPolicy::kDefault}};
  for (const auto& c : cases) {
    EXPECT_EQ(zandik::io::wait_policy_of(c.text), c.policy) << (c.text != nullptr ? c.text : "(unset)");
  }
}

// Under the testing limit a start beyond the threads running fails and runs
// nothing; a thread that has ended frees its place.
TEST(ThreadsTest, StartsBeyondTheLimitFailAndRunNothing) {
  zandik::io::limit_threads_for_testing(1);
  std::atomic<int> ran{0};
  std::atomic<bool> release{false};
  zandik::io::Thread first;
  ASSERT_TRUE(first.start([&] {
    ran.fetch_add(1);
    while (!release.load()) {
    }
  }));
  zandik::io::Thread second;
  EXPECT_FALSE(second.start([&] { ran.fetch_add(10); }));
  EXPECT_FALSE(second.joinable());
  release.store(true);
  first.join();
  EXPECT_TRUE(second.start([&] { ran.fetch_add(100); }));
  second.join();
  EXPECT_EQ(ran.load(), 101);
  EXPECT_EQ(zandik::io::threads_started(), 2);
  zandik::io::limit_threads_for_testing(-1);
}

}  // namespace

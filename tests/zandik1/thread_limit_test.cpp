// zandik1 when the system gives it no thread, two or every one of the six it
// asks for, and when it asks for one (it then starts none): the reports of a
// normal run and exit status 0.
#include <gtest/gtest.h>

#include "e2e/thread_limit_runs.hpp"
#include "zandik1/run.hpp"

namespace {

class Zandik1ThreadLimitTest : public ::testing::TestWithParam<zandik_e2e::ThreadLimit> {};

TEST_P(Zandik1ThreadLimitTest, RunsOnTheThreadsItGets) {
  zandik_e2e::expect_golden_run_with_threads("zandik1", zandik1::LS_SNP_ZANDIK1, "pairwise_fixed_effects", GetParam());
}

INSTANTIATE_TEST_SUITE_P(ExtraThreads, Zandik1ThreadLimitTest, ::testing::ValuesIn(zandik_e2e::kThreadLimits));

}  // namespace

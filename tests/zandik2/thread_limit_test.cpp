// zandik2 when the system gives it no thread, two or every one of the six it
// asks for, and when it asks for one (it then starts none): the reports of a
// normal run and exit status 0.
#include <gtest/gtest.h>

#include "e2e/thread_limit_runs.hpp"
#include "zandik2/run.hpp"
#include "zandik2/run_stages.hpp"

namespace {

class Zandik2ThreadLimitTest : public ::testing::TestWithParam<zandik_e2e::ThreadLimit> {};

TEST_P(Zandik2ThreadLimitTest, RunsOnTheThreadsItGets) {
  zandik_e2e::expect_golden_run_with_threads(zandik2::kProgramName, zandik2::GLS_SNP_ZANDIK1, "z2_families", GetParam());
}

INSTANTIATE_TEST_SUITE_P(ExtraThreads, Zandik2ThreadLimitTest, ::testing::ValuesIn(zandik_e2e::kThreadLimits));

}  // namespace

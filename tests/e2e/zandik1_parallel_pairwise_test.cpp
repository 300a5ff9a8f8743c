// End-to-end runs of zandik1 whose pairwise reports were made by the sequential
// scan before the screened, multi-threaded one replaced it: the same bytes at
// 1, 3 and all threads (the "CPU TIME:" line aside).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e/e2e_support.hpp"

namespace {

namespace fs = std::filesystem;
using zandik_e2e::copy_fixture;
using zandik_e2e::program_path;
using zandik_e2e::read_file;
using zandik_e2e::run_in;
using zandik_e2e::TempDir;

// Fixtures made with the simulator, each with the reports of the sequential
// scan (pairwise_sig.expected up to its closing rule):
//  - pairwise_ties: SNP columns copied into others (SNPs 3 = 9 = 14, 5 = 12,
//    20 = 22), so that tied p-values meet the table of 10 rows;
//  - pairwise_xchrom_missing: file 2 the sex chromosome, 25% missing genotypes
//    and 10% missing traits, a table of 3,000 rows;
//  - pairwise_constant_sex: trait 2 constant over sex 1, the sex tested on file
//    1, the sex chromosome (p-values of 1 there);
//  - pairwise_small: 25 individuals, most pairs with an empty cell (0.999).
TEST(Zandik1ParallelPairwiseTest, ReportsOfTheSequentialScanAtAnyThreadCount) {
  const char* saved = std::getenv("OMP_NUM_THREADS");
  const std::string keep = saved ? saved : "";
  for (const std::string fixture : {"pairwise_ties", "pairwise_xchrom_missing", "pairwise_constant_sex", "pairwise_small"}) {
    const fs::path source = fs::path(ZANDIK_FIXTURE_DIR) / fixture;
    const std::string expected_sig = read_file(source / "pairwise_sig.expected");
    const std::string expected_net = read_file(source / "pairwise_net.expected");
    for (const char* threads : {"1", "3", ""}) {
      SCOPED_TRACE(fixture + " threads " + (*threads ? threads : "all"));
      if (*threads)
        ::setenv("OMP_NUM_THREADS", threads, 1);
      else
        ::unsetenv("OMP_NUM_THREADS");
      TempDir dir;
      copy_fixture(fixture, dir.path());
      const auto result = run_in(dir.path(), program_path("zandik1"));
      ASSERT_EQ(result.status, 0) << result.err;
      const std::string sig = read_file(dir.file("pairwise_sig.out"));
      ASSERT_GE(sig.size(), expected_sig.size());
      EXPECT_EQ(sig.substr(0, expected_sig.size()), expected_sig);
      EXPECT_EQ(sig.substr(expected_sig.size()), result.out);  // the "CPU TIME:" line
      EXPECT_EQ(read_file(dir.file("pairwise_net.out")), expected_net);
    }
  }
  if (saved)
    ::setenv("OMP_NUM_THREADS", keep.c_str(), 1);
  else
    ::unsetenv("OMP_NUM_THREADS");
}

}  // namespace

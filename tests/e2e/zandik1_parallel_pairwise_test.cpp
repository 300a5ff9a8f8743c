// End-to-end runs of zandik1 whose pairwise reports were made by the sequential
// scan before the screened, multi-threaded one replaced it: the same bytes at
// 1, 3 and all threads (the "CPU TIME:" line aside).
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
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
// Runs zandik1 on each fixture at 1, 3 and all threads and compares its
// pairwise reports with the fixture's files of that suffix.
void expect_sequential_reports(std::initializer_list<const char*> fixtures, const std::string& suffix) {
  const char* saved = std::getenv("OMP_NUM_THREADS");
  const std::string keep = saved ? saved : "";
  for (const std::string fixture : fixtures) {
    const fs::path source = fs::path(ZANDIK_FIXTURE_DIR) / fixture;
    const std::string expected_sig = read_file(source / ("pairwise_sig." + suffix));
    const std::string expected_net = read_file(source / ("pairwise_net." + suffix));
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

TEST(Zandik1ParallelPairwiseTest, ReportsOfTheSequentialScanAtAnyThreadCount) {
  expect_sequential_reports({"pairwise_ties", "pairwise_xchrom_missing", "pairwise_constant_sex", "pairwise_small"},
                            "expected");
}

// Traits of extreme magnitude, where the exact two-locus test's sums of
// squares overflow or underflow and it answers p = 1: the pairwise reports are
// the sequential scan's, although the screen, on its rescaled copy of the
// trait, sees ordinary variance there. The *.sequential files were made by the
// scan with every pair and trait tested exactly (no screen bounds, no offers
// but exact values), which is the sequential loop's table. They are not the
// oracle's: its exact arithmetic does not overflow, so it gives p-values below
// 1 for these traits.
// - pairwise_extreme_trait: 50 records, 4 SNPs, ntop2 4; y1 about N(10, 1)
//   with an AA effect of SNPs 2 and 4, y2 about 1e155 (its squares overflow):
//   the table keeps four rows of y1, the fourth "s2 s3 y1 AA 0.107E+00";
// - pairwise_huge_unit: 20 records, 2 SNPs, ntop2 1, a trait of about 1e154
//   (the sum of squares overflows): the table keeps the row of p 1;
// - pairwise_tiny_unit: the same with a trait of about 1e-170 (every square
//   underflows to 0).
TEST(Zandik1ExtremeUnitPairwiseTest, ReportsOfTheSequentialScanAtAnyThreadCount) {
  expect_sequential_reports({"pairwise_extreme_trait", "pairwise_huge_unit", "pairwise_tiny_unit"}, "sequential");
}

}  // namespace

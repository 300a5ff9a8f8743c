/*
 * Checks how a CPU time becomes the closing report line and where that line goes when a run ends,
 * comparing the report files with captured console output because the time used differs between
 * runs.
 */
#include "scan/run_end.hpp"

#include <gtest/gtest.h>

#include <string>

#include "e2e/e2e_support.hpp"

namespace {

using zandik_e2e::TempDir;

TEST(CpuTimeLineTest, Units) {
  EXPECT_EQ(zandik::scan::cpu_time_line(12.34), " CPU TIME:   12.3400000000000      seconds");
  // Exactly 3600 stays in seconds and exactly 86400 in hours, so the larger unit starts only above
  // its bound: 5400 / 3600 gives 1.5 hours, 129600 / 86400 gives 1.5 days.
  EXPECT_EQ(zandik::scan::cpu_time_line(3600.0), " CPU TIME:   3600.00000000000      seconds");
  EXPECT_EQ(zandik::scan::cpu_time_line(86400.0), " CPU TIME:   24.0000000000000      hours");
  EXPECT_EQ(zandik::scan::cpu_time_line(5400.0), " CPU TIME:   1.50000000000000      hours");
  EXPECT_EQ(zandik::scan::cpu_time_line(129600.0), " CPU TIME:   1.50000000000000      days");
  // Zero takes the exponent form, yet the unit still starts in the same column.
  EXPECT_EQ(zandik::scan::cpu_time_line(0.0), " CPU TIME:  0.000000000000000E+000 seconds");
}

// The end of the run: the CPU TIME line to the console, and with dopair 1 to
// pairwise_sig.out and then single_locus_sig.out, after their last lines.
TEST(RunEndTest, EndOfRunWritesTheTimeLineThreeTimesInAPairwiseRun) {
  TempDir dir;
  // Both rounds reuse the file names, so the second passes only if opening the reports discards
  // the first round's text.
  for (const int dopair : {1, 2}) {
    zandik::scan::ScanReports reports;
    reports.single_locus_sig.emplace(27, dir.file("single_locus_sig.out").string());
    reports.pairwise_sig.emplace(28, dir.file("pairwise_sig.out").string());
    reports.single_locus_sig->write_line("rule");
    reports.pairwise_sig->write_line("rule");
    testing::internal::CaptureStdout();
    zandik::scan::end_of_run(zandik::scan::cpu_seconds(), dopair, reports);
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_EQ(console.rfind(" CPU TIME:", 0), 0u) << console;
    const std::string with_line = "rule\r\n" + console;
    const std::string expected = dopair == 1 ? with_line : "rule\r\n";
    // The reports are still alive here, so their lines must reach the disk without waiting for the
    // destructors.
    EXPECT_EQ(zandik_e2e::read_file(dir.file("single_locus_sig.out")), expected);
    EXPECT_EQ(zandik_e2e::read_file(dir.file("pairwise_sig.out")), expected);
  }
}

}  // namespace

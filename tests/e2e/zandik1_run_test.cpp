// End-to-end runs of the zandik1 program in fresh directories.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_support.hpp"

namespace {

using zandik_e2e::copy_fixture;
using zandik_e2e::program_path;
using zandik_e2e::read_file;
using zandik_e2e::report_lines;
using zandik_e2e::run_in;
using zandik_e2e::TempDir;
using zandik_e2e::write_file;

// A settings file with split records and extra values runs to its end: the
// console receives the one "CPU TIME:" line (a free-form line: a blank, the text,
// a 24-column double, a blank and the unit word, ended by CR LF), and the run
// exits with 0. The settings ask for the pairwise scan (dopair 1), so the same
// line also ends "single_locus_sig.out", whose line 1 shows ntop1 13 capped at
// 2 x 3 SNPs x 2 traits.
TEST(Zandik1RunTest, SplitSettingsRunToTheCpuTimeLine) {
  TempDir dir;
  copy_fixture("settings_split", dir.path());
  const auto result = run_in(dir.path(), program_path("zandik1"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The 24 columns of the double: fixed form (19 columns, then 5 blanks) for a
  // time from 1 to 10 seconds, exponent form below 1 second.
  EXPECT_TRUE(zandik_e2e::is_cpu_time_line(result.out)) << "|" << result.out << "|";

  const std::string sig = read_file(dir.file("single_locus_sig.out"));
  EXPECT_EQ(sig.substr(0, 56), "  12 MOST SIGNIFICANT RESULTS OF SINGLE LOCUS ANALYSIS\r\n");
  const std::string rule = std::string(177, '-') + "\r\n";
  ASSERT_GE(sig.size(), rule.size() + result.out.size());
  EXPECT_EQ(sig.substr(sig.size() - result.out.size() - rule.size()), rule + result.out);

  // ntop2 25 is capped at 2 x 3 x 2 x 2 = 24; the pairwise report ends with its
  // 390-character rule and the same CPU TIME line.
  const std::string pairwise = read_file(dir.file("pairwise_sig.out"));
  EXPECT_EQ(pairwise.substr(0, 62), "  24 MOST SIGNIFICANT RESULTS OF PAIRWISE EPISTASIS ANALYSIS\r\n");
  const std::string long_rule = std::string(390, '-') + "\r\n";
  ASSERT_GE(pairwise.size(), long_rule.size() + result.out.size());
  EXPECT_EQ(pairwise.substr(pairwise.size() - result.out.size() - long_rule.size()), long_rule + result.out);
}

TEST(Zandik1RunTest, MissingSettingsFile) {
  TempDir dir;
  const auto result = run_in(dir.path(), program_path("zandik1"));
  EXPECT_EQ(result.status, 29);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "zandik1: severe (29): file not found, unit 3, file " + dir.file("parameter.dat").string() + "\n");
}

struct BadSettingsCase {
  std::string content;
  int status;
  std::string message;  // the standard-error line after "zandik1: ", %s for the file's path
};

TEST(Zandik1RunTest, BadSettingsEndTheRunWithOneLine) {
  const std::vector<BadSettingsCase> cases = {
      {"1\n2\n1 2\n", 24, "severe (24): end-of-file during read, unit 3, file %s"},
      {"abc\n", 59, "severe (59): list-directed I/O syntax error, unit 3, file %s"},
      {"1\n1.2.3\n", 64, "severe (64): input conversion error, unit 3, file %s"},
      {"1\n150\n", 1, "error: ntrait is 150 in parameter.dat; at most 100 traits are supported"},
      {"1\n2\n1 2\n3 0 1\n-9\n5\n0\n\n0\n\n1\n0\n1\n1\n2 chr01.dat\npheno.dat\n0\n1\n", 1,
       "error: ntop1 is 0 in parameter.dat; the single-locus scan keeps at least 1 result"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir.file("parameter.dat"), c.content);
    const auto result = run_in(dir.path(), program_path("zandik1"));
    std::string expected = "zandik1: " + c.message + "\n";
    if (const auto at = expected.find("%s"); at != std::string::npos) {
      expected.replace(at, 2, dir.file("parameter.dat").string());
    }
    EXPECT_EQ(result.status, c.status) << c.content;
    EXPECT_EQ(result.err, expected);
    EXPECT_EQ(result.out, "");
  }
}

struct FullConsoleCase {
  std::string name;
  std::string fixture;   // copied first; empty for none
  std::string settings;  // written over parameter.dat when not empty
  int status;
  std::string err;  // %s for the working directory
};

// A console that cannot be written ends the run with error 38 naming it (unit
// 6, the path of standard output): after a whole run, whose reports are still
// complete with their "CPU TIME:" lines, and after a console stop whose message
// is lost. An error of the run itself stays the one line on standard error.
TEST(Zandik1RunTest, FullConsoleIsAWriteFailure) {
  const std::string snpcol_beyond_21 = "0\n1\n3\n2 0 1\n-9\n8\n0\n\n0\n\n1\n0\n2\n22\n1 chr01.dat\npheno.dat\n2\n0\n";
  const std::vector<FullConsoleCase> cases = {
      {"whole pairwise run", "settings_split", "", 38, "zandik1: severe (38): error during write, unit 6, file /dev/full\n"},
      {"console stop", "sl_worked", snpcol_beyond_21, 38,
       "zandik1: severe (38): error during write, unit 6, file /dev/full\n"},
      {"no settings file", "", "", 29, "zandik1: severe (29): file not found, unit 3, file %s/parameter.dat\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (!c.fixture.empty()) copy_fixture(c.fixture, dir.path());
    if (!c.settings.empty()) write_file(dir.file("parameter.dat"), c.settings);
    const auto result = run_in(dir.path(), program_path("zandik1"), {}, "/dev/full");
    EXPECT_EQ(result.status, c.status);
    std::string expected = c.err;
    if (const auto at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, dir.path().string());
    EXPECT_EQ(result.err, expected);
    if (c.fixture == "settings_split") {
      for (const char* report : {"single_locus_sig.out", "pairwise_sig.out"}) {
        const auto lines = report_lines(read_file(dir.file(report)));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind(" CPU TIME:", 0), 0u) << report;
      }
    }
  }
}

// A report that cannot be written ends the run with error 38 naming it, once
// every report has been written out: the first such report in the order of
// the reports (single-locus figure and result reports, then the pairwise
// result and network reports) is the one named, and the others are complete.
TEST(Zandik1RunTest, UnwritableReportIsAWriteFailure) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"pairwise_net.out"}, "severe (38): error during write, unit 29, file %s/pairwise_net.out"},
      {{"pairwise_net.out", "pairwise_sig.out"}, "severe (38): error during write, unit 28, file %s/pairwise_sig.out"},
  };
  for (const auto& [unwritable, error] : cases) {
    TempDir dir;
    copy_fixture("settings_split", dir.path());
    for (const std::string& report : unwritable) std::filesystem::create_symlink("/dev/full", dir.file(report));
    const auto result = run_in(dir.path(), program_path("zandik1"));
    EXPECT_EQ(result.status, 38);
    std::string expected = "zandik1: " + error + "\n";
    expected.replace(expected.find("%s"), 2, dir.path().string());
    EXPECT_EQ(result.err, expected);
    EXPECT_TRUE(zandik_e2e::is_cpu_time_line(result.out)) << "|" << result.out << "|";
    const auto lines = report_lines(read_file(dir.file("single_locus_sig.out")));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind(" CPU TIME:", 0), 0u);
  }
}

}  // namespace

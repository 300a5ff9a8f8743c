#include "io/run_error.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <optional>

#include <new>
#include <string>

#include "e2e/e2e_support.hpp"
#include "io/input_file.hpp"
#include "io/report_file.hpp"

namespace {

using zandik_e2e::TempDir;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome run_guarded(const std::function<int()>& routine) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = zandik::io::run_program("zandik1", routine);
  Outcome outcome{status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
  return outcome;
}

// A run-time error after report lines were written: the report keeps them (it is
// flushed on the way out), the error line goes to standard error, and the exit
// status is the error number.
TEST(RunProgramTest, ErrorFlushesReportsAndPrintsOneLine) {
  TempDir dir;
  const auto report_path = dir.file("single_locus_sig.out");
  zandik_e2e::write_file(report_path, "an older and much longer report that must disappear\r\n");
  const Outcome outcome = run_guarded([&] {
    zandik::io::ReportFile report(27, report_path.string());
    report.write_line("first");
    report.write_line("second");
    zandik::io::InputFile missing(1, dir.file("chr01.dat").string());
    return 0;
  });
  EXPECT_EQ(outcome.status, 29);
  EXPECT_EQ(outcome.err, "zandik1: severe (29): file not found, unit 1, file " + dir.file("chr01.dat").string() + "\n");
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(zandik_e2e::read_file(report_path), "first\r\nsecond\r\n");
}

TEST(RunProgramTest, OutOfMemoryIsError41) {
  const Outcome outcome = run_guarded([]() -> int { throw std::bad_alloc(); });
  EXPECT_EQ(outcome.status, 41);
  EXPECT_EQ(outcome.err, "zandik1: severe (41): insufficient virtual memory\n");
}

TEST(RunProgramTest, RefusalAndConsoleStop) {
  Outcome outcome = run_guarded([]() -> int { zandik::io::refuse("ntrait is 150 in parameter.dat; at most 100"); });
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "zandik1: error: ntrait is 150 in parameter.dat; at most 100\n");

  outcome = run_guarded([]() -> int {
    zandik::io::write_console_line(" before");
    zandik::io::stop_with_console_line(" There are too many columns before SNP data.", 0);
  });
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, " before\r\n There are too many columns before SNP data.\r\n");
  EXPECT_EQ(outcome.err, "");
}

TEST(ReportFileTest, UncreatableReportIsAnOpenFailure) {
  TempDir dir;
  try {
    zandik::io::ReportFile report(26, dir.file("no-such-dir/single_locus_fig.out").string());
    FAIL() << "made a report in a missing directory";
  } catch (const zandik::io::RunError& e) {
    EXPECT_EQ(e.status(), 30);
    EXPECT_EQ(std::string(e.line()),
              "severe (30): open failure, unit 26, file " + dir.file("no-such-dir/single_locus_fig.out").string());
  }
}

// A report made over an existing file holds its own lines only, whether the
// file was longer or shorter; a report that cannot be written (a device that
// is always full, which is not emptied first) fails with error 38 at close.
TEST(ReportFileTest, RewritesAnExistingFileAndChecksTheWrite) {
  TempDir dir;
  const auto path = dir.file("pairwise_sig.out");
  for (const std::string& old : {std::string(300000, 'x'), std::string("o"), std::string()}) {
    zandik_e2e::write_file(path, old);
    zandik::io::ReportFile report(28, path.string());
    report.write_line("new");
    report.close();
    EXPECT_EQ(zandik_e2e::read_file(path), "new\r\n") << old.size() << " bytes before";
  }
  zandik::io::ReportFile full(29, "/dev/full");
  full.write_line("lost");
  try {
    full.close();
    FAIL() << "a write to /dev/full succeeded";
  } catch (const zandik::io::RunError& e) {
    EXPECT_EQ(e.status(), 38);
  }
}

// Room taken ahead, on another thread as a run does, smaller or larger than the
// lines (which pass the size at which they are written out): the file holds
// exactly the lines written.
TEST(ReportFileTest, RoomTakenAheadChangesNoLine) {
  TempDir dir;
  const auto path = dir.file("pairwise_net.out");
  std::string line(111, 'e');
  for (const std::size_t room : {std::size_t{0}, std::size_t{100}, std::size_t{5} << 20}) {
    for (const int nlines : {0, 3, 20000}) {
      std::optional<zandik::io::ReportFile> report;
      std::thread([&] {
        report.emplace(27, path.string());
        report->reserve(room);
      }).join();
      std::string expected;
      for (int k = 0; k < nlines; ++k) {
        line[0] = static_cast<char>('a' + k % 26);
        report->write_line(line);
        expected += line + "\r\n";
      }
      report->close();
      EXPECT_EQ(zandik_e2e::read_file(path), expected) << room << " bytes of room, " << nlines << " lines";
    }
  }
}

}  // namespace

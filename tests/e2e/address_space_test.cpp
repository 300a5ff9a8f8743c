// Each scan program on all cores under a limit of its address space of twice
// the peak resident size of its one-thread run plus 256 MB: the run finishes
// with the reports of the one-thread run (threads reserve little address
// space, and a thread that cannot be had is done without).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "e2e/e2e_support.hpp"

namespace {

using zandik_e2e::copy_fixture;
using zandik_e2e::fs::path;
using zandik_e2e::kScanReports;
using zandik_e2e::program_path;
using zandik_e2e::read_file;
using zandik_e2e::TempDir;

struct LimitedRun {
  int status = -1;
  long peak_resident_kb = 0;
};

// Runs program in dir on threads ("": every core) under an address-space limit
// of limit_bytes (0: none), its output to files of dir.
LimitedRun run_limited(const path& dir, const std::string& program, const char* threads, rlim_t limit_bytes) {
  const std::string dir_text = dir.string();
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    if (*threads == '\0') {
      ::unsetenv("OMP_NUM_THREADS");
    } else {
      ::setenv("OMP_NUM_THREADS", threads, 1);
    }
    if (::chdir(dir_text.c_str()) != 0 || !std::freopen("console.txt", "w", stdout) ||
        !std::freopen("errors.txt", "w", stderr)) {
      ::_exit(126);
    }
    if (limit_bytes > 0) {
      const rlimit limit{limit_bytes, limit_bytes};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
    }
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return {};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), usage.ru_maxrss};
}

// The reports in dir without their "CPU TIME:" lines.
std::string reports_in(const path& dir) {
  std::string all;
  for (const char* report : kScanReports) {
    all += std::string("== ") + report + "\n";
    for (const std::string& line : zandik_e2e::report_lines(read_file(dir / report))) {
      if (line.rfind(" CPU TIME:", 0) != 0) all += line + "\n";
    }
  }
  return all;
}

TEST(AddressSpaceTest, AllCoresRunFitsTwiceTheOneThreadPeakPlus256MB) {
  if (zandik_e2e::kShadowMemory) GTEST_SKIP() << "the sanitizers reserve their shadow memory beyond any such limit";
  for (const auto& [program, fixture] : {std::pair{"zandik1", "pairwise_fixed_effects"}, std::pair{"zandik3", "z3_families"},
                                         std::pair{"zandik2", "z2_families"}}) {
    SCOPED_TRACE(program);
    TempDir one;
    copy_fixture(fixture, one.path());
    const LimitedRun alone = run_limited(one.path(), program_path(program), "1", 0);
    ASSERT_EQ(alone.status, 0) << read_file(one.file("errors.txt"));
    ASSERT_GT(alone.peak_resident_kb, 0);
    TempDir all;
    copy_fixture(fixture, all.path());
    const rlim_t limit = 2 * static_cast<rlim_t>(alone.peak_resident_kb) * 1024 + (rlim_t{256} << 20);
    const LimitedRun limited = run_limited(all.path(), program_path(program), "", limit);
    ASSERT_EQ(limited.status, 0) << read_file(all.file("errors.txt"));
    EXPECT_EQ(read_file(all.file("errors.txt")), "");
    EXPECT_EQ(reports_in(all.path()), reports_in(one.path()));
  }
}

}  // namespace

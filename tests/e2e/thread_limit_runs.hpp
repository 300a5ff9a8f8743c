#pragma once
// A scan program's main routine run in the test's own process on a golden
// fixture while the system gives it only some threads (the threads hook of
// io/threads.hpp), for the tests of each program: the run ends as a normal
// one, with exit status 0 and every report byte for byte its expected file
// (a "_sig.out" report up to its closing rule, then the run's "CPU TIME:"
// line, which the console shows too).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "e2e/e2e_support.hpp"
#include "io/run_error.hpp"
#include "io/threads.hpp"

namespace zandik_e2e {

// The threads that a run asks for (OMP_NUM_THREADS) and the most it gets
// besides the main one at once (-1: as many as it asks for).
struct ThreadLimit {
  const char* asked;
  int extra_threads;
};

inline void PrintTo(const ThreadLimit& limit, std::ostream* out) {
  *out << limit.asked << " asked, " << limit.extra_threads << " extra";
}

// The cases of every program: none, two or every thread of six given, and one
// asked for (which starts none).
inline const ThreadLimit kThreadLimits[] = {{"6", 0}, {"6", 2}, {"6", -1}, {"1", -1}};

// Two runs in the same directory (the second empties the reports of the
// first), each checked. The threads are counted from the start of the
// process: each case runs in a process of its own, as ctest runs them.
inline void expect_golden_run_with_threads(std::string_view program, const std::function<int()>& routine,
                                           std::string_view fixture, const ThreadLimit& limit) {
  TempDir dir;
  copy_fixture(fixture, dir.path());
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ::setenv("OMP_NUM_THREADS", limit.asked, 1);
    zandik::io::limit_threads_for_testing(limit.extra_threads);
    const fs::path back = fs::current_path();
    fs::current_path(dir.path());
    std::fflush(stdout);
    const int status = zandik::io::run_program(program, routine);
    std::fflush(stdout);
    fs::current_path(back);
    zandik::io::limit_threads_for_testing(-1);
    ::unsetenv("OMP_NUM_THREADS");
    ASSERT_EQ(status, 0);
    if (limit.extra_threads == 0 || std::string_view(limit.asked) == "1") {
      EXPECT_EQ(zandik::io::threads_started(), 0);
    }
    for (const char* report : kScanReports) {
      SCOPED_TRACE(report);
      const std::string name(report);
      const std::string expected = read_file(fixture_file(fixture, name.substr(0, name.size() - 4) + ".expected"));
      const std::string text = read_file(dir.file(name));
      if (name.find("_sig") == std::string::npos) {
        EXPECT_EQ(text, expected);
      } else {
        EXPECT_EQ(text.substr(0, expected.size()), expected);
        EXPECT_TRUE(is_cpu_time_line(text.substr(std::min(text.size(), expected.size()))));
      }
    }
  }
}

}  // namespace zandik_e2e

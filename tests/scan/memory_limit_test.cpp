/*
 * Checks the memory limit a run works with, first against made-up system files and then against
 * the live process. The first test builds a small directory tree per table row, holding a process
 * group file and limit files, and passes its root to the limit reader, so the result does not
 * depend on the machine. The second test lowers the process's own resource limits one at a time,
 * measures again and puts each back before going on. Its baseline must therefore be read before
 * the first limit is lowered.
 */
#include "scan/memory_limit.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_support.hpp"

namespace {

namespace fs = std::filesystem;
using zandik::scan::kNoMemoryLimit;
using zandik_e2e::TempDir;
using zandik_e2e::write_file;

struct Case {
  const char* name;
  // The text "none" leaves the file out, while any other text is written as it stands.
  std::string cgroup;  // proc/self/cgroup; none: the file is missing
  std::vector<std::pair<std::string, std::string>> files;  // under sys/fs/cgroup
  std::uint64_t limit;
};

TEST(MemoryLimitTest, TheSmallestLimitOfTheProcessGroupsAndTheirParents) {
  const std::vector<Case> cases = {
      {"unified hierarchy with a limit", "0::/job\n", {{"job/memory.max", "1073741824\n"}}, 1073741824},
      {"unified hierarchy, max", "0::/job\n", {{"job/memory.max", "max\n"}, {"job/memory.high", "max\n"}},
       kNoMemoryLimit},
      {"memory.high below memory.max", "0::/job\n", {{"job/memory.max", "4096000\n"}, {"job/memory.high", "2048000\n"}},
       2048000},
      {"a parent's limit below the group's",
       "0::/a/b/c\n",
       {{"a/memory.max", "500000\n"}, {"a/b/memory.max", "max\n"}, {"a/b/c/memory.max", "900000\n"}},
       500000},
      {"the group's limit below its parent's",
       "0::/a/b\n",
       {{"a/memory.max", "900000\n"}, {"a/b/memory.max", "300000\n"}},
       300000},
      {"a container's own group at the root of the mount", "0::/\n", {{"memory.max", "777777\n"}}, 777777},
      {"a group path that the mount does not show: the mount's root",
       "0::/host/slice/job\n",
       {{"memory.max", "654321\n"}},
       654321},
      {"older hierarchy",
       "12:pids:/x\n4:memory:/process/job\n1:cpu,cpuacct:/\n",
       {{"memory/process/job/memory.limit_in_bytes", "268435456\n"}},
       268435456},
      {"older hierarchy, controllers named together",
       "3:cpuacct,memory:/job\n",
       {{"memory/job/memory.limit_in_bytes", "123456789\n"}},
       123456789},
      {"older hierarchy unlimited",
       "4:memory:/job\n",
       {{"memory/job/memory.limit_in_bytes", "9223372036854771712\n"}, {"memory/memory.limit_in_bytes",
                                                                         "9223372036854771712\n"}},
       kNoMemoryLimit},
      {"both hierarchies: the smaller",
       "4:memory:/job\n0::/job\n",
       {{"memory/job/memory.limit_in_bytes", "800000\n"}, {"job/memory.max", "900000\n"}},
       800000},
      {"memory.max of another controller's line is not read", "4:cpu:/job\n", {{"job/memory.max", "1000\n"}},
       kNoMemoryLimit},
      {"no cgroup files", "", {}, kNoMemoryLimit},
      {"no proc file", "none", {{"memory.max", "1000\n"}}, kNoMemoryLimit},
      {"garbage content",
       "0::/job\nnonsense\n::\n",
       {{"job/memory.max", "12ab\n"}, {"job/memory.high", "-5\n"}, {"memory.max", "\n"}},
       kNoMemoryLimit},
      {"a value without its line end", "0::/job", {{"job/memory.max", "65536"}}, 65536},
  };
  // For the case with 500000 on a, "max" on a/b and 900000 on a/b/c, the expected result is
  // 500000: the parent's figure wins although the group's own is larger.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    if (c.cgroup != "none") {
      fs::create_directories(root.path() / "proc/self");
      write_file(root.path() / "proc/self/cgroup", c.cgroup);
    }
    for (const auto& [file, content] : c.files) {
      const fs::path path = root.path() / "sys/fs/cgroup" / file;
      // Names may be nested, so a/b/memory.max needs sys/fs/cgroup/a/b first; directories left by
      // an earlier entry of the same case are no error.
      fs::create_directories(path.parent_path());
      write_file(path, content);
    }
    EXPECT_EQ(zandik::scan::cgroup_memory_limit(root.path().string()), c.limit);
    // A root given with a trailing slash reads the same files.
    EXPECT_EQ(zandik::scan::cgroup_memory_limit(root.path().string() + "/"), c.limit);
  }
}

TEST(MemoryLimitTest, TheRunLimitIsNoMoreThanTheProcessGroupsAndResourceLimitsAllow) {
  const std::uint64_t unlimited = zandik::scan::memory_limit_bytes();
  EXPECT_LE(unlimited, zandik::scan::cgroup_memory_limit());
  EXPECT_GT(unlimited, 0u);
  // A data limit 64 MB above what the process holds leaves about 64 MB.
  for (const int resource : {RLIMIT_DATA, RLIMIT_AS}) {
    SCOPED_TRACE(resource);
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(resource, &before), 0);
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
    statm >> size >> resident >> shared >> text >> lib >> data;
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // statm counts pages, hence the factor: 1000 pages of 4096 bytes are 4,096,000 bytes.
    // RLIMIT_AS bounds the whole address space and RLIMIT_DATA the data part, so each is paired
    // with its own field.
    const std::uint64_t held = (resource == RLIMIT_AS ? size : data) * page;
    constexpr std::uint64_t kRoom = std::uint64_t{64} << 20;
    // A soft limit cannot be set above the hard one. Skipping leaves the whole test, including the
    // remaining resource, and happens before this pass has changed anything.
    if (before.rlim_max != RLIM_INFINITY && before.rlim_max < held + kRoom) GTEST_SKIP() << "a lower hard limit";
    struct rlimit lowered = before;
    // Only the soft limit goes down; the hard limit stays as copied, so the process may raise the
    // soft one again without privileges.
    lowered.rlim_cur = static_cast<rlim_t>(held + kRoom);
    ASSERT_EQ(::setrlimit(resource, &lowered), 0);
    const std::uint64_t limited = zandik::scan::memory_limit_bytes();
    // Restored ahead of the expectations, so a failing one neither reports under the tight limit
    // nor leaves it in force.
    ASSERT_EQ(::setrlimit(resource, &before), 0);
    EXPECT_LE(limited, kRoom);
    // The lower bound of 32 MB leaves slack for memory taken between reading statm and measuring.
    EXPECT_GT(limited, kRoom / 2);
  }
  EXPECT_EQ(zandik::scan::memory_limit_bytes(), unlimited);
}

}  // namespace

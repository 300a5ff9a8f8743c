#include "scan/memory_limit.hpp"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>

namespace zandik::scan {
namespace {

// Values from this one on stand for no limit (the older hierarchy writes
// "unlimited" as the largest page count in bytes, 2^63 less a page).
constexpr std::uint64_t kUnlimitedFrom = std::uint64_t{1} << 62;

// The first line of a file, empty when it cannot be read.
std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  return line;
}

// A limit file's value: a byte count, or kNoMemoryLimit for "max", an
// unlimited value, a missing file or anything else.
std::uint64_t limit_in(const std::string& path) {
  const std::string line = first_line(path);
  std::string_view text = line;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\t')) text.remove_suffix(1);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return kNoMemoryLimit;
  return value >= kUnlimitedFrom ? kNoMemoryLimit : value;
}

// The smallest of the limit files named in the directory of group (a path
// beginning with '/') under base and in those of every group above it.
std::uint64_t smallest_up_the_tree(const std::string& base, std::string group,
                                   std::initializer_list<const char*> files) {
  std::uint64_t limit = kNoMemoryLimit;
  for (;;) {
    while (group.size() > 1 && group.back() == '/') group.pop_back();
    const std::string dir = base + (group == "/" ? std::string() : group);
    for (const char* file : files) limit = std::min(limit, limit_in(dir + "/" + file));
    if (group.empty() || group == "/") break;
    const std::size_t slash = group.rfind('/');
    group = slash == 0 || slash == std::string::npos ? "/" : group.substr(0, slash);
  }
  return limit;
}

// Whether the comma-separated controller list names the memory controller.
bool names_memory(std::string_view controllers) {
  while (!controllers.empty()) {
    const std::size_t comma = controllers.find(',');
    if (controllers.substr(0, comma) == "memory") return true;
    if (comma == std::string_view::npos) break;
    controllers.remove_prefix(comma + 1);
  }
  return false;
}

// What a resource limit leaves beyond the bytes that the process uses of it.
std::uint64_t left_under(int resource, std::uint64_t used) {
  struct rlimit limit {};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kNoMemoryLimit;
  const auto cap = static_cast<std::uint64_t>(limit.rlim_cur);
  return cap > used ? cap - used : 0;
}

}  // namespace

std::uint64_t cgroup_memory_limit(const std::string& root) {
  std::string base = root;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::ifstream groups(base + "/proc/self/cgroup");
  std::uint64_t limit = kNoMemoryLimit;
  for (std::string line; std::getline(groups, line);) {
    // hierarchy-ID:controller-list:path
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? std::string::npos : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string_view controllers = std::string_view(line).substr(first + 1, second - first - 1);
    std::string group = line.substr(second + 1);
    if (group.empty() || group[0] != '/') continue;
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      limit = std::min(limit, smallest_up_the_tree(base + "/sys/fs/cgroup", group, {"memory.max", "memory.high"}));
    } else if (names_memory(controllers)) {
      limit = std::min(limit, smallest_up_the_tree(base + "/sys/fs/cgroup/memory", group, {"memory.limit_in_bytes"}));
    }
  }
  return limit;
}

std::uint64_t memory_limit_bytes() {
  std::uint64_t limit = kNoMemoryLimit;
  struct sysinfo info {};
  if (::sysinfo(&info) == 0) {
    const std::uint64_t unit = info.mem_unit > 0 ? info.mem_unit : 1;
    limit = (static_cast<std::uint64_t>(info.totalram) + static_cast<std::uint64_t>(info.totalswap)) * unit;
  }
  limit = std::min(limit, cgroup_memory_limit());
  // The address space and the data segment that the process has already: the
  // first and sixth figures of /proc/self/statm, in pages.
  std::uint64_t size_pages = 0;
  std::uint64_t resident = 0;
  std::uint64_t shared = 0;
  std::uint64_t text = 0;
  std::uint64_t lib = 0;
  std::uint64_t data_pages = 0;
  std::istringstream statm(first_line("/proc/self/statm"));
  statm >> size_pages >> resident >> shared >> text >> lib >> data_pages;
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::uint64_t page_bytes = page > 0 ? static_cast<std::uint64_t>(page) : 4096;
  limit = std::min(limit, left_under(RLIMIT_AS, size_pages * page_bytes));
  limit = std::min(limit, left_under(RLIMIT_DATA, data_pages * page_bytes));
  return limit;
}

void keep_freed_memory() {
#if defined(__GLIBC__)
  constexpr int kHeapBlockBytes = 32 << 20;  // the largest that the allocator takes from its heaps
  mallopt(M_MMAP_THRESHOLD, kHeapBlockBytes);
  // mallopt takes an int, so this is the highest threshold it can be given.
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
#endif
}

}  // namespace zandik::scan

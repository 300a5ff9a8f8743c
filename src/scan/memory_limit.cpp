#include "scan/memory_limit.hpp"

#include <sys/sysinfo.h>

#include <limits>

namespace zandik::scan {

std::uint64_t memory_limit_bytes() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t unit = info.mem_unit > 0 ? info.mem_unit : 1;
  return (static_cast<std::uint64_t>(info.totalram) + static_cast<std::uint64_t>(info.totalswap)) * unit;
}

}  // namespace zandik::scan

/*
 * Reads the memory ceiling from the Linux kernel and, separately, tunes glibc's malloc.
 */
#include "scan/memory_limit.hpp"

#include <sys/sysinfo.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <limits>

namespace zandik::scan {

std::uint64_t memory_limit_bytes() {
  struct sysinfo info {};
  // Without a figure the limit becomes the largest value, so a size check against it refuses
  // nothing.
  if (::sysinfo(&info) != 0) return std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t unit = info.mem_unit > 0 ? info.mem_unit : 1;
  // Totals count units of mem_unit bytes; widening before the product avoids 32-bit overflow.
  return (static_cast<std::uint64_t>(info.totalram) + static_cast<std::uint64_t>(info.totalswap)) * unit;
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

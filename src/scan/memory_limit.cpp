#include "scan/memory_limit.hpp"

#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdint>
#include <limits>

namespace zandik::scan {

std::uint64_t memory_limit_bytes() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t unit = info.mem_unit > 0 ? info.mem_unit : 1;
  return (static_cast<std::uint64_t>(info.totalram) + static_cast<std::uint64_t>(info.totalswap)) * unit;
}

void keep_freed_memory() {
#if defined(__GLIBC__)
  constexpr int kHeapBlockBytes = 32 << 20;  // the largest that the allocator takes from its heaps
  mallopt(M_MMAP_THRESHOLD, kHeapBlockBytes);
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
#endif
}

void populate_for_writing(void* p, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
  if (p == nullptr || bytes == 0) return;
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  // The whole pages that hold the bytes: populating the parts of them outside
  // the block changes nothing in them either.
  const auto mask = ~(static_cast<std::uintptr_t>(page) - 1);
  const auto first = reinterpret_cast<std::uintptr_t>(p) & mask;
  const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes + static_cast<std::uintptr_t>(page) - 1) & mask;
  // A failure (a kernel without it) leaves the pages to their first writes.
  (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace zandik::scan

#include "io/pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace zandik::io {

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

}  // namespace zandik::io

#pragma once
// Memory that a run is about to write, mapped ahead.

#include <cstddef>

namespace zandik::io {

// Has the system map the pages of bytes at p, as a first write to each would,
// in one call instead of one page fault per page; their contents stay as they
// are, so another thread may write them meanwhile. Where the system cannot
// (an older kernel), the pages are left to be faulted in as they are written.
void populate_for_writing(void* p, std::size_t bytes);

}  // namespace zandik::io

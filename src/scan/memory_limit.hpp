#pragma once
// How much memory the tables of a run may take.

#include <cstdint>

namespace zandik::scan {

// The memory that the storage of a run may take at most: the machine's memory
// and swap. A request beyond it counts as a failed reservation.
std::uint64_t memory_limit_bytes();

}  // namespace zandik::scan

#pragma once
// How much memory the tables of a run may take.

#include <cstdint>

namespace zandik::scan {

// The memory that the storage of a run may take at most: the machine's memory
// and swap. A request beyond it counts as a failed reservation.
std::uint64_t memory_limit_bytes();

// Lets the allocator keep what a run frees for the run's later requests
// rather than give it back to the system and fault it in anew: a page that a
// process touches for the first time costs a page fault in the system, the
// faults of a process's threads one after another, and every block given
// back changes the mappings under all the threads. Blocks of up to 32 MB come
// from the allocator's heaps, which are not trimmed while the run lasts (the
// genotype matrix from 4 MB on is mapped on its own, genotype_matrix.hpp).
// A program calls it first.
void keep_freed_memory();

}  // namespace zandik::scan

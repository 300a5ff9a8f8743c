#pragma once
// How much memory the tables of a run may take.

#include <cstdint>
#include <limits>
#include <string>

namespace zandik::scan {

inline constexpr std::uint64_t kNoMemoryLimit = std::numeric_limits<std::uint64_t>::max();

// The memory that the storage of a run may take at most: the smallest of the
// machine's memory and swap, the memory limit of the control groups the
// process runs in (cgroup_memory_limit) and, for the address-space and data
// limits of the process (RLIMIT_AS, RLIMIT_DATA), what they leave beyond the
// memory that the process holds already. A request beyond it counts as a
// failed reservation, so that a run in a container or a cluster job stops
// with its message instead of being killed when its pages are touched.
std::uint64_t memory_limit_bytes();

// The smallest memory limit of the control groups of the process, read from
// the files under root (normally "/"): in the unified hierarchy (a "0::path"
// line of proc/self/cgroup), memory.max and memory.high of the group under
// sys/fs/cgroup and of every group above it; in the older hierarchy (a line
// naming the memory controller), memory.limit_in_bytes of the group under
// sys/fs/cgroup/memory and of every group above it. "max", the older
// hierarchy's huge "unlimited" value, a file that is missing or does not hold
// a number: no limit. kNoMemoryLimit when there is none.
std::uint64_t cgroup_memory_limit(const std::string& root = "/");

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

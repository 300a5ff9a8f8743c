/*
 * Gets uncleared memory for a block, from the heap when small and by an anonymous mapping when
 * large, and has the deleter remember which, so release matches.
 */
#include "scan/genotype_matrix.hpp"

#include <sys/mman.h>

#include <limits>
#include <new>

namespace zandik::scan {
namespace {

constexpr std::size_t kMappedBytes = std::size_t{4} << 20;  // blocks from this size on are mapped

}  // namespace

template <class T>
void Block<T>::Release::operator()(T* p) const {
  if (bytes > 0) {
    ::munmap(p, bytes);
  } else {
    delete[] p;
  }
}

template <class T>
bool Block<T>::try_allocate(std::uint64_t count) {
  // The old block goes first, so a failed call leaves an empty block of size 0.
  data_.reset();
  size_ = 0;
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) return false;
  const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(T);
  // 1,048,576 four-byte entries make exactly 4 MiB and are mapped; one fewer comes from new.
  if (bytes >= kMappedBytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    data_ = std::unique_ptr<T[], Release>(static_cast<T*>(p), Release{bytes});
  } else {
    // One entry at least, so that data() is never null.
    data_ = std::unique_ptr<T[], Release>(new (std::nothrow) T[count > 0 ? count : 1], Release{0});
    if (!data_) return false;
  }
  size_ = count;
  return true;
}

// Member bodies are visible only here, so another entry type needs its own line to link.
template class Block<std::int32_t>;
template class Block<GenotypeCode>;

}  // namespace zandik::scan

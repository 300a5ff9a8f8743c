#include "scan/genotype_matrix.hpp"

#include <limits>
#include <new>

namespace zandik::scan {

bool IntBlock::try_allocate(std::uint64_t count) {
  data_.reset();
  size_ = 0;
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(std::int32_t)) return false;
  // One entry at least, so that data() is never null.
  data_.reset(new (std::nothrow) std::int32_t[count > 0 ? count : 1]);
  if (!data_) return false;
  size_ = count;
  return true;
}

}  // namespace zandik::scan

#pragma once
// What a fixed-effect adjustment hands to the scans: the adjusted trait values
// and the degrees of freedom that every test subtracts. The least-squares
// adjustment and the generalized-least-squares one both make it.

#include <cstddef>
#include <vector>

namespace zandik::scan {

struct AdjustedTraits {
  int nind = 0;
  int ntrait = 0;
  int nfixdf = 0;
  std::vector<double> yadj;   // nind x ntrait, column by column, file order

  // Trait column t (1-based, 1 .. ntrait): nind contiguous values.
  const double* column(int t) const {
    return yadj.data() + static_cast<std::size_t>(t - 1) * static_cast<std::size_t>(nind);
  }
};

}  // namespace zandik::scan

#include "common/ginv.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace zandik {

void GINV(int ndim, double* amat) {
  if (ndim <= 0) return;
  const std::size_t n = static_cast<std::size_t>(ndim);
  // a(r, c) with 0-based r, c.
  auto a = [amat, n](std::size_t r, std::size_t c) -> double& { return amat[r + c * n]; };

  // One work vector per call; the two-locus tests call this with order 5 for
  // every SNP pair, so small orders stay on the stack.
  std::array<double, 32> small_work{};
  std::vector<double> large_work;
  double* w = small_work.data();
  if (n > small_work.size()) {
    large_work.assign(n, 0.0);
    w = large_work.data();
  }

  // 1. Cholesky factor L in the lower triangle, column by column. After the
  //    updates, a(k, k) is the pivot: for a normal matrix X'X, the residual sum
  //    of squares of column k on the kept columns before it.
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t i = 0; i < k; ++i) {
      const double t = a(k, i);
      for (std::size_t j = k; j < n; ++j) a(j, k) -= t * a(j, i);
    }
    if (a(k, k) < kGinvTolerance) {
      for (std::size_t j = k; j < n; ++j) a(j, k) = 0.0;
    } else {
      a(k, k) = std::sqrt(a(k, k));
      for (std::size_t j = k + 1; j < n; ++j) a(j, k) /= a(k, k);
    }
  }

  // 2. Invert L column by column (forward substitution); dropped rows and
  //    columns stay zero. Column j-1 below the diagonal still holds L when
  //    column k < j-1 is being inverted.
  for (std::size_t k = 0; k < n; ++k) {
    if (a(k, k) == 0.0) {
      for (std::size_t j = k + 1; j < n; ++j) a(j, k) = 0.0;
      continue;
    }
    a(k, k) = 1.0 / a(k, k);
    for (std::size_t j = k + 1; j < n; ++j) w[j] = 0.0;
    for (std::size_t j = k + 1; j < n; ++j) {
      const double t = a(j - 1, k);
      for (std::size_t m = j; m < n; ++m) w[m] -= t * a(m, j - 1);
      a(j, k) = (a(j, j) == 0.0) ? 0.0 : w[j] / a(j, j);
    }
  }

  // 3. Lower triangle = L^-T L^-1: entry (k, i), k >= i, is the sum over
  //    j >= k of Linv(j, i) Linv(j, k). Writing (k, i) in this order never
  //    overwrites an entry that a later step still reads.
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = i; k < n; ++k) {
      double s = 0.0;
      for (std::size_t j = k; j < n; ++j) s += a(j, i) * a(j, k);
      a(k, i) = s;
    }
  }

  // 4. Mirror the lower triangle into the upper one.
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t i = k; i < n; ++i) a(k, i) = a(i, k);
}

}  // namespace zandik

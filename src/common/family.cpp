#include "common/family.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace zandik {

MylRow MYL_row(int after, double varfam, double varres) {
  const double f = varfam;
  const double r = varres;
  const double later = static_cast<double>(after);      // records after the row
  const double upto = static_cast<double>(after + 1);  // records from the row on
  MylRow row;
  row.diag = std::sqrt((later * f + r) / ((upto * f + r) * r));
  row.off = -f * row.diag / (later * f + r);
  return row;
}

void MYL(int ndim, double varfam, double varres, double* lmat) {
  if (ndim <= 0) return;
  const std::size_t n = static_cast<std::size_t>(ndim);
  for (std::size_t k = 0; k < n * n; ++k) lmat[k] = 0.0;
  // Row i (1-based) depends on the row only through n - i, which is what makes
  // the trailing s x s corner the matrix of order s.
  for (int i = 1; i <= ndim; ++i) {
    const std::size_t row = static_cast<std::size_t>(i - 1);
    const MylRow values = MYL_row(ndim - i, varfam, varres);
    lmat[row + row * n] = values.diag;
    for (std::size_t col = row + 1; col < n; ++col) lmat[row + col * n] = values.off;
  }
}

namespace {

// Row a against row b on the key columns: -1, 0 or 1. The first key on which
// one value is smaller or greater decides; a comparison with a value that is not
// a number counts as equal on that key.
int compare_rows(std::span<const double* const> keys, std::size_t a, std::size_t b) {
  for (const double* key : keys) {
    const double x = key[a];
    const double y = key[b];
    if (x < y) return -1;
    if (x > y) return 1;
  }
  return 0;
}

// Stable bottom-up merge sort of the row numbers in perm. On a tie the left
// run goes first. It only needs a comparison that answers, not an ordering
// that is transitive, so a not-a-number key cannot make it misbehave.
void merge_sort_rows(std::span<const double* const> keys, std::vector<std::size_t>& perm) {
  const std::size_t nrow = perm.size();
  std::vector<std::size_t> buf(nrow);
  for (std::size_t width = 1; width < nrow; width *= 2) {
    for (std::size_t lo = 0; lo < nrow; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, nrow);
      const std::size_t hi = std::min(lo + 2 * width, nrow);
      std::size_t i = lo;
      std::size_t j = mid;
      std::size_t out = lo;
      while (i < mid && j < hi) {
        if (compare_rows(keys, perm[j], perm[i]) < 0) {
          buf[out++] = perm[j++];
        } else {
          buf[out++] = perm[i++];
        }
      }
      while (i < mid) buf[out++] = perm[i++];
      while (j < hi) buf[out++] = perm[j++];
    }
    perm.swap(buf);
  }
}

}  // namespace

std::vector<std::size_t> MYSORTD_order(std::size_t nrow, std::span<const double* const> keys) {
  std::vector<std::size_t> perm(nrow);
  for (std::size_t i = 0; i < nrow; ++i) perm[i] = i;
  merge_sort_rows(keys, perm);
  return perm;
}

void MYSORTD(int nrow, int ncol, double* dmat, int nkey, const int* keycol) {
  if (nrow <= 1 || ncol <= 0 || nkey <= 0) return;
  const std::size_t n = static_cast<std::size_t>(nrow);
  // A key column outside 1 .. ncol would be read out of bounds: such a call
  // leaves the matrix as it is.
  std::vector<const double*> keys;
  keys.reserve(static_cast<std::size_t>(nkey));
  for (int k = 0; k < nkey; ++k) {
    if (keycol[k] < 1 || keycol[k] > ncol) return;
    keys.push_back(dmat + static_cast<std::size_t>(keycol[k] - 1) * n);
  }
  const std::vector<std::size_t> perm = MYSORTD_order(n, keys);

  // Apply the permutation one column at a time: new row i is old row perm[i].
  std::vector<double> column(n);
  for (std::size_t c = 0; c < static_cast<std::size_t>(ncol); ++c) {
    double* col = dmat + c * n;
    for (std::size_t i = 0; i < n; ++i) column[i] = col[perm[i]];
    for (std::size_t i = 0; i < n; ++i) col[i] = column[i];
  }
}

}  // namespace zandik

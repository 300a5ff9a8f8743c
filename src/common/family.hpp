#pragma once
// Family whitening matrix and the stable row sort used by the family-structured scans.

#include <cstddef>
#include <span>
#include <vector>

namespace zandik {

// The two distinct values of a row of MYL's matrix, which depend on the row only
// through the number of rows after it (after = ndim - i for row i): the diagonal
// entry and the entry in every column to the right of the diagonal.
struct MylRow {
  double diag = 0.0;
  double off = 0.0;
};
MylRow MYL_row(int after, double varfam, double varres);

// lmat: ndim x ndim, column by column, every entry written: the upper-triangular
// whitening matrix of varfam J + varres I. Its trailing s x s corner is the
// matrix for order s. ndim of 0 or less writes nothing. The inputs are not
// checked: outside varres > 0 and ndim varfam + varres > 0 the entries are the
// values as computed (infinite or not a number), zero below the diagonal.
void MYL(int ndim, double varfam, double varres, double* lmat);

// Sorts the rows of dmat (nrow x ncol, column by column, leading dimension nrow)
// in place, ascending and stable on the 1-based key columns keycol[0 .. nkey-1],
// the most significant first. Values compare exactly as doubles; a comparison
// with a value that is not a number counts as equal on that key. A key column
// outside 1 .. ncol leaves the matrix unchanged.
void MYSORTD(int nrow, int ncol, double* dmat, int nkey, const int* keycol);

// The order in which MYSORTD puts the rows: entry k is the 0-based row that goes
// to position k. keys holds one pointer per key column (nrow values each), the
// most significant first; the same comparison rules, stable, O(nrow log nrow).
std::vector<std::size_t> MYSORTD_order(std::size_t nrow, std::span<const double* const> keys);

}  // namespace zandik

#pragma once
// Family whitening matrix and the stable row sort used by the family-structured scans.

namespace zandik {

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

}  // namespace zandik

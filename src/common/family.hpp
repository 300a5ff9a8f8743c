#pragma once
// Family whitening matrix and the stable row sort used by the family-structured scans.

namespace zandik {

// lmat: ndim x ndim, column by column, every entry written: the upper-triangular
// whitening matrix of varfam J + varres I. Its trailing s x s corner is the
// matrix for order s.
void MYL(int ndim, double varfam, double varres, double* lmat);

// Sorts the rows of dmat (nrow x ncol, column by column, leading dimension nrow)
// in place, ascending and stable on the 1-based key columns keycol[0 .. nkey-1],
// the most significant first.
void MYSORTD(int nrow, int ncol, double* dmat, int nkey, const int* keycol);

}  // namespace zandik

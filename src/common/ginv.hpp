#pragma once
// Symmetric generalized inverse of a positive semi-definite matrix, in place.

namespace zandik {

// Single-precision 1.0E-7 as a double: pivots below it are dropped.
inline constexpr double kGinvTolerance = static_cast<double>(1.0e-7f);

// amat: ndim x ndim, column by column, leading dimension ndim. On entry only the
// diagonal and the lower triangle are read. On return the whole matrix holds a
// symmetric generalized inverse: the Cholesky factor is formed column by column,
// every pivot below kGinvTolerance (negative ones included) is dropped with the
// rest of its column, so a column that is (within the tolerance) a linear
// combination of the kept columns before it gets a zero row and column.
// ndim of 0 or less leaves amat unchanged.
void GINV(int ndim, double* amat);

}  // namespace zandik

#pragma once
// What the cell counts alone tell about the contrast rows of PARTITION, for
// screens that rule pairs out before PARTITION runs (the argument is in
// partition_bounds.cpp).
#include <array>

namespace zandik {

// For each row j (AA, AD, DA, DD), a bound on the sum over the nine cells of
// |PARTITION's entry - CONTRAST_ROWS_LANES's entry| for the same frequencies
// (a lane that CONTRAST_ROWS_LANES marks usable): the rounding of the effect
// recursion and of the closed form (point 5 in partition_bounds.cpp).
inline constexpr std::array<double, 4> kClosedRowError = {256.0 * 0x1p-53, 1024.0 * 0x1p-53, 1024.0 * 0x1p-53,
                                                           8192.0 * 0x1p-53};

// For a table of counts n (cell 3 a + b, every count above 0) and the rows c_j
// (j = 0 AA, 1 AD, 2 DA, 3 DD) that PARTITION computes from the frequencies
// n_k / N: ratio[j] with
//   |sum_k c_jk| <= ratio[j] * sqrt(sum_k c_jk^2 / n_k),
// the rows' sums being exact sums of the computed coefficients. In exact
// arithmetic the rows of AD, DA and DD sum to 0 and that of AA up to the EM's
// last step, so the ratios are small (about 1E-11, and for AA about the EM
// tolerance over the smallest haplotype frequency); +infinity for every row of a
// table whose haplotype frequencies the counts cannot keep away from 0.
// reciprocal[m] is 1 / m for m = 1 .. 2 N (GenotypePlanes::reciprocals).
std::array<double, 4> partition_row_sum_ratios(const std::array<int, 9>& n, const double* reciprocal);

// The largest of the four ratios of eight tables side by side, bit for bit as
// eight calls: count k of table l at n[8 k + l] (whole numbers above 0 as
// doubles), the result of table l at largest[l].
void largest_row_sum_ratios_lanes(const double* n, const double* reciprocal, double* largest);

}  // namespace zandik

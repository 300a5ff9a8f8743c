#pragma once
// Epistasis decomposition of the nine genotypic values of a SNP pair.
//
// gfrq: 3 x 3, column by column; gfrq(a, b) is the share of the used
// individuals with genotype a at the first SNP and b at the second (1, 2, 3 =
// "11", "12", "22"). Callers pass it only when all nine entries are above 0.

#include <cstdint>

namespace zandik {

// Single-precision 1.0E-6 as a double: the EM stops when a step is not above it.
inline constexpr double kEmTolerance = static_cast<double>(1.0e-6f);

// Haplotype frequencies h(1,1), h(1,2), h(2,1), h(2,2) into hapfrq[0..3] by EM
// over the phase of the double heterozygote.
void EMHAPFRQ(double pa1, double pb1, double fq11, double fq12, double fq21, double fq22, double* hapfrq);

// concoef: 4 x 9, column by column; row j (1 AA, 2 AD, 3 DA, 4 DD), column k the
// coefficient of the mean of two-locus cell k = 3 (a - 1) + b.
void PARTITION(const double* gfrq, double* concoef);

// PARTITION of eight tables side by side, bit for bit as eight calls:
// gfrq entry k (0-based, column by column) of table l at [8 k + l], concoef
// entry i of table l at [8 i + l].
void PARTITION_LANES(const double* gfrq, double* concoef);

// The four contrast rows of PARTITION_LANES's eight tables (same layout) in
// closed form from PARTITION's own operators, without the effect recursion:
// rows differ from PARTITION's by at most kClosedRowError[j] in the sum of the
// magnitudes of a row's nine entries (partition_bounds.hpp) for a lane with
// usable[l] = 1; usable[l] = 0 where that is not shown (a haplotype frequency
// not above 0, a haplotype operator summing to more than 1.99).
void CONTRAST_ROWS_LANES(const double* gfrq, double* rows, std::int64_t* usable);

// valcoef: 4 x 9 x 9, first index fastest: valcoef(t, m, k) is the coefficient
// of cell k in value m of effect type t (1 AA .. 4 DD); only m <= R(t) = 4, 6,
// 6, 9 is written. valfrq: 4 x 9, every entry written (0 beyond R(t)).
void MYGE(const double* gfrq, double* valcoef, double* valfrq);

}  // namespace zandik

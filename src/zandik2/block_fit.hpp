#pragma once
// The block-whitened design and fit shared by zandik2's tests and effect
// routines (internal to zandik2's statistics; the steps of the two-locus test
// hold a CellMeansFit).
//
// Every record's unwhitened design rows are fixed by its pattern:
//  - one SNP (kOneSnpPatterns): 0, 1, 2 the genotype classes (codes 0, 1, 2),
//    3 a missing genotype (an all-zero class row; intercept only);
//  - a SNP pair (kPairPatterns): 0 .. 8 the two-locus cells 3 g1 + g2, 9 the
//    intercept alone (a code above 2, both codes negative, or a negative code
//    beside a 0), 10 and 11 a negative second code with g1 = 1 or 2, 12 and 13
//    a negative first code with g2 = 1 or 2 (the reduced row then carries that
//    indicator).
// So W = L P E, with P the pattern indicators of the present records, L the
// block whitening and E the fixed rows of each pattern: every normal matrix and
// right-hand side of the two designs follows from G = (D L P)'(D L P) and
// r = (D L P)' y, D selecting the kept records.
//
// Closed form of G and r. A record m in a block, with whitening d_m, c_m and
// S_m the pattern counts of the later records of its block, has the whitened
// pattern row w_m = d_m e(q_m) + c_m S_m. Expanding sum_kept w w' and
// regrouping each c_j^2 S_j S_j' term by the later records gives, with the
// block prefixes P_m = sum_{j < m, kept} c_j^2 and T_m = sum_{j < m, kept} c_j y_j:
//   G = D + M + M',  D(q, q) = sum_{m: q_m = q} alpha_m, alpha_m = kept_m d_m^2 + P_m,
//   M(g, q) = sum over pairs j < m of one block with q_j = g, q_m = q of
//             beta_j = kept_j d_j c_j + P_j,
//   r(q) = sum_{m: q_m = q} (kept_m d_m y_m + T_m),
// one forward walk per block with a running prefix vector of the beta_j. When
// every record of a block is kept, C'C = V^-1 for its corner C: alpha_m and
// beta_m are the constant diagonal and off-diagonal of V^-1, and the block's
// part of G follows from its pattern counts alone (the all-records setting,
// the one of most tests). The
// residuals e_m = y_m - d_m f(q_m) - c_m sum_{later} f(q) of fitted values f
// per pattern come from one backward walk with a running suffix sum.
#include <array>

#include "zandik2/whitening.hpp"
#include "common/genotype_code.hpp"

namespace zandik2::block_fit {

inline constexpr int kOneSnpPatterns = 4;
inline constexpr int kMissingGenotype = 3;
inline constexpr int kPairPatterns = 14;
inline constexpr int kCells = 9;

// Row of the reduced two-locus design (intercept, g1 = 1, g1 = 2, g2 = 1,
// g2 = 2) of each pair pattern.
inline constexpr std::array<std::array<double, 5>, kPairPatterns> kReducedRow = {{
    {1, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {1, 0, 0, 0, 1},  // cells 11_11, 11_12, 11_22
    {1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, 1, 0, 0, 1},  // cells 12_11, 12_12, 12_22
    {1, 0, 1, 0, 0}, {1, 0, 1, 1, 0}, {1, 0, 1, 0, 1},  // cells 22_11, 22_12, 22_22
    {1, 0, 0, 0, 0},                                    // intercept only
    {1, 1, 0, 0, 0}, {1, 0, 1, 0, 0},                   // g1 = 1, 2 with g2 negative
    {1, 0, 0, 1, 0}, {1, 0, 0, 0, 1},                   // g2 = 1, 2 with g1 negative
}};

// Whitened normal equations of the pattern design over the kept records.
template <int NP>
struct NormalEquations {
  std::array<double, NP * NP> g{};  // G, column by column, both triangles
  std::array<double, NP> rhs{};     // r
  std::array<int, NP> count{};      // kept records of each pattern
};

NormalEquations<kOneSnpPatterns> one_snp_normal_equations(const WhitenedTrait& trait, const zandik::GenotypeCode* geno, int sexonly);
NormalEquations<kPairPatterns> pair_normal_equations(const WhitenedTrait& trait, const zandik::GenotypeCode* geno1, const zandik::GenotypeCode* geno2,
                                                     int sexonly);

// Residual sum of squares over the kept records of the fit whose unwhitened
// fitted value of a record of pattern q is fitted[q].
double one_snp_residual_ss(const WhitenedTrait& trait, const zandik::GenotypeCode* geno, int sexonly,
                           const std::array<double, kOneSnpPatterns>& fitted);
// The same for a fit of a pair, and for two fits of a pair in one walk
// ({SSE of full, SSE of reduced}, each bit for bit that of its own walk).
double pair_residual_ss(const WhitenedTrait& trait, const zandik::GenotypeCode* geno1, const zandik::GenotypeCode* geno2, int sexonly,
                        const std::array<double, kPairPatterns>& fitted);
std::array<double, 2> pair_residual_ss(const WhitenedTrait& trait, const zandik::GenotypeCode* geno1, const zandik::GenotypeCode* geno2, int sexonly,
                                       const std::array<double, kPairPatterns>& full,
                                       const std::array<double, kPairPatterns>& reduced);

// GINV of a whitened normal matrix of order n (column by column, lower
// triangle read), taken in the units in which varres is 1: the matrix is
// multiplied by varres before GINV and its inverse by varres after, so that
// GINV's absolute pivot tolerance does not depend on the unit of the trait.
// A varres that is not a positive finite number leaves the scale at 1.
void whitened_ginv(int n, double* a, double varres);

// The full single-locus design fitted: GLS class means when every class has a
// kept record (testable), else only the counts.
struct ClassMeansFit {
  std::array<int, 3> count{};
  int nused = 0;
  bool testable = false;
  std::array<double, 3> freq{};     // count / nused, all 0 when nused is 0
  std::array<double, 9> inverse{};  // A, the generalized inverse of Xs'Xs
  std::array<double, 3> rhs{};      // Xs'ys
  std::array<double, 3> mean{};     // b = A Xs'ys
};
ClassMeansFit fit_class_means(const WhitenedTrait& trait, const zandik::GenotypeCode* geno, int sexonly);

// The full two-locus design fitted: GLS cell means in cell-number order when
// every cell has a kept record. ne keeps the pattern normal equations for
// the reduced fit.
struct CellMeansFit {
  NormalEquations<kPairPatterns> ne;
  int nused = 0;
  bool testable = false;
  std::array<double, 9> gfrq{};      // 3 x 3, column by column, first index geno1
  std::array<double, 81> inverse{};  // A9
  std::array<double, 9> mean{};      // b9
};
CellMeansFit fit_cell_means(const WhitenedTrait& trait, const zandik::GenotypeCode* geno1, const zandik::GenotypeCode* geno2, int sexonly);

}  // namespace zandik2::block_fit

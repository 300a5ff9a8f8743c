#pragma once
// Classification of the individuals of a SNP pair into the nine two-locus cells,
// shared by the two-locus tests and the two-locus effect routines. Internal to
// the genotype test library.
//
// A used individual has (in the one-sex routines) sex(i) == sexcode, a trait
// value that is neither misscode (as a double, compared exactly) nor a number
// that is not one, and genotype codes 0, 1 or 2 at both SNPs. Its cell index
// (0-based) is 3 geno1 + geno2; every other individual gets kNoCell, a tenth
// slot that collects them (with trait value 0) so that the loops over the
// individuals need no branch of their own; nothing reads that slot.
#include <array>
#include "common/genotype_code.hpp"

namespace zandik::pair_cells {

inline constexpr int kNoCell = 9;

// 0-based cell of individual i, or kNoCell; y becomes its trait value when it
// is used and 0.0 otherwise. The class rule is genotype_class's (0, 1, 2 and
// nothing else), written with the codes compared as unsigned so that the
// conditions combine without short-circuit branches. (A lookup table indexed
// by clamped codes would remove the remaining branches, but missing codes are
// rare, so those branches are predicted, and the lookup would lengthen the path
// into the per-cell sums.)
template <bool kSex>
inline int cell_of(int i, const double* pheno, const GenotypeCode* geno1, const GenotypeCode* geno2, double missing,
                   const int* sex, int sexcode, double& y) {
  const double value = pheno[i];
  const auto g1 = static_cast<unsigned>(geno1[i]);
  const auto g2 = static_cast<unsigned>(geno2[i]);
  bool used = (g1 <= 2u) & (g2 <= 2u) & (value != missing) & (value == value);
  if constexpr (kSex) used &= (sex[i] == sexcode);
  y = used ? value : 0.0;
  return used ? static_cast<int>(3u * g1 + g2) : kNoCell;
}

// Counts and trait sums of the nine cells (slot kNoCell holds the individuals
// not used), sums taken in increasing individual order.
struct CellSums {
  std::array<int, 10> n{};
  std::array<double, 10> s{};
  int nused = 0;  // sum of the nine counts
};

// True when every one of the nine cells holds a used individual.
inline bool all_cells_filled(const CellSums& c) {
  for (int k = 0; k < 9; ++k)
    if (c.n[static_cast<std::size_t>(k)] <= 0) return false;
  return true;
}

// gfrq(a, b) = n(a, b) / N, 3 x 3 column by column (first index geno1).
inline void cell_frequencies(const CellSums& c, double* gfrq) {
  const double total = static_cast<double>(c.nused);
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      gfrq[a + 3 * b] = static_cast<double>(c.n[static_cast<std::size_t>(3 * a + b)]) / total;
}

// The effects of TWO_EFFECT from the counts and sums of the nine cells (only
// cells 0 .. 8 and nused are read), for callers that have them from a fit of
// the same pair and trait: the same outputs bit for bit.
void two_effect_of_cells(const CellSums& c, int itest, double* ageff2, int* agord2, double* agfrq2);

}  // namespace zandik::pair_cells

#pragma once
// The used individuals of the single-locus tests and effect routines, and the
// class counts and sums of their first pass.
//
// Internal to the genotype test library: the single-locus tests and the
// single-locus effects must see exactly the same individuals, so both take
// them from here.
#include <cmath>
#include "common/genotype_code.hpp"

namespace zandik {

// Class 0, 1 or 2 (genotype "11", "12", "22") of individual i (0-based), or -1
// when i is not used: with kSexFilter its sex differs from sexcode; its trait
// value equals missing (misscode as a double) or is not a number; or its
// genotype code is not 0, 1 or 2.
template <bool kSexFilter>
inline int single_locus_class(int i, const GenotypeCode* geno, const double* pheno, double missing, const int* sex,
                              int sexcode) {
  if constexpr (kSexFilter) {
    if (sex[i] != sexcode) return -1;
  }
  const double y = pheno[i];
  if (y == missing || std::isnan(y)) return -1;
  return genotype_class(geno[i]);
}

// Per-class counts and trait sums of the used individuals, the sums taken in
// increasing individual order from 0.
struct ClassTotals {
  int n[3] = {0, 0, 0};
  double s[3] = {0.0, 0.0, 0.0};

  int used() const { return n[0] + n[1] + n[2]; }  // at most nind: no overflow
  bool all_classes_filled() const { return n[0] > 0 && n[1] > 0 && n[2] > 0; }
};

template <bool kSexFilter>
inline ClassTotals count_single_locus_classes(int nind, const GenotypeCode* geno, const double* pheno, int misscode,
                                              const int* sex, int sexcode) {
  ClassTotals tot;
  const double missing = static_cast<double>(misscode);
  for (int i = 0; i < nind; ++i) {
    const int c = single_locus_class<kSexFilter>(i, geno, pheno, missing, sex, sexcode);
    if (c < 0) continue;
    ++tot.n[c];
    tot.s[c] += pheno[i];
  }
  return tot;
}

// The effects of ONE_EFFECT from the class totals of the same SNP and trait
// (ageff, agord as ONE_EFFECT writes them, bit for bit).
void one_effect_of_totals(const ClassTotals& tot, int itest, double* ageff, int* agord);

}  // namespace zandik

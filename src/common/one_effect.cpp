#include "common/effects.hpp"

#include "common/ranking.hpp"
#include "common/single_locus_classes.hpp"

namespace zandik {
namespace {

// ageff(r, c), 1-based, of the 3 x 2 table stored column by column.
double& ageff_at(double* ageff, int r, int c) { return ageff[(r - 1) + (c - 1) * 3]; }

// Effects (column 1) and their order. itest 3: the dominance deviation of each
// genotype, class mean - mu - the allele effects of its two alleles. Otherwise
// the effect of each allele, alpha - mu; agord(3) is not written then.
void write_effects(const ClassTotals& tot, const double* p, bool genotypes, double* ageff, int* agord) {
  const double m[3] = {tot.s[0] / static_cast<double>(tot.n[0]), tot.s[1] / static_cast<double>(tot.n[1]),
                       tot.s[2] / static_cast<double>(tot.n[2])};
  double mu = 0.0;  // mean trait value of the used individuals
  for (int c = 0; c < 3; ++c) mu += p[c] * m[c];
  // Mean trait value over the copies of allele 1 ("11" counts twice, "12"
  // once), and the same over the copies of allele 2.
  const double alpha1 = (p[0] * m[0] + (p[1] * m[1]) / 2.0) / (p[1] / 2.0 + p[0]);
  const double alpha2 = (p[2] * m[2] + (p[1] * m[1]) / 2.0) / (p[1] / 2.0 + p[2]);
  if (genotypes) {
    ageff_at(ageff, 1, 1) = (mu + m[0]) - 2.0 * alpha1;
    ageff_at(ageff, 2, 1) = ((mu + m[1]) - alpha1) - alpha2;
    ageff_at(ageff, 3, 1) = (mu + m[2]) - 2.0 * alpha2;
    MYORDER(3, ageff, agord);
  } else {
    ageff_at(ageff, 1, 1) = alpha1 - mu;
    ageff_at(ageff, 2, 1) = alpha2 - mu;
    MYORDER(2, ageff, agord);
  }
}

// Frequencies (column 2), written on every call: genotype frequencies for
// itest 3, otherwise the two allele frequencies. With no used individual at
// all the proportions would be 0 / 0; every frequency is then written as 0.
void write_frequencies(const double* p, int nused, bool genotypes, double* ageff) {
  if (nused == 0) {
    for (int r = 1; r <= 3; ++r) ageff_at(ageff, r, 2) = 0.0;
    return;
  }
  if (genotypes) {
    for (int r = 1; r <= 3; ++r) ageff_at(ageff, r, 2) = p[r - 1];
  } else {
    ageff_at(ageff, 1, 2) = p[1] / 2.0 + p[0];
    ageff_at(ageff, 2, 2) = 1.0 - ageff_at(ageff, 1, 2);
  }
}

}  // namespace

void one_effect_of_totals(const ClassTotals& tot, int itest, double* ageff, int* agord) {
  const int nused = tot.used();
  const double dnused = static_cast<double>(nused);
  double p[3] = {0.0, 0.0, 0.0};
  if (nused > 0)
    for (int c = 0; c < 3; ++c) p[c] = static_cast<double>(tot.n[c]) / dnused;
  const bool genotypes = (itest == 3);

  for (int k = 0; k < 6; ++k) ageff[k] = 0.0;
  if (tot.all_classes_filled()) {
    write_effects(tot, p, genotypes, ageff, agord);
  } else {
    agord[0] = agord[1] = agord[2] = 1;
  }
  write_frequencies(p, nused, genotypes, ageff);
}

namespace {

template <bool kSexFilter>
void one_effect_core(int nind, const GenotypeCode* geno, const double* pheno, int misscode, const int* sex, int sexcode,
                     int itest, double* ageff, int* agord) {
  one_effect_of_totals(count_single_locus_classes<kSexFilter>(nind, geno, pheno, misscode, sex, sexcode), itest, ageff,
                       agord);
}

}  // namespace

void ONE_EFFECT(int nind, const GenotypeCode* geno, const double* pheno, int itest, int misscode, double* ageff, int* agord) {
  one_effect_core<false>(nind, geno, pheno, misscode, nullptr, 0, itest, ageff, agord);
}

void ONE_EFFECT_SEX(int nind, const GenotypeCode* geno, const double* pheno, int misscode, const int* sex, int sexcode,
                    int itest, double* ageff, int* agord) {
  one_effect_core<true>(nind, geno, pheno, misscode, sex, sexcode, itest, ageff, agord);
}

}  // namespace zandik

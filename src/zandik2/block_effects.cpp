#include "zandik2/block_effects.hpp"

#include <array>
#include <cstddef>

#include "common/partition.hpp"
#include "common/ranking.hpp"
#include "zandik2/block_fit.hpp"

namespace zandik2 {
namespace {

// ageff(r, c), 1-based, of the 3 x 2 table stored column by column.
double& ageff_at(double* ageff, int r, int c) { return ageff[(r - 1) + (c - 1) * 3]; }

// Effects (column 1) and their ranks from the GLS class means m and the
// frequencies p: genotype effects m + mu - (the allele means of its two
// alleles), or allele effects alpha - mu.
void write_effects(const std::array<double, 3>& m, const std::array<double, 3>& p, bool genotypes, double* ageff,
                   int* agord) {
  const double mu = (p[0] * m[0] + p[1] * m[1]) + p[2] * m[2];
  const double alpha1 = (p[0] * m[0] + p[1] * m[1] / 2.0) / (p[0] + p[1] / 2.0);
  const double alpha2 = (p[2] * m[2] + p[1] * m[1] / 2.0) / (p[2] + p[1] / 2.0);
  if (genotypes) {
    ageff_at(ageff, 1, 1) = (m[0] + mu) - 2.0 * alpha1;
    ageff_at(ageff, 2, 1) = ((m[1] + mu) - alpha1) - alpha2;
    ageff_at(ageff, 3, 1) = (m[2] + mu) - 2.0 * alpha2;
    zandik::MYORDER(3, ageff, agord);
  } else {
    ageff_at(ageff, 1, 1) = alpha1 - mu;
    ageff_at(ageff, 2, 1) = alpha2 - mu;
    zandik::MYORDER(2, ageff, agord);
  }
}

// Number of values R of effect type t = itest - 1 (1 AA, 2 AD, 3 DA, 4 DD).
constexpr std::array<int, 4> kValueCount = {4, 6, 6, 9};

}  // namespace

void ONE_EFFECT_SEX(const WhitenedTrait& trait, const int* geno, int sexonly, int itest, double* ageff, int* agord) {
  const block_fit::ClassMeansFit fit = block_fit::fit_class_means(trait, geno, sexonly);
  const bool genotypes = (itest == 3);
  for (int k = 0; k < 6; ++k) ageff[k] = 0.0;
  if (fit.testable) {
    write_effects(fit.mean, fit.freq, genotypes, ageff, agord);
  } else {
    agord[0] = agord[1] = agord[2] = 1;
  }
  const std::array<double, 3>& p = fit.freq;
  if (genotypes) {
    for (int r = 1; r <= 3; ++r) ageff_at(ageff, r, 2) = p[static_cast<std::size_t>(r - 1)];
  } else {
    ageff_at(ageff, 1, 2) = p[0] + p[1] / 2.0;
    ageff_at(ageff, 2, 2) = 1.0 - ageff_at(ageff, 1, 2);
  }
}

void TWO_EFFECT_SEX(const WhitenedTrait& trait, const int* geno1, const int* geno2, int sexonly, int itest,
                    double* ageff2, int* agord2, double* agfrq2) {
  const bool known = itest >= 2 && itest <= 5;
  const block_fit::CellMeansFit fit =
      known ? block_fit::fit_cell_means(trait, geno1, geno2, sexonly) : block_fit::CellMeansFit{};
  if (!fit.testable) {
    for (int m = 0; m < 9; ++m) {
      agord2[m] = 1;
      ageff2[m] = 0.0;
    }
    return;
  }
  std::array<double, 4 * 9 * 9> valcoef{};
  std::array<double, 4 * 9> valfrq{};
  zandik::MYGE(fit.gfrq.data(), valcoef.data(), valfrq.data());
  // valfrq(t, m) at [(t - 1) + 4 (m - 1)]; valcoef(t, m, k) at [(t - 1) + 4 (m - 1) + 36 (k - 1)].
  const auto row = static_cast<std::size_t>(itest - 2);
  const int nval = kValueCount[row];
  for (std::size_t m = 0; m < 9; ++m) {
    agfrq2[m] = valfrq[row + 4 * m];
    ageff2[m] = 0.0;
  }
  for (std::size_t m = 0; m < static_cast<std::size_t>(nval); ++m) {
    double s = 0.0;
    for (std::size_t k = 0; k < 9; ++k) s += valcoef[row + 4 * m + 36 * k] * fit.mean[k];
    ageff2[m] = s;
  }
  zandik::MYORDER(nval, ageff2, agord2);
}

}  // namespace zandik2

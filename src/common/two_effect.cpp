#include <array>
#include <cstddef>

#include "common/effects.hpp"
#include "common/pair_cells.hpp"
#include "common/partition.hpp"
#include "common/ranking.hpp"

// Individual epistasis values of a kept pair: the effect vectors of one type
// from MYGE applied to the nine cell means, with the frequency of each value's
// class, ranked largest first.

namespace zandik {
namespace {

// Number of values R(t) of effect type t = itest - 1 (1 AA, 2 AD, 3 DA, 4 DD).
constexpr std::array<int, 4> kValueCount = {4, 6, 6, 9};

template <bool kSex>
void two_effect(int nind, const double* pheno, const GenotypeCode* geno1, const GenotypeCode* geno2, int misscode, const int* sex,
                int sexcode, int itest, double* ageff2, int* agord2, double* agfrq2) {
  pair_cells::CellSums c;
  const double missing = static_cast<double>(misscode);
  for (int i = 0; i < nind; ++i) {
    double y;
    const auto k = static_cast<std::size_t>(pair_cells::cell_of<kSex>(i, pheno, geno1, geno2, missing, sex, sexcode, y));
    if (k == pair_cells::kNoCell) continue;
    ++c.n[k];
    c.s[k] += y;
  }
  for (std::size_t k = 0; k < 9; ++k) c.nused += c.n[k];
  pair_cells::two_effect_of_cells(c, itest, ageff2, agord2, agfrq2);
}

}  // namespace

namespace pair_cells {

void two_effect_of_cells(const CellSums& c, int itest, double* ageff2, int* agord2, double* agfrq2) {
  // Not testable (an empty cell, or an itest that names no effect type):
  // agfrq2 keeps the caller's values.
  if (itest < 2 || itest > 5 || !pair_cells::all_cells_filled(c)) {
    for (int m = 0; m < 9; ++m) {
      agord2[m] = 1;
      ageff2[m] = 0.0;
    }
    return;
  }

  std::array<double, 9> gfrq;
  pair_cells::cell_frequencies(c, gfrq.data());
  std::array<double, 9> mean;
  for (std::size_t k = 0; k < 9; ++k) mean[k] = c.s[k] / static_cast<double>(c.n[k]);

  std::array<double, 4 * 9 * 9> valcoef{};
  std::array<double, 4 * 9> valfrq{};
  MYGE(gfrq.data(), valcoef.data(), valfrq.data());

  const int t = itest - 1;
  const int nval = kValueCount[static_cast<std::size_t>(t - 1)];
  // valfrq(t, m) at [(t - 1) + 4 (m - 1)]; valcoef(t, m, k) at [(t - 1) + 4 (m - 1) + 36 (k - 1)].
  for (int m = 0; m < 9; ++m) agfrq2[m] = valfrq[static_cast<std::size_t>((t - 1) + 4 * m)];
  for (int m = 0; m < 9; ++m) ageff2[m] = 0.0;
  for (int m = 0; m < nval; ++m) {
    double s = 0.0;
    for (std::size_t k = 0; k < 9; ++k) s += valcoef[static_cast<std::size_t>((t - 1) + 4 * m) + 36 * k] * mean[k];
    ageff2[m] = s;
  }
  MYORDER(nval, ageff2, agord2);
}

}  // namespace pair_cells

void TWO_EFFECT(int nind, const double* pheno, const GenotypeCode* geno1, const GenotypeCode* geno2, int misscode, int itest,
                double* ageff2, int* agord2, double* agfrq2) {
  two_effect<false>(nind, pheno, geno1, geno2, misscode, nullptr, 0, itest, ageff2, agord2, agfrq2);
}

void TWO_EFFECT_SEX(int nind, const double* pheno, const GenotypeCode* geno1, const GenotypeCode* geno2, int misscode, const int* sex,
                    int sexcode, int itest, double* ageff2, int* agord2, double* agfrq2) {
  two_effect<true>(nind, pheno, geno1, geno2, misscode, sex, sexcode, itest, ageff2, agord2, agfrq2);
}

}  // namespace zandik

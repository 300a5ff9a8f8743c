#include "common/two_locus.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <algorithm>

#include "common/conventions.hpp"
#include "common/distributions.hpp"
#include "common/ginv.hpp"
#include "common/pair_cells.hpp"
#include "common/partition.hpp"

// All entry points run one core: a first pass over the individuals (cell
// counts and sums, and for the interaction test Z'y of the additive model), the
// contrast coefficients from PARTITION, and a second pass for the error sums of
// squares. The scan and detail routines of the same individuals therefore give
// the same P_I and contrast p-values bit for bit, and so does the contrasts-only
// entry point for the contrasts.

namespace zandik {
namespace {

using pair_cells::CellSums;
using pair_cells::kNoCell;

struct PairInput {
  int nind;
  const double* pheno;
  const GenotypeCode* geno1;
  const GenotypeCode* geno2;
  int nfixdf;
  double missing;
  const int* sex;  // read only in the one-sex routines
  int sexcode;
};

// Row of the additive design for each cell: intercept, [geno1 = 1],
// [geno1 = 2], [geno2 = 1], [geno2 = 2]. Row kNoCell is all 0.
using DesignRows = std::array<std::array<double, 5>, 10>;
constexpr DesignRows make_design_rows() {
  DesignRows z{};
  for (int k = 0; k < 9; ++k) {
    const int g1 = k / 3, g2 = k % 3;
    auto& row = z[static_cast<std::size_t>(k)];
    row = {1.0, g1 == 1 ? 1.0 : 0.0, g1 == 2 ? 1.0 : 0.0, g2 == 1 ? 1.0 : 0.0, g2 == 2 ? 1.0 : 0.0};
  }
  return z;
}
constexpr DesignRows kDesign = make_design_rows();

using PairFit = TwoLocusFit;

// The rounding of a contrast's differences sum_k c_k (m_k - mbar), in units of
// sum_k |c_k| (|m_k - mbar| + |mbar|): the corrected means (a few u), the
// differences, the products and the sum. (PARTITION's rows sum to 0 only
// within their own error, which the differences leave out.)
constexpr double kContrastRounding = 64.0 * kUnitRoundoff;

// Cell of individual i and the trait value it contributes (0 when not used,
// so that the unused slot and the running sums see only zeros).
template <bool kSex>
inline int classify(const PairInput& in, int i, double& y) {
  return pair_cells::cell_of<kSex>(i, in.pheno, in.geno1, in.geno2, in.missing, in.sex, in.sexcode, y);
}

// Pass 1: counts and sums of the nine cells in individual order.
template <bool kSex>
void first_pass(const PairInput& in, PairFit& fit) {
  // Local accumulators, so that the running sums stay in registers.
  CellSums c;
  for (int i = 0; i < in.nind; ++i) {
    double y;
    const auto k = static_cast<std::size_t>(classify<kSex>(in, i, y));
    ++c.n[k];
    c.s[k] += y;
  }
  c.nused = 0;
  for (std::size_t k = 0; k < 9; ++k) c.nused += c.n[k];
  fit.cells = c;
}

// Pass 2: the squared deviations from the provisional cell means S_k / n_k
// over the used individuals in order, their sums per cell (the means'
// correction) and the sum of squares of the used trait values. The unused
// slot kNoCell sees only zeros.
template <bool kSex>
void second_pass(const PairInput& in, PairFit& fit, std::array<double, 10>& dev) {
  double sse = 0.0, sum_squares = 0.0;
  dev.fill(0.0);
  for (int i = 0; i < in.nind; ++i) {
    double y;
    const auto k = static_cast<std::size_t>(classify<kSex>(in, i, y));
    const double d = y - fit.mean[k];
    sse += d * d;
    dev[k] += d;
    sum_squares += y * y;
  }
  fit.sse_full = sse;
  fit.sum_squares = sum_squares;
}

// Additive model: Z'Z from the cell counts (its entries are counts, exact in
// any order), inverted by GINV; Z'y = sum_k z_k n_k m_k from the corrected
// cell means; coefficients b = (Z'Z)^- Z'y and the fitted value of each cell.
// The interaction sum of squares SSE_add - SSE_full is sum_k n_k (m_k -
// f_k)^2, formed directly (the same in exact arithmetic, since every
// individual's deviation from its fitted value is its deviation from its cell
// mean plus m_k - f_k, and the former sum to 0 within each cell).
void additive_fit(PairFit& fit) {
  std::array<double, 25> ztz{};  // 5 x 5, column by column
  for (std::size_t k = 0; k < 9; ++k) {
    const double nk = static_cast<double>(fit.cells.n[k]);
    for (std::size_t c = 0; c < 5; ++c)
      for (std::size_t r = c; r < 5; ++r) ztz[r + 5 * c] += nk * (kDesign[k][r] * kDesign[k][c]);
  }
  GINV(5, ztz.data());
  fit.zty = {};
  for (std::size_t k = 0; k < 9; ++k) {
    const double total = static_cast<double>(fit.cells.n[k]) * fit.mean[k];
    for (std::size_t u = 0; u < 5; ++u) fit.zty[u] += kDesign[k][u] * total;
  }
  std::array<double, 5> b{};
  for (std::size_t r = 0; r < 5; ++r) {
    double s = 0.0;
    for (std::size_t u = 0; u < 5; ++u) s += ztz[r + 5 * u] * fit.zty[u];
    b[r] = s;
  }
  double ssi = 0.0;
  for (std::size_t k = 0; k < 9; ++k) {
    double s = 0.0;
    for (std::size_t u = 0; u < 5; ++u) s += kDesign[k][u] * b[u];
    fit.fitted[k] = s;
    const double d = fit.mean[k] - s;
    ssi += static_cast<double>(fit.cells.n[k]) * (d * d);
  }
  fit.sse_add = fit.sse_full + ssi;
  fit.interaction_ss = ssi;
}

// The whole computation up to the statistics. Returns false (and computes
// nothing further) when a cell has no used individual.
template <bool kSex, bool kFit>
bool fit_pair(const PairInput& in, PairFit& fit) {
  first_pass<kSex>(in, fit);
  fit.testable = pair_cells::all_cells_filled(fit.cells);
  if (!fit.testable) return false;
  fit.df = error_df(fit.cells.nused, in.nfixdf, 9);
  std::array<double, 9> gfrq;
  pair_cells::cell_frequencies(fit.cells, gfrq.data());
  PARTITION(gfrq.data(), fit.concoef.data());
  for (std::size_t k = 0; k < 9; ++k) fit.mean[k] = fit.cells.s[k] / static_cast<double>(fit.cells.n[k]);
  std::array<double, 10> dev;
  second_pass<kSex>(in, fit, dev);
  // The cell means corrected by their mean deviation (a cell of equal values
  // gets exactly that value), and SSE about them.
  std::array<double, 9> count;
  for (std::size_t k = 0; k < 9; ++k) {
    count[k] = static_cast<double>(fit.cells.n[k]);
    fit.mean[k] += dev[k] / count[k];
  }
  fit.sse_full = corrected_sse(fit.sse_full, dev.data(), count.data(), 9);
  fit.mse = error_mean_square(fit.sse_full, fit.sum_squares, fit.cells.nused, fit.df);
  if constexpr (kFit) additive_fit(fit);
  return true;
}

// Contrast j (0 AA .. 3 DD): signed estimate and absolute t value.
void contrast_t(const PairFit& fit, std::size_t j, double& est, double& t) {
  double mbar = 0.0;
  for (std::size_t k = 0; k < 9; ++k) mbar += static_cast<double>(fit.cells.n[k]) * fit.mean[k];
  mbar /= static_cast<double>(fit.cells.nused);
  double e = 0.0;
  double centred = 0.0;
  double magnitude = 0.0;
  for (std::size_t k = 0; k < 9; ++k) {
    const double c = fit.concoef[j + 4 * k];
    e += c * fit.mean[k];
    centred += c * (fit.mean[k] - mbar);
    magnitude += std::fabs(c) * (std::fabs(fit.mean[k] - mbar) + std::fabs(mbar));
  }
  double w = 0.0;
  for (std::size_t k = 0; k < 9; ++k) {
    const double c = fit.concoef[j + 4 * k];
    w += (c * c) / static_cast<double>(fit.cells.n[k]);
  }
  est = e;
  t = contrast_t_value(e, w, fit.mse, centred, kContrastRounding * magnitude);
}

// Contrast j: signed estimate, absolute t value and its two-sided p-value.
double contrast_test(const PairFit& fit, std::size_t j, double& est, double& t) {
  contrast_t(fit, j, est, t);
  return t_test_two_sided(t, fit.df, fit.mse);
}

// P_I: the additive model against the nine-cell model, 4 numerator df.
// Without error variance (MSE 0) F is +infinity when the interaction sum of
// squares exceeds the rounding of the additive fit and 0 otherwise. That fit's
// Z'y sums nine terms n_k m_k, and its inverse of Z'Z (entries up to about
// 1 / min_k n_k) carries them into b, so each fitted value is within about
// 16 u (N / min_k n_k) max_k |m_k| of the exact one: the bound is N times its
// square. An interaction sum of squares that is not finite gives no F (P_I 1,
// the range rule of distributions.hpp).
double interaction_pvalue(const PairFit& fit) {
  double f;
  if (!std::isfinite(fit.interaction_ss)) {
    f = std::numeric_limits<double>::quiet_NaN();
  } else if (fit.mse == 0.0) {
    double largest = 0.0;
    int fewest = fit.cells.nused;
    for (std::size_t k = 0; k < 9; ++k) {
      largest = std::max(largest, std::fabs(fit.mean[k]));
      fewest = std::min(fewest, fit.cells.n[k]);
    }
    const double dn = static_cast<double>(fit.cells.nused);
    const double rounding = 16.0 * kUnitRoundoff * (dn / static_cast<double>(fewest)) * largest;
    f = fit.interaction_ss > dn * rounding * rounding ? std::numeric_limits<double>::infinity() : 0.0;
  } else {
    f = fit.interaction_ss / (4.0 * fit.mse);
  }
  return f_test_pvalue(f, 4.0, fit.df, fit.mse);
}

template <bool kSex>
void scan_routine(const PairInput& in, double* pval2) {
  PairFit fit;
  if (!fit_pair<kSex, true>(in, fit)) {
    for (int u = 0; u < 5; ++u) pval2[u] = kNotTestable;
    return;
  }
  for (std::size_t j = 0; j < 4; ++j) {
    double est, t;
    pval2[j + 1] = contrast_test(fit, j, est, t);
  }
  pval2[0] = interaction_pvalue(fit);
}

template <bool kSex>
void detail_routine(const PairInput& in, int itest, double* testres) {
  PairFit fit;
  // An itest outside 2 .. 5 names no contrast: answered like an untestable pair.
  if (itest < 2 || itest > 5 || !fit_pair<kSex, true>(in, fit)) {
    for (int u = 0; u < 4; ++u) testres[u] = kNotTestable;
    return;
  }
  double est, t;
  const double p = contrast_test(fit, static_cast<std::size_t>(itest - 2), est, t);
  testres[2] = est;
  testres[3] = t;
  testres[1] = p;
  testres[0] = interaction_pvalue(fit);
}

// The detail records and effects of the contrasts asked for, from one fit:
// the fit's first pass gives the cell counts and sums that the effects need.
void detail_effects_of(const PairFit& fit, const bool* wanted, PairDetailEffects* out) {
  const double p_interaction = fit.testable ? interaction_pvalue(fit) : kNotTestable;
  for (std::size_t j = 0; j < 4; ++j) {
    if (!wanted[j]) continue;
    PairDetailEffects& o = out[j];
    const int itest = static_cast<int>(j) + 2;
    pair_cells::two_effect_of_cells(fit.cells, itest, o.ageff2, o.agord2, o.agfrq2);
    if (!fit.testable) {
      for (double& v : o.testres) v = kNotTestable;
      continue;
    }
    double est, t;
    const double p = contrast_test(fit, j, est, t);
    o.testres[2] = est;
    o.testres[3] = t;
    o.testres[1] = p;
    o.testres[0] = p_interaction;
  }
}

template <bool kSex>
void contrasts_routine(const PairInput& in, double* pval2) {
  PairFit fit;
  if (!fit_pair<kSex, false>(in, fit)) {
    for (int u = 1; u < 5; ++u) pval2[u] = kNotTestable;
    return;
  }
  for (std::size_t j = 0; j < 4; ++j) {
    double est, t;
    pval2[j + 1] = contrast_test(fit, j, est, t);
  }
}

bool contrast_t_of(const PairFit& fit, ContrastT& out) {
  if (!fit.testable) return false;
  out.df = fit.df;
  out.mse = fit.mse;
  for (std::size_t j = 0; j < 4; ++j) {
    double est;
    contrast_t(fit, j, est, out.t[j]);
  }
  return true;
}

template <bool kSex>
bool contrast_t_routine(const PairInput& in, ContrastT& out) {
  PairFit fit;
  fit_pair<kSex, false>(in, fit);
  return contrast_t_of(fit, out);
}

PairInput make_input(int nind, const double* pheno, const GenotypeCode* geno1, const GenotypeCode* geno2, int nfixdf,
                     int misscode, const int* sex, int sexcode) {
  return {nind, pheno, geno1, geno2, nfixdf, static_cast<double>(misscode), sex, sexcode};
}

}  // namespace

void TWO_SNP_TEST(int nind, const double* pheno, const GenotypeCode* geno1, const GenotypeCode* geno2, int nfixdf,
                  int misscode, double* pval2) {
  scan_routine<false>(make_input(nind, pheno, geno1, geno2, nfixdf, misscode, nullptr, 0), pval2);
}

void TWO_SNP_TEST_SEX(int nind, const double* pheno, const GenotypeCode* geno1, const GenotypeCode* geno2, int nfixdf,
                      int misscode, const int* sex, int sexcode, double* pval2) {
  scan_routine<true>(make_input(nind, pheno, geno1, geno2, nfixdf, misscode, sex, sexcode), pval2);
}

void TWO_SNP_TEST1(int nind, const double* pheno, const GenotypeCode* geno1, const GenotypeCode* geno2, int nfixdf,
                   int misscode, int itest, double* testres) {
  detail_routine<false>(make_input(nind, pheno, geno1, geno2, nfixdf, misscode, nullptr, 0), itest, testres);
}

void TWO_SNP_TEST_SEX1(int nind, const double* pheno, const GenotypeCode* geno1, const GenotypeCode* geno2, int nfixdf,
                       int misscode, const int* sex, int sexcode, int itest, double* testres) {
  detail_routine<true>(make_input(nind, pheno, geno1, geno2, nfixdf, misscode, sex, sexcode), itest, testres);
}

void two_snp_detail_effects(int nind, const double* pheno, const GenotypeCode* geno1, const GenotypeCode* geno2,
                            int nfixdf, int misscode, const int* sex, int sexcode, const bool* wanted,
                            PairDetailEffects* out) {
  TwoLocusFit fit;
  two_snp_fit(nind, pheno, geno1, geno2, nfixdf, misscode, sex, sexcode, fit);
  detail_effects_of(fit, wanted, out);
}

void two_snp_scan_contrasts(int nind, const double* pheno, const GenotypeCode* geno1, const GenotypeCode* geno2,
                            int nfixdf, int misscode, const int* sex, int sexcode, double* pval2) {
  const PairInput in = make_input(nind, pheno, geno1, geno2, nfixdf, misscode, sex, sexcode);
  if (sex != nullptr)
    contrasts_routine<true>(in, pval2);
  else
    contrasts_routine<false>(in, pval2);
}

bool two_snp_contrast_t(int nind, const double* pheno, const GenotypeCode* geno1, const GenotypeCode* geno2, int nfixdf,
                        int misscode, const int* sex, int sexcode, ContrastT& out) {
  const PairInput in = make_input(nind, pheno, geno1, geno2, nfixdf, misscode, sex, sexcode);
  return sex != nullptr ? contrast_t_routine<true>(in, out) : contrast_t_routine<false>(in, out);
}

void two_snp_fit(int nind, const double* pheno, const GenotypeCode* geno1, const GenotypeCode* geno2, int nfixdf,
                 int misscode, const int* sex, int sexcode, TwoLocusFit& fit) {
  const PairInput in = make_input(nind, pheno, geno1, geno2, nfixdf, misscode, sex, sexcode);
  if (sex != nullptr)
    fit_pair<true, true>(in, fit);
  else
    fit_pair<false, true>(in, fit);
}

bool two_snp_contrast_t_of(const TwoLocusFit& fit, ContrastT& out) { return contrast_t_of(fit, out); }

void two_snp_detail_effects_of(const TwoLocusFit& fit, const bool* wanted, PairDetailEffects* out) {
  detail_effects_of(fit, wanted, out);
}

}  // namespace zandik

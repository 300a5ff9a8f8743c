#include "zandik2/block_tests.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

#include "common/conventions.hpp"
#include "common/distributions.hpp"
#include "common/partition.hpp"
#include "zandik2/block_fit.hpp"

namespace zandik2 {
namespace {

using block_fit::kCells;
using block_fit::kPairPatterns;
using block_fit::kReducedRow;

// k' A k for a symmetric n x n matrix A column by column.
template <std::size_t N>
double quadratic_form(const std::array<double, N * N>& a, const std::array<double, N>& k) {
  double s = 0.0;
  for (std::size_t j = 0; j < N; ++j) {
    double col = 0.0;
    for (std::size_t i = 0; i < N; ++i) col += a[i + N * j] * k[i];
    s += col * k[j];
  }
  return s;
}

// The rounding of the block-whitened fits, in units of the magnitudes that
// they combine: every coefficient comes from sums over the nkept kept records
// (an ordered sum rounds by at most nkept u of the sum of its terms'
// magnitudes) and a small generalized inverse, then a few products and sums:
// (64 + 4 nkept) u.
double fit_rounding(int nkept) { return (64.0 + 4.0 * static_cast<double>(nkept)) * zandik::kUnitRoundoff; }

// The error mean square of a fit with residual sum of squares sse over the
// kept records: 0 when sse is rounding noise, at most (fit_rounding x the
// root of the whitened values' sum of squares syy)^2, never above the
// ceiling kResidualNoise x syy.
double block_mean_square(double sse, const WhitenedTrait::Selection& sel, int df) {
  const double r = fit_rounding(sel.nkept);
  return zandik::error_mean_square_above(sse, zandik::residual_noise_threshold(r * r * sel.syy, sel.syy), df);
}

// The additive two-locus model fitted on the pattern normal equations:
// Zs'Zs = E' G E and Zs'ys = E' r with E the reduced rows of the patterns;
// returns the unwhitened fitted value of each pattern.
std::array<double, kPairPatterns> additive_fit(const block_fit::NormalEquations<kPairPatterns>& ne, double varres) {
  // G E is formed first and used for every row of E' (G E), so the records are not walked again
  // for the additive model.
  std::array<std::array<double, 5>, kPairPatterns> ge{};  // G E, 14 x 5
  for (std::size_t q = 0; q < kPairPatterns; ++q)
    for (std::size_t u = 0; u < kPairPatterns; ++u)
      for (std::size_t b = 0; b < 5; ++b) ge[q][b] += ne.g[q + kPairPatterns * u] * kReducedRow[u][b];
  std::array<double, 25> ztz{};  // 5 x 5, column by column
  std::array<double, 5> zty{};
  for (std::size_t q = 0; q < kPairPatterns; ++q) {
    for (std::size_t a = 0; a < 5; ++a) {
      const double z = kReducedRow[q][a];
      zty[a] += z * ne.rhs[q];
      for (std::size_t b = 0; b < 5; ++b) ztz[a + 5 * b] += z * ge[q][b];
    }
  }
  // The inverse replaces ztz in place; the product below therefore reads the generalized inverse,
  // not the normal matrix.
  block_fit::whitened_ginv(5, ztz.data(), varres);
  std::array<double, 5> b5{};
  for (std::size_t a = 0; a < 5; ++a)
    for (std::size_t b = 0; b < 5; ++b) b5[a] += ztz[a + 5 * b] * zty[b];
  std::array<double, kPairPatterns> fitted{};
  for (std::size_t q = 0; q < kPairPatterns; ++q)
    for (std::size_t a = 0; a < 5; ++a) fitted[q] += kReducedRow[q][a] * b5[a];
  return fitted;
}

}  // namespace

OneSnpTestDetail one_snp_test_detail(const WhitenedTrait& trait, const zandik::GenotypeCode* geno, int nfixdf, int sexonly) {
  OneSnpTestDetail r;
  const block_fit::ClassMeansFit fit = block_fit::fit_class_means(trait, geno, sexonly);
  r.nused = fit.nused;
  if (!fit.testable) return r;
  r.testable = true;
  r.mean = fit.mean;
  const std::array<double, 3>& b = fit.mean;
  r.df = zandik::error_df(fit.nused, nfixdf, 2);
  r.sse = block_fit::one_snp_residual_ss(trait, geno, sexonly, {b[0], b[1], b[2], 0.0});
  const WhitenedTrait::Selection& sel = trait.selection(sexonly);
  r.mse = block_mean_square(r.sse, sel, r.df);

  // Regression sum of the class means minus that of the common GLS mean b0.
  // Without error variance F is +infinity when that difference exceeds the
  // rounding of its two terms. A difference that is not finite gives no F.
  const double b0 = sel.szy / sel.szz;
  const double full = (b[0] * fit.rhs[0] + b[1] * fit.rhs[1]) + b[2] * fit.rhs[2];
  r.ssg = full - b0 * sel.szy;
  if (!std::isfinite(r.ssg)) {
    r.f = std::numeric_limits<double>::quiet_NaN();
  } else if (r.mse == 0.0) {
    const double rounding = fit_rounding(sel.nkept) * (std::fabs(full) + std::fabs(b0 * sel.szy));
    r.f = r.ssg > rounding ? std::numeric_limits<double>::infinity() : 0.0;
  } else {
    r.f = r.ssg / (2.0 * r.mse);
  }
  r.pm = zandik::f_test_pvalue(r.f, 2.0, r.df, r.mse);

  // Row a gives alpha_1 - alpha_2, the allele-weighted means of allele 1 and
  // allele 2; row d gives m2 - (m1 + m3) / 2. Each row sums to 0.
  const std::array<double, 3>& p = fit.freq;
  const double bbar = (p[0] * b[0] + p[1] * b[1]) + p[2] * b[2];
  const std::array<std::array<double, 3>, 2> k = {{
      {p[0] / (p[0] + p[1] / 2.0), p[1] / (2.0 * p[0] + p[1]) - p[1] / (2.0 * p[2] + p[1]),
       -p[2] / (p[2] + p[1] / 2.0)},
      {-0.5, 1.0, -0.5},
  }};
  for (std::size_t i = 0; i < 2; ++i) {
    r.estimate[i] = (k[i][0] * b[0] + k[i][1] * b[1]) + k[i][2] * b[2];
    double centred = 0.0;
    double magnitude = 0.0;
    for (std::size_t c = 0; c < 3; ++c) {
      centred += k[i][c] * (b[c] - bbar);
      magnitude += std::fabs(k[i][c]) * (std::fabs(b[c] - bbar) + std::fabs(bbar));
    }
    r.tvalue[i] = zandik::contrast_t_value(r.estimate[i], quadratic_form<3>(fit.inverse, k[i]), r.mse, centred,
                                           fit_rounding(sel.nkept) * magnitude);
    r.pvalue[i] = zandik::t_test_two_sided(r.tvalue[i], r.df, r.mse);
  }
  return r;
}

void ONE_SNP_TEST_SEX(const WhitenedTrait& trait, const zandik::GenotypeCode* geno, int nfixdf, int sexonly, int& nused,
                      double* snpres) {
  const OneSnpTestDetail r = one_snp_test_detail(trait, geno, nfixdf, sexonly);
  nused = r.nused;
  if (!r.testable) {
    for (int s = 0; s < 7; ++s) snpres[s] = zandik::kNotTestable;
    return;
  }
  snpres[0] = r.pm;
  snpres[1] = r.pvalue[0];
  snpres[2] = r.pvalue[1];
  snpres[3] = r.estimate[0];
  snpres[4] = r.estimate[1];
  snpres[5] = r.tvalue[0];
  snpres[6] = r.tvalue[1];
}

bool TwoSnpTestSteps::fit(const WhitenedTrait& trait, const zandik::GenotypeCode* geno1, const zandik::GenotypeCode* geno2,
                          int nfixdf, int sexonly, bool interaction_too) {
  trait_ = &trait;
  geno1_ = geno1;
  geno2_ = geno2;
  sexonly_ = sexonly;
  fit_ = block_fit::fit_cell_means(trait, geno1, geno2, sexonly);
  if (!fit_.testable) return false;
  df_ = zandik::error_df(fit_.nused, nfixdf, 9);
  std::array<double, kPairPatterns> full{};
  for (std::size_t q = 0; q < kCells; ++q) full[q] = fit_.mean[q];
  have_reduced_ = interaction_too;
  if (interaction_too) {
    const std::array<double, 2> sse =
        block_fit::pair_residual_ss(trait, geno1, geno2, sexonly, full, additive_fit(fit_.ne, trait.varres()));
    sse_full_ = sse[0];
    sse_reduced_ = sse[1];
  } else {
    sse_full_ = block_fit::pair_residual_ss(trait, geno1, geno2, sexonly, full);
  }
  const WhitenedTrait::Selection& sel = trait.selection(sexonly);
  mse_ = block_mean_square(sse_full_, sel, df_);
  syy_ = sel.syy;
  nkept_ = sel.nkept;

  std::array<double, 36> concoef{};  // 4 x 9, column by column
  zandik::PARTITION(fit_.gfrq.data(), concoef.data());
  // The frequency-weighted mean of the cell means (gfrq column by column, first index geno1).
  double mbar = 0.0;
  for (std::size_t a = 0; a < 3; ++a)
    for (std::size_t b = 0; b < 3; ++b) mbar += fit_.gfrq[a + 3 * b] * fit_.mean[3 * a + b];
  for (std::size_t i = 0; i < 4; ++i) {
    std::array<double, kCells> c{};
    double est = 0.0;
    double centred = 0.0;
    double magnitude = 0.0;
    for (std::size_t k = 0; k < kCells; ++k) {
      c[k] = concoef[i + 4 * k];
      est += c[k] * fit_.mean[k];
      centred += c[k] * (fit_.mean[k] - mbar);
      magnitude += std::fabs(c[k]) * (std::fabs(fit_.mean[k] - mbar) + std::fabs(mbar));
    }
    estimate_[i] = est;
    raw_t_[i] = zandik::contrast_t_value(est, quadratic_form<kCells>(fit_.inverse, c), mse_, centred,
                                         fit_rounding(sel.nkept) * magnitude);
  }
  return true;
}

double TwoSnpTestSteps::contrast_pvalue(int i, double& t) const {
  // Works on a copy, since the tail routine may set t to 0; raw_t_ stays as fitted and a repeated
  // call gives the same answer.
  t = raw_t(i);
  return zandik::t_test_two_sided(t, df_, mse_);
}

void TwoSnpTestSteps::interaction(double& sse_reduced, double& f, double& pi) {
  if (!have_reduced_) {
    sse_reduced_ = block_fit::pair_residual_ss(*trait_, geno1_, geno2_, sexonly_, additive_fit(fit_.ne, trait_->varres()));
    have_reduced_ = true;
  }
  sse_reduced = sse_reduced_;
  if (!std::isfinite(sse_reduced - sse_full_)) {
    f = std::numeric_limits<double>::quiet_NaN();  // no F (the range rule)
  } else if (mse_ == 0.0) {
    // Without error variance: F +infinity when the additive model leaves more
    // than the rounding of the two fits (each at most fit_rounding^2 syy).
    const double r = fit_rounding(nkept_);
    f = sse_reduced - sse_full_ > 2.0 * r * r * syy_ ? std::numeric_limits<double>::infinity() : 0.0;
  } else {
    f = (sse_reduced - sse_full_) / (4.0 * mse_);
  }
  pi = zandik::f_test_pvalue(f, 4.0, df_, mse_);
}

TwoSnpTestDetail two_snp_test_detail(const WhitenedTrait& trait, const zandik::GenotypeCode* geno1, const zandik::GenotypeCode* geno2, int nfixdf,
                                     int sexonly) {
  TwoSnpTestDetail r;
  TwoSnpTestSteps steps;
  r.testable = steps.fit(trait, geno1, geno2, nfixdf, sexonly, true);
  r.nused = steps.nused();
  if (!r.testable) return r;
  r.df = steps.df();
  r.mean = steps.mean();
  r.sse_full = steps.sse_full();
  r.mse = steps.mse();
  for (int i = 0; i < 4; ++i) {
    const auto k = static_cast<std::size_t>(i);
    r.estimate[k] = steps.estimate(i);
    r.pvalue[k] = steps.contrast_pvalue(i, r.tvalue[k]);
  }
  steps.interaction(r.sse_reduced, r.f, r.pi);
  return r;
}

void TWO_SNP_TEST_SEX(const WhitenedTrait& trait, const zandik::GenotypeCode* geno1, const zandik::GenotypeCode* geno2, int nfixdf, int sexonly,
                      double* pval2, double* pairest) {
  const TwoSnpTestDetail r = two_snp_test_detail(trait, geno1, geno2, nfixdf, sexonly);
  if (!r.testable) {
    for (int s = 0; s < 5; ++s) pval2[s] = zandik::kNotTestable;
    for (int s = 0; s < 8; ++s) pairest[s] = zandik::kNotTestable;
    return;
  }
  pval2[0] = r.pi;
  for (std::size_t i = 0; i < 4; ++i) {
    // P_I holds slot 0, so the contrasts shift by one: DD (i = 3) goes to pval2[4], pairest[3] and
    // pairest[7].
    pval2[i + 1] = r.pvalue[i];
    pairest[i] = r.estimate[i];
    pairest[i + 4] = r.tvalue[i];
  }
}

}  // namespace zandik2

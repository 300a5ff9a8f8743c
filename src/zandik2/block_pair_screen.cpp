#include "zandik2/block_pair_screen.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <limits>

#include "common/distributions.hpp"
#include "common/ginv.hpp"
#include "common/partition.hpp"

// Why the screen never drops a pair that the exact scan keeps.
//
// The test. Take a screenable trait and a testable pair (all nine cells
// filled, df = nused - nfixdf - 9 > 0). Every block holds one record, so every
// present record has the same whitening d and no later record: its whitened
// cell row is d e(k) for its cell k, a record with a missing genotype has an
// all-zero cell row, and the one-sex selection keeps rows that carry nothing of
// any other record. With n_k the kept records of cell k, S_k the sum of their
// trait values y, m_k = S_k / n_k, N = nused and c the contrast coefficients
// (PARTITION of n_k / N, the same numbers here and in the test), the test's
// quantities in exact arithmetic are
//   G = d^2 diag(n), b_k = m_k / d, est = sum_k c_k m_k / d,
//   SSE2 = sum over cell records (y - m_k)^2 + sum over kept records with a
//          missing genotype of y^2 >= SSE1 (the first sum alone),
//   var = (SSE2 / df) c' G^-1 c = (SSE2 / df) w / d^2, w = sum_k c_k^2 / n_k,
// so t = |sum_k c_k m_k| sqrt(df) / sqrt(SSE2 w) <= |E| sqrt(df) / sqrt(SSE1 w),
// E = sum_k c_k m_k: d cancels, and the records with a missing genotype only
// lower t (the reduced fit, which they enter, plays no part in a contrast).
//
// The sums. The library's screen gives, in units z = (y - mu) / scale with
// |y| <= (1 + |nu|) scale for every used record, estimates x_k of the cell
// sums of z and of the sum of squares over the cell records with proven error
// bounds (PairSums): x_k is the exact integer sum of the quantized values q
// times 2^-15, and err_k = n_k delta bounds its distance to the sum of the
// exact z, delta being at or above every |z - q 2^-15| (quantization and the
// rounding of z together); the sum of squares is of the rounded z, its error
// bound covering that rounding and the summation. Then E / scale = sum_k c_k
// x_k / n_k + nu sum_k c_k up to sum_k |c_k| err_k / n_k, and SSE1 / scale^2
// = sum z^2 - sum_k X_k^2 / n_k from below as in the library's screen; every
// step of the bound is widened by more than its own rounding.
//
// zandik2's rounding (u = 2^-53, gamma_n = n u / (1 - n u), Y = max |y|):
// the right-hand side d S_k is a sum of n_k products (error gamma_{n_k} d
// sum |y|); the diagonal of G is a sum of n_k equal terms d^2 (relative
// gamma_{n_k}); GINV of that diagonal matrix, scaled by varres and back, leaves
// the off-diagonal entries zero and gives 1 / G_kk to within 8 roundings, so
// that b_k = m_k (1 + theta) / d + (error of S_k) / (d n_k) and
//   |d est_computed - E| <= 2.01 gamma_{N+18} Y sum_k |c_k|,
//   computed fitted value d b_k = m_k + eta_k, |eta_k| <= 2.01 gamma_{N+10} Y.
// The computed SSE2 sums, over the K kept records, squares of residuals
// y - m_k - eta_k (each rounded): by the triangle inequality in the norm over
// the cell records, sqrt(SSE2_computed) >= (1 - gamma_{K+3}) (sqrt(SSE1) - H),
// H = 2.01 gamma_{N+10} Y sqrt(N), whatever the records with a missing genotype
// add. The quadratic form c' A9 c is w / d^2 within gamma_{N+18}, and the
// variance, square root and quotient add three roundings. Altogether
//   t_computed <= (|E| + dE) sqrt(df) / ((sqrt(SSE1) - H) sqrt(w)) (1 + rho),
// dE = 2.01 gamma_{N+18} Y sum |c_k|, rho <= (K + N + 32) u: the bound below
// uses (4 nind + 128) u. Where H is not below half of sqrt(SSE1) from below
// (near-perfect fits, a trait mean far above the spread of the values, values
// that cancel) no bound is given and the pair is tested exactly; so is a pair
// whose bound is not a finite number.
//
// The noise rule: zandik2's test takes its mean square as 0 (and its t from
// its noise rule, not from the quotient above) when SSE2 is at most its noise
// threshold, at most kResidualNoise times the selection's sum of y^2 (at most
// scale^2 raw_squares, ScreenTrait::raw_squares). A bound is given only where
// the computed SSE2's lower bound, denom^2 (1 - rho), is above twice that.
//
// The range. one_record_screenable takes d in 2^-200 .. 2^200 and max |y| =
// Y below 2^300 and (unless all are 0) Y, d Y and Y / d at least 2^-300; the
// library's ScreenTrait serves the trait only when every value is 0 or of a
// magnitude in 2^-300 .. 2^300 (it gives no bound otherwise). Then:
//  - every product d y, every b_k = m_k / d and every entry 1 / (d^2 n_k) of
//    the inverse is normal, and the sums of squares stay below 2^631;
//  - a variance mse w / d^2 may overflow (Y / d up to 2^500), which gives t =
//    0: below any bound. The screen gives upper bounds only, and the scan
//    offers only the exact routine's own p-values to its shared bound
//    (pair_scan.cpp), so a t that is too small never lowers that bound;
//  - a bounded pair has SSE2 above 2e-20 times the selection's sum of y^2,
//    so at least 2^-65 Y^2 (at least 2^-665), its mean square at least 2^-96
//    Y^2, w at least 2^-95 (partition_bounds.cpp point 4) and its variances
//    mse w / d^2 at least 2^-191 (Y / d)^2 >= 2^-791: every quantity that a
//    relative allowance above refers to is normal, and what still underflows
//    (squares of residuals near 0, products with cell means near 0) errs by
//    at most 2^-1075 a step, far below those allowances.
// Beyond these limits the test's sums overflow or underflow (variances or
// sums of squares of infinity or 0, t 0 or a t of its rounding) while the
// screen's scale-free copy looks ordinary: such traits are tested exactly.
//
// The GINV pivots: a filled cell's scaled pivot is at least varres fl(d^2), so
// one_record_screenable's check keeps every pivot of every testable pair: the
// inverse is the diagonal one above, never a generalized inverse that drops a
// cell.
//
// The decision: AdmissionCut's cut(df, plast) lies below every t whose
// computed two-sided p-value is at most plast, so a pair whose four bounds lie
// below the cut has four p-values above plast; with plast at or above the last
// p-value of the sequential scan's final table (the scan's shared bound), none
// of them could be kept. Pairs with an empty cell or without error degrees of
// freedom are tested exactly whenever their fixed p-values (0.999, 1) can
// enter.

namespace zandik2 {
namespace {

constexpr double kUnit = 0x1p-53;  // unit roundoff of double
constexpr double kInf = std::numeric_limits<double>::infinity();

// An integer code whose double no present trait value equals, so that the
// library's screen (which takes a trait with its missing-value code) uses
// exactly the present records.
int absent_code(const WhitenedTrait& trait) {
  std::vector<int> taken;
  for (int k = 0; k < trait.npresent(); ++k) {
    const double y = trait.records()[k].y;
    if (y >= static_cast<double>(INT_MIN) && y <= static_cast<double>(INT_MAX) && y == std::floor(y))
      taken.push_back(static_cast<int>(y));
  }
  std::sort(taken.begin(), taken.end());
  int code = INT_MIN;
  for (const int v : taken) {
    if (v > code) break;
    if (v == code) ++code;  // fewer present values than ints: never wraps
  }
  return code;
}

}  // namespace

bool one_record_screenable(const WhitenedTrait& trait) {
  for (const WhitenedTrait::Span& sp : trait.selection(0).spans)
    if (!sp.singles) return false;
  if (trait.npresent() == 0) return true;
  const double d = trait.records()[0].d;
  double ymax = 0.0;
  for (int k = 0; k < trait.npresent(); ++k) {
    if (trait.records()[k].d != d) return false;
    ymax = std::max(ymax, std::fabs(trait.records()[k].y));
  }
  // d and the values well inside the range of doubles ("The range" above): no
  // product of the test overflows but to a variance of infinity (t 0), and what
  // underflows is far below the rounding that the bound allows for.
  if (!(d >= 0x1p-200 && d <= 0x1p200 && ymax <= 0x1p300)) return false;
  if (ymax > 0.0 && !(ymax >= 0x1p-300 && d * ymax >= 0x1p-300 && ymax >= 0x1p-300 * d)) return false;
  // The scale of block_fit::whitened_ginv; a filled cell's diagonal is a sum of
  // terms d d, at least d d.
  const double varres = trait.varres();
  const double scale = (varres > 0.0 && std::isfinite(varres)) ? varres : 1.0;
  return (d * d) * scale >= zandik::kGinvTolerance;
}

zandik::ScreenTrait one_record_screen_trait(const zandik::GenotypePlanes& planes, const WhitenedTrait& trait, int sexonly,
                                            const zandik::RangeRunner& runner) {
  const auto nind = static_cast<std::size_t>(planes.nind());
  const int code = absent_code(trait);
  std::vector<double> pheno(nind, static_cast<double>(code));
  std::vector<int> kept(nind, 0);
  for (int k = 0; k < trait.npresent(); ++k) {
    const WhitenedTrait::Record& r = trait.records()[k];
    pheno[static_cast<std::size_t>(r.idx)] = r.y;
    kept[static_cast<std::size_t>(r.idx)] = r.kept;
  }
  return zandik::ScreenTrait(planes, pheno.data(), code, sexonly == 1 ? kept.data() : nullptr, 1, runner);
}

void one_record_t_bounds(const zandik::PairSums& sums, double nu, double raw_squares, const double* concoef, int df,
                         int nind, std::array<double, 4>& tmax) {
  tmax.fill(kInf);
  if (!(df > 0)) return;
  const double n_used = sums.nused;
  // The within-cell sum of squares of the cell records from below.
  double u_hi = 0.0;
  std::array<double, 9> mean{}, mean_err{}, inv_n{};
  for (std::size_t k = 0; k < 9; ++k) {
    inv_n[k] = 1.0 / sums.n[k];
    const double hi = std::fabs(sums.x[k]) + sums.err[k];
    u_hi += hi * hi * inv_n[k];
    mean[k] = sums.x[k] * inv_n[k];
    mean_err[k] = sums.err[k] * inv_n[k];
  }
  u_hi *= 1.0 + 64.0 * kUnit;
  const double sse_lo = ((sums.squares - sums.squares_err) - u_hi) - 8.0 * kUnit * (std::fabs(sums.squares) + u_hi);
  if (!(sse_lo > 0.0)) return;
  const double root_lo = std::sqrt(sse_lo) * (1.0 - 4.0 * kUnit);
  // zandik2's rounding in units of z: Y / scale <= ymax.
  const double ymax = (1.0 + std::fabs(nu)) * (1.0 + 8.0 * kUnit);
  const double fit_err = 2.02 * (n_used + 32.0) * kUnit * ymax;
  const double h = fit_err * std::sqrt(n_used) * (1.0 + 4.0 * kUnit);
  if (!(h < 0.5 * root_lo)) return;
  const double denom = (root_lo - h) * (1.0 - 4.0 * kUnit);
  const double widen = (1.0 + (4.0 * nind + 128.0) * kUnit) * std::sqrt(static_cast<double>(df)) * (1.0 + 4.0 * kUnit);
  // The computed SSE2 is at least denom^2 (1 - rho); it must lie clearly above
  // the noise threshold, at most kResidualNoise times the selection's sum of
  // squares (at most raw_squares), or the test's mean square is not SSE2 / df.
  if (!(denom * denom * (1.0 - (4.0 * nind + 128.0) * kUnit) > 2.0 * zandik::kResidualNoise * raw_squares)) return;
  // The four contrasts side by side (their coefficients of a cell are
  // contiguous), each summing over the cells in order.
  double e[4] = {}, s[4] = {}, mag[4] = {}, cabs[4] = {}, dev[4] = {}, w[4] = {};
  for (std::size_t k = 0; k < 9; ++k) {
    const double* c = concoef + 4 * k;
    for (std::size_t j = 0; j < 4; ++j) {
      const double acj = std::fabs(c[j]);
      e[j] += c[j] * mean[k];
      s[j] += c[j];
      mag[j] += acj * std::fabs(mean[k]);
      cabs[j] += acj;
      dev[j] += acj * mean_err[k];
      w[j] += c[j] * c[j] * inv_n[k];
    }
  }
  for (std::size_t j = 0; j < 4; ++j) {
    // |E| / scale from above, plus zandik2's error of its estimate.
    const double num = std::fabs(e[j] + nu * s[j]) + dev[j] * (1.0 + 32.0 * kUnit) +
                       32.0 * kUnit * (mag[j] + std::fabs(nu) * cabs[j]) + fit_err * cabs[j] * (1.0 + 32.0 * kUnit);
    const double w_lo = w[j] * (1.0 - 32.0 * kUnit);
    if (!(w_lo > 0.0)) continue;
    const double t = num / (denom * std::sqrt(w_lo)) * widen;
    if (t == t) tmax[j] = t;
  }
}

void OneRecordRowScreen::run(zandik::ScreenPath path, const zandik::GenotypePlanes& planes,
                             const zandik::ScreenTrait& trait, int s1, int first, int last, int nfixdf,
                             bool same_used) {
  const auto npair = static_cast<std::size_t>(last - first);
  row_.build(path, planes, trait, s1);
  counts6_.resize(6 * npair);
  sums6_.resize(6 * npair);
  zandik::row_kernel(path, planes, row_, first, last, counts6_.data(), sums6_.data());
  sums_.resize(npair);
  for (std::size_t p = 0; p < npair; ++p)
    zandik::pair_sums(planes, trait, row_, first + static_cast<int>(p), counts6_.data() + 6 * p,
                      sums6_.data() + 6 * p, sums_[p]);
  if (!same_used) {
    // Status and df from the counts (zandik2's rule), and the coefficients of
    // PARTITION of zandik2's frequencies n(a, b) / nused for the testable pairs.
    status_.resize(npair);
    df_.resize(npair);
    concoef_.resize(36 * npair);
    bounded_.clear();
    for (std::size_t p = 0; p < npair; ++p) {
      const zandik::PairSums& ps = sums_[p];
      bool filled = true;
      for (const int n : ps.n) filled = filled && n > 0;
      df_[p] = zandik::error_df(ps.nused, nfixdf, 9);
      status_[p] = !filled ? Status::kEmptyCell : (df_[p] <= 0 ? Status::kNoErrorDf : Status::kBounded);
      if (status_[p] == Status::kBounded) bounded_.push_back(p);
    }
    zandik::partition_pairs(sums_, bounded_, concoef_.data());
  }
  tmax_.resize(npair);
  for (const std::size_t p : bounded_) {
    if (!trait.screened()) {
      tmax_[p].fill(kInf);
      continue;
    }
    one_record_t_bounds(sums_[p], trait.nu(), trait.raw_squares(), concoef_.data() + 36 * p, df_[p], planes.nind(),
                        tmax_[p]);
  }
}

}  // namespace zandik2

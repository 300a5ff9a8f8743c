#include "common/pair_screen.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <span>

#include "common/distributions.hpp"
#include "common/instruction_level.hpp"
#include "common/lanes.hpp"
#include "common/pair_cells.hpp"
#include "common/partition.hpp"
#include "common/partition_bounds.hpp"

// Why the screen never drops a result that the exact scan keeps, and why what
// it offers to the scan's shared admission bound is never below the exact
// p-value. u = 2^-53; N = nused of a pair (at most nind < 2^31).
//
// The trait (ScreenTrait). Over the used individuals: mu their computed mean
// (any value would serve), scale the power of two just above max |y - mu|, z =
// fl(y - mu) / scale with |z| < 1, within u |z| of z* = (y - mu) / scale (one
// rounding; the division by a power of two is exact), and q = z 2^15 rounded
// to a 16-bit integer. delta bounds |z* - q 2^-15| for every used individual:
// z 2^15 and its distance to q are exact, 2u covers z - z*. Then y = scale
// (z* + nu) exactly, nu = mu / scale (exact, see the range).
//
// The sums (pair_sums, the kernels). Per pair, the counts n_k of the nine
// cells and the sums X_k of q over them are exact integers: popcounts of the
// bit planes, 16-bit values summed exactly in 32-bit lanes over chunks of at
// most 2^15 individuals and then in 64 bits, and the cells (a, 2) by integer
// differences with the class totals of the first SNP and the shares of the
// second SNP's missing (fields of 21 bits, 32 values below 2^16 at most). x_k =
// X_k 2^-15 is exact (|X_k| < 2^46) and within err_k = n_k delta of the sum of
// z* over the cell. The sum of z^2 over the pair's individuals is a difference
// of two double sums; squares_err bounds its distance to the sum of z*^2
// (pair_sums gives the terms).
//
// The exact t. Take one testable pair (all nine cells filled, df > 0) and one
// contrast with coefficients c_k, the numbers that the routine gets from
// PARTITION for the same frequencies. (The screen mostly holds rows d_k in
// closed form within E = sum_k |c_k - d_k| of them, kClosedRowError; then
// |c.m| <= |d.m| + E max_k |m_k| and sqrt(sum_k c_k^2 / n_k) >= sqrt(sum_k d_k^2
// / n_k) - E, as n_k >= 1, and the bounds are taken with those widenings.) With
// m_k the exact cell means, SSE the exact sum of squares within the cells and
// w = sum_k c_k^2 / n_k,
//   t = |c.m| / sqrt(w SSE / df),
//   c.m = scale (sum_k c_k X*_k / n_k + nu sum_k c_k), X*_k the cell sums of z*,
//   |c.m| / scale <= |sum_k c_k x_k / n_k + nu sum_k c_k| + sum_k |c_k| err_k / n_k,
//   SSE / scale^2 = sum z*^2 - sum_k X*_k^2 / n_k >= Q_lo - sum_k (|x_k| + err_k)^2 / n_k,
// so t does not depend on scale and the sums bound it from above (below: from
// the same sums the other way round). Every step that the screen computes is
// widened by more than its own rounding, next to the step in the code.
//
// The routine's rounding. The routine computes in y itself: its cell means
// carry the rounding of ordered sums (within (n_k + 1) u of sum |y| / n_k),
// its SSE about those means is at least the exact one (the exact means
// minimise it) and at most the exact one plus ((N + 1) u)^2 sum y^2, each
// computed within (N + 3) u; its estimate sum_k c_k m_k is then within (N +
// 10) u sqrt(w sum y^2) of the exact one (Cauchy-Schwarz), and its variance,
// square root and quotient add a few roundings. The bounds therefore widen the
// mean square by a relative (4N + 64) u, t by 64 u, and add an absolute 4 (N +
// 16) u sqrt(sum y^2 / MSE) for the estimate (sum y^2 / MSE is scale-free:
// qraw_hi / mse_lo in units of z). These relative bounds hold only where no
// sum overflows and no underflow of a square or product is large next to
// them: the range, below.
//
// The noise rule. The routine takes its mean square as 0 (t 0 and p 1, or, by
// its noise rule, t infinite and p 0) when its SSE is at most its noise
// threshold, which is at most kResidualNoise times the sum of squares of the
// used values (y^2, at most scale^2 qraw_hi). The screen gives a bound only
// where its lower bound on the routine's SSE, sse_lo (1 - (4N + 64) u), is
// above twice that: there the routine's t is the quotient above. Elsewhere
// (near-perfect fits, residuals that cancel, a within-cell spread of a few
// units in the last place under a between-cell spread beyond rounding, where
// the routine's t is infinite) the pair is tested exactly: that condition is
// part of `bounded` (lower_bounds_of), so such a pair gets no between-cells
// bound and is never put below the cut, and its contrast bounds are +infinity;
// `probability` repeats it with a finite mse_hi, and tmax is given only where
// both hold. Within the range below the routine never meets the range rule of
// distributions.hpp (no mean square, t 0), which would only lower its t.
//
// The range. A trait is served only when every used value is finite and 0 or
// of a magnitude in 2^-300 .. 2^300 (ScreenTrait::screened; RowScreen gives no
// trait outside it a bound: every testable pair is tested exactly, and nothing
// is offered from it). Outside it the routine's sums of squares overflow (near
// 2^512 / sqrt(N)) or its squares fall below the normal range and lose their
// relative accuracy (near 2^-511), and it answers t = 0, p = 1 or other
// values of its rounding, while z, being scale-free, shows ordinary variance:
// a bound from z, offered to the shared bound, could then lie below the
// table's true last p-value. Within it:
//  - no sum of the routine overflows: |y| <= 2^300, sum y^2 <= 2^631, and its
//    mean square, w (below 2^19: a row's entries sum to at most 650 in
//    magnitude, partition_bounds.cpp point 2) and variance stay far below
//    2^1024;
//  - what underflows is negligible: a sum of values that are multiples of
//    2^-352 is 0 or at least 2^-352, so every cell sum and mu are 0 or at
//    least 2^-383, every nonzero |y - mu| at least 2^-435 and z, nu normal (and
//    their divisions by scale exact); a pair's sum y^2 is 0 (then SSE is 0 and
//    no bound is given) or at least 2^-600, a bounded SSE above 2e-20 times it
//    (at least 2^-667), the mean square at least 2^-698, w at least 2^-95 (an
//    entry of at least 1 / (2N) in every row, partition_bounds.cpp point 4), so
//    every quantity that a relative allowance above refers to is normal and at
//    least 2^-800, and the squares or products that still underflow (residuals
//    and cell means near 0) add at most 2^-1075 each, N of them below 2^-190
//    of the allowance they fall into;
//  - the screen's own squares z^2 may underflow (values within 2^-511 scale of
//    mu): squares_err adds kTiny for each.
//
// The pre-screen (between_cells_t_bound): for any rho, c.m / scale = sum_k c_k
// (X*_k / n_k - rho) + (rho + nu) sum_k c_k, and |sum_k c_k (X*_k / n_k - rho)|
// <= sqrt(w) sqrt(SSB), SSB = sum_k (X*_k - rho n_k)^2 / n_k (Cauchy-Schwarz), so
// t <= sqrt(SSB / MSE) + |rho + nu| |sum_k c_k| / sqrt(w MSE); the row sums
// |sum_k c_k| <= ratio sqrt(w) come from the counts alone
// (partition_row_sum_ratios), so a pair whose bound lies below the cut needs no
// coefficients.
//
// Eight pairs side by side (lanes.hpp) compute bit for bit what one pair
// computes alone: every bound is the scalar argument's.
//
// AdmissionCut turns the bound into a decision: the routine's two-sided p-value
// falls as t rises (the tail is monotone; its computed values are accurate to a
// few units in the last place), so with cut = t0 (1 - 1e-4), where t0 is checked
// to give a p-value above the admission bound, every t below the cut gives a
// p-value above the bound: a relative step of 1e-4 in t moves the tail by far
// more than its rounding (by at least about 1e-4 times df relative in the tail,
// and by 1e-4 t times the density near 0). A pair is dropped only when every
// contrast's bound lies below the cut, that is when all four exact p-values lie
// above the bound; not-testable pairs and pairs without error df are answered
// exactly (0.999 and 1) by the caller and never screened. The lower bounds
// tmin, which the scan turns into the p-values it offers to the shared bound,
// hold the routine's t under the same conditions (bounded residual sums above
// the noise rule, a trait in the range), so an offer is never below the
// routine's p-value.

namespace zandik {
namespace {

constexpr double kUnit = 0x1p-53;          // unit roundoff of double
constexpr double kTiny = 0x1p-1000;  // above every rounding of a value below the normal range
// The magnitudes of trait values that the screen serves (0 aside): see "The
// range" above.
constexpr double kSmallest = 0x1p-300, kLargest = 0x1p300;

}  // namespace

ScreenTrait::ScreenTrait(const GenotypePlanes& planes, const double* pheno, int misscode, const int* sex,
                         int sexcode, const RangeRunner& runner) {
  const int nind = planes.nind();
  const auto padded = static_cast<std::size_t>(planes.nwords()) * 64;
  used_.assign(static_cast<std::size_t>(planes.nwords()), 0);
  z_.assign(padded, 0.0);
  z2_.assign(padded, 0.0);
  q_.assign(padded, 0);
  const double missing = static_cast<double>(misscode);
  double sum = 0.0;
  int nused = 0;
  bool in_range = true;
  auto is_used = [this](int i) { return (used_[static_cast<std::size_t>(i) / 64] >> (i % 64) & 1u) != 0; };
  for (int i = 0; i < nind; ++i) {
    const double v = pheno[i];
    const bool use = v != missing && v == v && (sex == nullptr || sex[i] == sexcode);
    if (!use) continue;
    used_[static_cast<std::size_t>(i) / 64] |= std::uint64_t{1} << (i % 64);
    sum += v;
    ++nused;
    const double a = std::fabs(v);
    in_range = in_range && (a == 0.0 || (a >= kSmallest && a <= kLargest));
  }
  const double mu = nused > 0 ? sum / nused : 0.0;
  double maxdev = 0.0;
  for (int i = 0; i < nind; ++i)
    if (is_used(i)) maxdev = std::max(maxdev, std::fabs(pheno[i] - mu));
  // A power of two above every |y - mu|, so that dividing by it is exact
  // (values that are not finite make delta infinite, and such pairs are tested).
  const bool finite = std::isfinite(maxdev) && std::isfinite(mu);
  screened_ = finite && in_range;
  const double scale = (maxdev > 0.0 && finite) ? std::ldexp(1.0, std::ilogb(maxdev) + 1) : 1.0;
  nu_ = mu / scale;
  // q = z 2^15 rounded to an integer (|z| < 1, so |q| <= 2^15; 2^15 itself is
  // taken as 2^15 - 1). z 2^15 and its distance to q are exact; z itself is
  // within u of (y - mu) / scale (one rounding of y - mu, then an exact
  // division).
  double maxq = 0.0;
  for (int i = 0; i < nind; ++i) {
    if (!is_used(i)) continue;
    const double zi = (pheno[i] - mu) / scale;
    z_[static_cast<std::size_t>(i)] = zi;
    z2_[static_cast<std::size_t>(i)] = zi * zi;
    const double t = zi / kQuantum;
    const double r = finite ? std::clamp(std::nearbyint(t), -32767.0, 32767.0) : 0.0;
    q_[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(r);
    maxq = std::max(maxq, std::fabs(t - r));
  }
  // A trait the screen may not serve gets no bounds at all: an infinite delta
  // leaves every error bound infinite (and RowScreen does not even try).
  delta_ = screened_ ? (maxq * kQuantum + 2.0 * kUnit + kTiny) : std::numeric_limits<double>::infinity();
  // sum (y / scale)^2 from above: y / scale is exact (a power of two, and
  // |y| / scale >= 2^-602 with the range above), each square and addition
  // rounds by a relative u, and a square below the normal range by kTiny.
  double raw = 0.0;
  for (int i = 0; i < nind; ++i)
    if (is_used(i)) raw += (pheno[i] / scale) * (pheno[i] / scale);
  raw_squares_ = screened_ ? (raw * (1.0 + (2.0 * nused + 8.0) * kUnit) + nused * kTiny)
                           : std::numeric_limits<double>::infinity();
  const auto nsnp = static_cast<std::size_t>(planes.nsnp());
  class_count_.assign(3 * nsnp, 0);
  class_q_.assign(3 * nsnp, 0);
  squares_.assign(nsnp, 0.0);
  run_ranges(runner, planes.nsnp(), [&](int first, int last) {
    for (auto s = static_cast<std::size_t>(first); s < static_cast<std::size_t>(last); ++s) {
      for (int g = 0; g < 3; ++g) {
        const std::uint64_t* plane = planes.plane(static_cast<int>(s), g);
        int count = 0;
        std::int64_t qs = 0;
        double sq = 0.0;
        for (int w = 0; w < planes.nwords(); ++w) {
          for (std::uint64_t m = plane[w] & used_[static_cast<std::size_t>(w)]; m != 0; m &= m - 1) {
            const std::size_t i = static_cast<std::size_t>(w) * 64 + static_cast<std::size_t>(std::countr_zero(m));
            ++count;
            qs += q_[i];
            sq += z2_[i];
          }
        }
        class_count_[3 * s + static_cast<std::size_t>(g)] = count;
        class_q_[3 * s + static_cast<std::size_t>(g)] = qs;
        squares_[s] += sq;
      }
    }
  });
}

void ScreenRow::build(ScreenPath path, const GenotypePlanes& planes, const ScreenTrait& trait, int snp1) {
  s1 = snp1;
  const auto nwords = static_cast<std::size_t>(planes.nwords());
  for (int a = 0; a < 3; ++a) {
    auto& p = pu[a];
    p.resize(nwords);
    const std::uint64_t* plane = planes.plane(snp1, a);
    for (std::size_t w = 0; w < nwords; ++w) p[w] = plane[w] & trait.used()[w];
    y[a].resize(nwords * 64);
  }
  const std::uint64_t* masks[3] = {pu[0].data(), pu[1].data(), pu[2].data()};
  std::int16_t* values[3] = {y[0].data(), y[1].data(), y[2].data()};
  masked_values(path, masks, trait.q(), planes.nwords(), values);
  cls.resize(nwords * 64);
  class_bytes(path, masks, planes.nwords(), cls.data());
  one_hot.resize(nwords * 64);
  q_hot.resize(nwords * 64);
  z2_classed.resize(nwords * 64);
  class_fields(path, cls.data(), trait.q(), trait.z2(), planes.nwords(), one_hot.data(), q_hot.data(), z2_classed.data());
}

namespace {

// The used individuals of missing (a second SNP's missing ones) with a class at
// row.s1: per class their number and sum of q (exact integers), and their sum
// of z^2. Every individual is three loads and adds with no branch: its one-hot
// count and its q + 2^15 in the 21-bit field of its class (at most 32 values
// below 2^16 fit a field, so the fields are emptied every 32 individuals), its
// z^2 (0 without a class) into eight lanes, lane l taking the l-th of every
// eight, so that the additions do not wait on each other.
struct MissingShares {
  std::int64_t n[3] = {}, q[3] = {};
  double squares = 0.0;
};

MissingShares missing_shares(const ScreenRow& row, std::span<const int> missing) {
  constexpr std::size_t kFieldRoom = 32;
  const std::uint64_t* one_hot = row.one_hot.data();
  const std::uint64_t* q_hot = row.q_hot.data();
  const double* z2 = row.z2_classed.data();
  MissingShares out;
  double lane[8] = {};
  const std::size_t count = missing.size();
  for (std::size_t j0 = 0; j0 < count; j0 += kFieldRoom) {
    const std::size_t end = std::min(count, j0 + kFieldRoom);
    std::uint64_t fields_n = 0, fields_q = 0;
    auto add = [&](std::size_t i, std::size_t l) {
      fields_n += one_hot[i];
      fields_q += q_hot[i];
      lane[l] += z2[i];  // + 0.0 leaves a lane as it is
    };
    std::size_t j = j0;
    for (; j + 8 <= end; j += 8)
      for (std::size_t l = 0; l < 8; ++l) add(static_cast<std::size_t>(missing[j + l]), l);
    for (; j < end; ++j) add(static_cast<std::size_t>(missing[j]), j % 8);
    for (int a = 0; a < 3; ++a) {
      const auto n = static_cast<std::int64_t>(fields_n >> (21 * a) & 0x1FFFFFu);
      out.n[a] += n;
      out.q[a] += static_cast<std::int64_t>(fields_q >> (21 * a) & 0x1FFFFFu) - 32768 * n;
    }
  }
  out.squares = ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
  return out;
}

}  // namespace

void pair_sums(const GenotypePlanes& planes, const ScreenTrait& trait, const ScreenRow& row, int s2,
               const int* counts6, const std::int64_t* sums6, PairSums& out) {
  const int s1 = row.s1;
  // The used individuals with a class at s1 and none at s2: their share of the
  // class totals at s1.
  const MissingShares missing = missing_shares(row, planes.missing(s2));
  const std::int64_t* rn = missing.n;
  const std::int64_t* rq = missing.q;
  const double qcorr = missing.squares;
  // Cells (a, b), b in 0, 1, from the kernel; (a, 2) from the class a total at
  // s1 over the individuals with a class at s2. Integer arithmetic: exact.
  out.nused = 0;
  std::int64_t total = 0;
  const double delta = trait.delta();
  for (int a = 0; a < 3; ++a) {
    const std::int64_t n[3] = {counts6[2 * a], counts6[2 * a + 1],
                               trait.class_count(s1, a) - rn[a] - counts6[2 * a] - counts6[2 * a + 1]};
    const std::int64_t x[3] = {sums6[2 * a], sums6[2 * a + 1], trait.class_q(s1, a) - rq[a] - sums6[2 * a] - sums6[2 * a + 1]};
    for (int b = 0; b < 3; ++b) {
      const auto k = static_cast<std::size_t>(3 * a + b);
      out.n[k] = static_cast<int>(n[b]);
      out.inv_n[k] = planes.reciprocals()[n[b] > 0 ? n[b] : 0];
      out.nused += out.n[k];
      total += x[b];
      out.x[k] = static_cast<double>(x[b]) * ScreenTrait::kQuantum;  // exact: |x| < 2^47
      out.err[k] = static_cast<double>(n[b]) * delta * (1.0 + 2.0 * kUnit);
    }
  }
  out.total = static_cast<double>(total) * ScreenTrait::kQuantum;
  out.total_err = out.nused * delta * (1.0 + 2.0 * kUnit);
  out.squares = trait.squares(s1) - qcorr;
  // squares(s1) and qcorr are sums of at most nind squares, each within a
  // relative 3u of its exact value (z rounded once, its square once); qcorr is
  // added in lanes, but a sum of n terms paired in any order is within
  // (n - 1) u (1 + u)^n of the sum of their magnitudes, as an ordered one is.
  // A square below the normal range rounds by an absolute 2^-1075 instead
  // (|z| < 2^-511, possible for a value very close to mu): kTiny each.
  out.squares_err = (8.0 * planes.nind() + 64.0) * kUnit * trait.squares(s1) + planes.nind() * kTiny;
}

namespace {

// The sums of first_bounds_lanes' pairs: one pair (T = double) or eight side by
// side (T = lanes::Lanes), every count as a double.
template <class T>
struct SumsOf {
  T n[9], inv_n[9], x[9], err[9];
  T nused, squares, squares_err, total, total_err, df;
};

template <class T>
struct FirstBoundsOf {
  T sse_lo, u_hi, qraw_hi, mse_lo, routine_rounding;  // as in ResidualBounds
  T base, per_ratio;                                   // as in BetweenCellsBound
};

using lanes::sqrt_of;

// residual_lower_bounds for one pair or eight side by side (each lane
// computes what the scalar code computes). The result is true (every bit set)
// for a pair whose residual sums are bounded; out's residual fields are then
// those of ResidualBounds, otherwise they are undefined.
template <class T>
ZANDIK_LANES_INLINE auto lower_bounds_of(const SumsOf<T>& s, double nu, FirstBoundsOf<T>& out) {
  using lanes::abs_value;
  // sum_k X*_k^2 / n_k from above: nine terms of four roundings each (inv_n's
  // included) and their sum, within 64u.
  T u_hi = lanes::splat<T>(0.0);
  for (std::size_t k = 0; k < 9; ++k) {
    const T hi = abs_value(s.x[k]) + s.err[k];
    u_hi += hi * hi * s.inv_n[k];
  }
  u_hi *= 1.0 + 64.0 * kUnit;
  // The exact SSE in units of z from below; the two subtractions round by at
  // most u (|squares| + u_hi) each.
  const T q_lo = s.squares - s.squares_err;
  const T slack = 8.0 * kUnit * (abs_value(s.squares) + u_hi);
  const T sse_lo = (q_lo - u_hi) - slack;
  // The routine's relative error on its mean square ((N + 4) u) and, times
  // sqrt(sum y^2 / MSE), its error on t from its estimate ((N + 10) u), with
  // room for the roundings of this bound.
  const T routine = (4.0 * s.nused + 64.0) * kUnit;
  // sum y^2 / scale^2 = sum (z* + nu)^2 from above, a few roundings within 16u.
  const T qraw_hi = ((s.squares + s.squares_err) + 2.0 * std::fabs(nu) * (abs_value(s.total) + s.total_err) +
                     s.nused * nu * nu) * (1.0 + 16.0 * kUnit);
  const T mse_lo = sse_lo / s.df * (1.0 - routine);
  const T rr = routine * sqrt_of(qraw_hi / mse_lo);
  out.sse_lo = sse_lo, out.u_hi = u_hi, out.qraw_hi = qraw_hi, out.mse_lo = mse_lo, out.routine_rounding = rr;
  // The routine's SSE, at least sse_lo (1 - routine), must lie clearly above
  // its noise threshold (at most kResidualNoise times the used values' sum of
  // squares, at most qraw_hi): below it the routine's t is not the quotient
  // bounded here (its mean square is taken as 0), so no bound is given.
  const auto above_noise = sse_lo * (1.0 - routine) > 2.0 * kResidualNoise * qraw_hi;
  return (sse_lo > 0.0) & (s.df > 0.0) & (mse_lo > 0.0) & (rr == rr) & above_noise;
}

// between_cells_t_bound's base and per_ratio from the mean square mse_lo and
// the rounding rr of lower_bounds_of, for one pair or eight side by side.
template <class T>
void between_of(const SumsOf<T>& s, double nu, T mse_lo, T rr, FirstBoundsOf<T>& out) {
  using lanes::abs_value;
  // Deviations of the cell sums from rho n_k, rho the pair's mean (any value
  // serves: the argument holds for every rho), widened by the rounding of n_k
  // rho and of the difference.
  const T rho = s.total / s.nused;
  T ssb = lanes::splat<T>(0.0);
  for (std::size_t k = 0; k < 9; ++k) {
    const T expected = s.n[k] * rho;
    const T d = abs_value(s.x[k] - expected);
    const T hi = d + s.err[k] + 2.0 * kUnit * (abs_value(expected) + d);
    ssb += hi * hi * s.inv_n[k];
  }
  ssb *= 1.0 + 64.0 * kUnit;  // as u_hi
  // t = c.m / sqrt(w MSE) within 64u for the routine's own quotient and root
  // and this bound's, plus rr for the routine's estimate.
  out.base = sqrt_of(ssb / mse_lo) * (1.0 + 64.0 * kUnit) + rr;
  out.per_ratio = abs_value(rho + nu) / sqrt_of(mse_lo) * (1.0 + 64.0 * kUnit);
}

SumsOf<double> sums_of(const PairSums& sums, int df) {
  SumsOf<double> s;
  for (std::size_t k = 0; k < 9; ++k)
    s.n[k] = sums.n[k], s.inv_n[k] = sums.inv_n[k], s.x[k] = sums.x[k], s.err[k] = sums.err[k];
  s.nused = sums.nused, s.squares = sums.squares, s.squares_err = sums.squares_err;
  s.total = sums.total, s.total_err = sums.total_err, s.df = df;
  return s;
}

void put_residual(const FirstBoundsOf<double>& f, bool bounded, ResidualBounds& r) {
  r = ResidualBounds{};
  if (!bounded) return;
  r.bounded = true;
  r.mse_lo = f.mse_lo, r.routine_rounding = f.routine_rounding;
  r.sse_lo = f.sse_lo, r.u_hi = f.u_hi, r.qraw_hi = f.qraw_hi;
}

BetweenCellsBound between_bound(const FirstBoundsOf<double>& f, bool bounded) {
  BetweenCellsBound out;
  if (bounded && f.base == f.base && f.per_ratio == f.per_ratio) out = {f.base, f.per_ratio};
  return out;
}

// residual_lower_bounds and between_cells_t_bound of the pairs of sums at
// pairs[b0 ..], eight side by side (lanes past the end repeat the first), into
// residual and between. Called only from first_bounds_lanes, so that no vector
// crosses a call between code built for different machines.
void first_bounds_batch(const std::vector<PairSums>& sums, const std::vector<int>& df, const std::vector<std::size_t>& pairs,
                        std::size_t b0, double nu, ResidualBounds* residual, BetweenCellsBound* between) {
  constexpr int kW = lanes::kWidth;
  const std::size_t nbatch = std::min(static_cast<std::size_t>(kW), pairs.size() - b0);
  // Each vector is built from its eight pairs' values at once (sums_of's
  // fields, lane by lane).
  const PairSums* row[kW];
  int row_df[kW];
  for (int l = 0; l < kW; ++l) {
    const std::size_t p = pairs[b0 + (static_cast<std::size_t>(l) < nbatch ? static_cast<std::size_t>(l) : 0)];
    row[l] = &sums[p], row_df[l] = df[p];
  }
  SumsOf<lanes::Lanes> s;
  for (std::size_t k = 0; k < 9; ++k) {
    s.n[k] = lanes::from_each([&](int l) { return row[l]->n[k]; });
    s.inv_n[k] = lanes::from_each([&](int l) { return row[l]->inv_n[k]; });
    s.x[k] = lanes::from_each([&](int l) { return row[l]->x[k]; });
    s.err[k] = lanes::from_each([&](int l) { return row[l]->err[k]; });
  }
  s.nused = lanes::from_each([&](int l) { return row[l]->nused; });
  s.squares = lanes::from_each([&](int l) { return row[l]->squares; });
  s.squares_err = lanes::from_each([&](int l) { return row[l]->squares_err; });
  s.total = lanes::from_each([&](int l) { return row[l]->total; });
  s.total_err = lanes::from_each([&](int l) { return row[l]->total_err; });
  s.df = lanes::from_each([&](int l) { return row_df[l]; });
  FirstBoundsOf<lanes::Lanes> f;
  const lanes::Mask bounded = lower_bounds_of(s, nu, f);
  between_of(s, nu, f.mse_lo, f.routine_rounding, f);
  // The lanes read back as arrays, whole vectors at once.
  double sse_lo[kW], u_hi[kW], qraw_hi[kW], mse_lo[kW], rr[kW], base[kW], per_ratio[kW];
  std::int64_t is_bounded[kW];
  std::memcpy(sse_lo, &f.sse_lo, sizeof sse_lo), std::memcpy(u_hi, &f.u_hi, sizeof u_hi);
  std::memcpy(qraw_hi, &f.qraw_hi, sizeof qraw_hi), std::memcpy(mse_lo, &f.mse_lo, sizeof mse_lo);
  std::memcpy(rr, &f.routine_rounding, sizeof rr), std::memcpy(base, &f.base, sizeof base);
  std::memcpy(per_ratio, &f.per_ratio, sizeof per_ratio), std::memcpy(is_bounded, &bounded, sizeof is_bounded);
  for (std::size_t l = 0; l < nbatch; ++l) {
    const FirstBoundsOf<double> one{sse_lo[l], u_hi[l], qraw_hi[l], mse_lo[l], rr[l], base[l], per_ratio[l]};
    const std::size_t p = pairs[b0 + l];
    put_residual(one, is_bounded[l] != 0, residual[p]);
    between[p] = between_bound(one, is_bounded[l] != 0);
  }
}

ZANDIK_LEVEL_BUILDS(first_bounds_batch,
                    (const std::vector<PairSums>& sums, const std::vector<int>& df, const std::vector<std::size_t>& pairs,
                     std::size_t b0, double nu, ResidualBounds* residual, BetweenCellsBound* between),
                    (sums, df, pairs, b0, nu, residual, between))

void first_bounds_lanes(const std::vector<PairSums>& sums, const std::vector<int>& df, const std::vector<std::size_t>& pairs,
                        std::size_t b0, double nu, ResidualBounds* residual, BetweenCellsBound* between) {
  ZANDIK_BY_LEVEL(first_bounds_batch)(sums, df, pairs, b0, nu, residual, between);
}

}  // namespace

ResidualBounds residual_lower_bounds(const PairSums& sums, double nu, int df) {
  FirstBoundsOf<double> f{};
  const bool bounded = lower_bounds_of(sums_of(sums, df), nu, f);
  ResidualBounds r;
  put_residual(f, bounded, r);
  return r;
}

namespace {

// residual_upper_bounds and contrast_t_bounds of one pair (T = double) or
// eight side by side (T = lanes::Lanes, each lane computing what the scalar
// code computes): the inputs that they read.
template <class T>
struct ContrastInputs {
  T x[9], err[9], inv_n[9];
  T nused, squares, squares_err, df;
  T mse_lo, routine_rounding, sse_lo, u_hi, qraw_hi;  // residual_lower_bounds'
  T coef[36], coef_err[4];
};

template <class T>
struct ContrastOutputs {
  T mse_hi;
  T tmax[4], tmin[4];
};

// The upper bound on the routine's mean square (mse_hi) and whether its mean
// square is certainly above its noise floor (the result), for a pair whose
// residual sums are bounded.
template <class T>
ZANDIK_LANES_INLINE auto upper_bounds_of(const ContrastInputs<T>& in, T& mse_hi) {
  using lanes::abs_value;
  T u_lo = lanes::splat<T>(0.0);
  for (std::size_t k = 0; k < 9; ++k) {
    const T lo = lanes::larger(lanes::splat<T>(0.0), abs_value(in.x[k]) - in.err[k]);
    u_lo += lo * lo * in.inv_n[k];
  }
  u_lo *= 1.0 - 64.0 * kUnit;  // sum_k X*_k^2 / n_k from below, as u_hi from above
  const T q_hi = in.squares + in.squares_err;
  const T slack = 8.0 * kUnit * (abs_value(in.squares) + in.u_hi);
  const T routine = (4.0 * in.nused + 64.0) * kUnit;
  // The routine's sum of squares about its rounded cell means is the exact one
  // plus sum_k n_k (mean error)^2 <= ((N + 1) u)^2 sum y^2, with its own rounding.
  const T sse_hi = ((q_hi - u_lo) + slack + 4.0 * (in.nused + 1.0) * kUnit * (in.nused + 1.0) * kUnit * in.qraw_hi) *
                   (1.0 + 16.0 * kUnit);
  mse_hi = sse_hi / in.df * (1.0 + routine);
  const T inf = lanes::splat<T>(std::numeric_limits<double>::infinity());
  return (in.sse_lo * (1.0 - routine) > 2.0 * kResidualNoise * in.qraw_hi) & (abs_value(mse_hi) < inf);
}

// The contrast bounds of a pair whose residual sums are bounded (bounded) and
// whose mean square is above its noise floor (probability), from coefficients
// within coef_err of PARTITION's; +infinity and 0 for a pair without both.
template <class T, class M>
void contrast_bounds_of(const ContrastInputs<T>& in, double nu, M bounded, M probability, ContrastOutputs<T>& out) {
  using lanes::abs_value;
  using lanes::select;
  const T inf = lanes::splat<T>(std::numeric_limits<double>::infinity()), zero = lanes::splat<T>(0.0);
  // 1 / n_k once; each product with it adds one rounding, within the widening.
  T mean[9], mean_err[9];
  T mean_max = zero;  // at or above every |exact cell mean| (after the widening below)
  for (std::size_t k = 0; k < 9; ++k) {
    mean[k] = in.x[k] * in.inv_n[k];
    mean_err[k] = in.err[k] * in.inv_n[k];
    mean_max = lanes::larger(mean_max, abs_value(mean[k]) + mean_err[k]);
  }
  // The four contrasts, each summing over the cells in order.
  T e[4], s[4], mag[4], cabs[4], dev[4], w[4];
  for (std::size_t j = 0; j < 4; ++j) e[j] = s[j] = mag[j] = cabs[j] = dev[j] = w[j] = zero;
  for (std::size_t k = 0; k < 9; ++k) {
    const T mk = mean[k], amk = abs_value(mean[k]), ek = mean_err[k], ik = in.inv_n[k];
    for (std::size_t j = 0; j < 4; ++j) {
      const T cj = in.coef[4 * k + j], acj = abs_value(cj);
      e[j] += cj * mk;
      s[j] += cj;
      mag[j] += acj * amk;
      cabs[j] += acj;
      dev[j] += acj * ek;
      w[j] += cj * cj * ik;
    }
  }
  // Coefficients c = concoef + d with sum_k |d_k| <= E move the estimate by at
  // most E max_k |m_k + nu| and sqrt(sum_k c_k^2 / n_k) by at most E (n_k >= 1).
  const T mean_shift = (mean_max + std::fabs(nu)) * (1.0 + 16.0 * kUnit);
  const T root_mse_lo = sqrt_of(in.mse_lo), root_mse_hi = sqrt_of(out.mse_hi);
  for (std::size_t j = 0; j < 4; ++j) {
    // |c.m| / scale = centre within spread: the cells' errors err_k / n_k, the
    // rounding of the nine-term sums (well within 32u of the sums of
    // magnitudes) and the rows' distance E to PARTITION's.
    const T centre = abs_value(e[j] + nu * s[j]);
    const T spread = dev[j] * (1.0 + 32.0 * kUnit) + 32.0 * kUnit * (mag[j] + std::fabs(nu) * cabs[j]) +
                     in.coef_err[j] * mean_shift * (1.0 + 4.0 * kUnit);
    // sqrt(w) from below: w's nine terms of three roundings and their sum
    // within 32u, the root within 2u, less E.
    const T root_lo = sqrt_of(w[j] * (1.0 - 32.0 * kUnit)) * (1.0 - 2.0 * kUnit) - in.coef_err[j];
    const auto ok = bounded & (root_lo > 0.0);
    // 64u: the routine's variance, root and quotient and this bound's own.
    const T t = (centre + spread) / (root_lo * root_mse_lo) * (1.0 + 64.0 * kUnit) + in.routine_rounding;
    out.tmax[j] = select(ok & probability & (t == t), t, inf);
    const T root_hi = sqrt_of(w[j] * (1.0 + 32.0 * kUnit)) * (1.0 + 2.0 * kUnit) + in.coef_err[j];
    const T lo = (centre - spread) / (root_hi * root_mse_hi) * (1.0 - 64.0 * kUnit) -
                 in.routine_rounding * (1.0 + 64.0 * kUnit);
    out.tmin[j] = select(ok & probability & (lo > 0.0) & (lo <= out.tmax[j]), lo, zero);
  }
}

ContrastInputs<double> contrast_inputs(const PairSums& sums, int df, const ResidualBounds& r, const double* concoef,
                                       const std::array<double, 4>& coef_err) {
  ContrastInputs<double> in;
  for (std::size_t k = 0; k < 9; ++k) in.x[k] = sums.x[k], in.err[k] = sums.err[k], in.inv_n[k] = sums.inv_n[k];
  in.nused = sums.nused, in.squares = sums.squares, in.squares_err = sums.squares_err, in.df = df;
  in.mse_lo = r.mse_lo, in.routine_rounding = r.routine_rounding, in.sse_lo = r.sse_lo, in.u_hi = r.u_hi;
  in.qraw_hi = r.qraw_hi;
  for (std::size_t i = 0; i < 36; ++i) in.coef[i] = concoef != nullptr ? concoef[i] : 0.0;
  for (std::size_t j = 0; j < 4; ++j) in.coef_err[j] = coef_err[j];
  return in;
}

}  // namespace

void residual_upper_bounds(const PairSums& sums, int df, ResidualBounds& r) {
  if (!r.bounded) return;
  const ContrastInputs<double> in = contrast_inputs(sums, df, r, nullptr, {});
  r.probability = upper_bounds_of(in, r.mse_hi);
}

ResidualBounds residual_bounds(const PairSums& sums, double nu, int df) {
  ResidualBounds r = residual_lower_bounds(sums, nu, df);
  residual_upper_bounds(sums, df, r);
  return r;
}

void contrast_t_bounds(const PairSums& sums, double nu, const double* concoef, const ResidualBounds& rb,
                       ContrastBounds& out, const std::array<double, 4>& coef_err) {
  ContrastOutputs<double> o{};
  o.mse_hi = rb.mse_hi;
  contrast_bounds_of(contrast_inputs(sums, 1, rb, concoef, coef_err), nu, rb.bounded, rb.probability, o);
  for (std::size_t j = 0; j < 4; ++j) out.tmax[j] = o.tmax[j], out.tmin[j] = o.tmin[j];
}

namespace {

// residual_upper_bounds and contrast_t_bounds of the pairs at pairs[b0 ..]
// (of status kBounded), eight side by side (lanes past the end repeat the
// first), rows from concoef + 36 p within coef_err[p] of PARTITION's. Called
// only from contrast_bounds_lanes, so that no vector crosses a call between
// code built for different machines.
void contrast_bounds_batch(const std::vector<PairSums>& sums, const std::vector<int>& df,
                           const std::vector<std::size_t>& pairs, std::size_t b0, double nu, const double* concoef,
                           const std::array<double, 4>* coef_err, ResidualBounds* residual, ContrastBounds* bounds) {
  constexpr int kW = lanes::kWidth;
  const std::size_t nbatch = std::min(static_cast<std::size_t>(kW), pairs.size() - b0);
  // Each vector is built from its eight pairs' values at once (contrast_inputs'
  // fields, lane by lane).
  const PairSums* row[kW];
  const ResidualBounds* rb[kW];
  const double* coef[kW];
  const std::array<double, 4>* row_err[kW];
  int row_df[kW];
  for (int l = 0; l < kW; ++l) {
    const std::size_t p = pairs[b0 + (static_cast<std::size_t>(l) < nbatch ? static_cast<std::size_t>(l) : 0)];
    row[l] = &sums[p], rb[l] = &residual[p], coef[l] = concoef + 36 * p, row_err[l] = &coef_err[p], row_df[l] = df[p];
  }
  ContrastInputs<lanes::Lanes> in;
  for (std::size_t k = 0; k < 9; ++k) {
    in.x[k] = lanes::from_each([&](int l) { return row[l]->x[k]; });
    in.err[k] = lanes::from_each([&](int l) { return row[l]->err[k]; });
    in.inv_n[k] = lanes::from_each([&](int l) { return row[l]->inv_n[k]; });
  }
  in.nused = lanes::from_each([&](int l) { return row[l]->nused; });
  in.squares = lanes::from_each([&](int l) { return row[l]->squares; });
  in.squares_err = lanes::from_each([&](int l) { return row[l]->squares_err; });
  in.df = lanes::from_each([&](int l) { return row_df[l]; });
  in.mse_lo = lanes::from_each([&](int l) { return rb[l]->mse_lo; });
  in.routine_rounding = lanes::from_each([&](int l) { return rb[l]->routine_rounding; });
  in.sse_lo = lanes::from_each([&](int l) { return rb[l]->sse_lo; });
  in.u_hi = lanes::from_each([&](int l) { return rb[l]->u_hi; });
  in.qraw_hi = lanes::from_each([&](int l) { return rb[l]->qraw_hi; });
  for (std::size_t i = 0; i < 36; ++i) in.coef[i] = lanes::from_each([&](int l) { return coef[l][i]; });
  for (std::size_t j = 0; j < 4; ++j) in.coef_err[j] = lanes::from_each([&](int l) { return (*row_err[l])[j]; });
  std::int64_t row_bounded[kW];
  for (int l = 0; l < kW; ++l) row_bounded[l] = rb[l]->bounded ? -1 : 0;
  lanes::Mask bounded;
  std::memcpy(&bounded, row_bounded, sizeof bounded);
  ContrastOutputs<lanes::Lanes> out;
  const lanes::Mask probability = upper_bounds_of(in, out.mse_hi) & bounded;
  contrast_bounds_of(in, nu, bounded, probability, out);
  // The lanes read back as arrays, whole vectors at once.
  double mse_hi[kW], tmax[4][kW], tmin[4][kW];
  std::int64_t has_probability[kW];
  std::memcpy(mse_hi, &out.mse_hi, sizeof mse_hi), std::memcpy(has_probability, &probability, sizeof has_probability);
  std::memcpy(tmax, out.tmax, sizeof tmax), std::memcpy(tmin, out.tmin, sizeof tmin);
  for (std::size_t l = 0; l < nbatch; ++l) {
    const std::size_t p = pairs[b0 + l];
    if (residual[p].bounded) residual[p].mse_hi = mse_hi[l], residual[p].probability = has_probability[l] != 0;
    for (std::size_t j = 0; j < 4; ++j) bounds[p].tmax[j] = tmax[j][l], bounds[p].tmin[j] = tmin[j][l];
  }
}

ZANDIK_LEVEL_BUILDS(contrast_bounds_batch,
                    (const std::vector<PairSums>& sums, const std::vector<int>& df, const std::vector<std::size_t>& pairs,
                     std::size_t b0, double nu, const double* concoef, const std::array<double, 4>* coef_err,
                     ResidualBounds* residual, ContrastBounds* bounds),
                    (sums, df, pairs, b0, nu, concoef, coef_err, residual, bounds))

void contrast_bounds_lanes(const std::vector<PairSums>& sums, const std::vector<int>& df,
                           const std::vector<std::size_t>& pairs, std::size_t b0, double nu, const double* concoef,
                           const std::array<double, 4>* coef_err, ResidualBounds* residual, ContrastBounds* bounds) {
  ZANDIK_BY_LEVEL(contrast_bounds_batch)(sums, df, pairs, b0, nu, concoef, coef_err, residual, bounds);
}

}  // namespace

double BetweenCellsBound::at(double ratio) const {
  if (!(ratio < std::numeric_limits<double>::infinity())) return std::numeric_limits<double>::infinity();
  const double t = (base + per_ratio * ratio) * (1.0 + 4.0 * kUnit);
  return t == t ? t : std::numeric_limits<double>::infinity();
}

BetweenCellsBound between_cells_t_bound(const PairSums& sums, double nu, const ResidualBounds& rb) {
  FirstBoundsOf<double> f{};
  between_of(sums_of(sums, 1), nu, rb.mse_lo, rb.routine_rounding, f);
  return between_bound(f, rb.bounded);
}

namespace {

// PARTITION's frequencies n_k / nused of pairs[b0 ..] (lanes past the end
// repeat the first table) into gfrq, lane l of entry k at [kWidth k + l].
void lane_frequencies(const std::vector<PairSums>& sums, const std::vector<std::size_t>& pairs, std::size_t b0,
                      double* gfrq) {
  constexpr auto kW = static_cast<std::size_t>(lanes::kWidth);
  const std::size_t nbatch = std::min(kW, pairs.size() - b0);
  for (std::size_t l = 0; l < kW; ++l) {
    const PairSums& ps = sums[pairs[b0 + (l < nbatch ? l : 0)]];
    pair_cells::CellSums c;
    for (std::size_t k = 0; k < 9; ++k) c.n[k] = ps.n[k];
    c.nused = ps.nused;
    double g[9];
    pair_cells::cell_frequencies(c, g);
    for (std::size_t k = 0; k < 9; ++k) gfrq[kW * k + l] = g[k];
  }
}

}  // namespace

void partition_pairs(const std::vector<PairSums>& sums, const std::vector<std::size_t>& pairs, double* concoef) {
  constexpr auto kW = static_cast<std::size_t>(lanes::kWidth);
  std::array<double, 9 * kW> gfrq{};
  std::array<double, 36 * kW> lane_coef{};
  for (std::size_t b0 = 0; b0 < pairs.size(); b0 += kW) {
    const std::size_t nbatch = std::min(kW, pairs.size() - b0);
    lane_frequencies(sums, pairs, b0, gfrq.data());
    PARTITION_LANES(gfrq.data(), lane_coef.data());
    for (std::size_t l = 0; l < nbatch; ++l)
      for (std::size_t i = 0; i < 36; ++i) concoef[36 * pairs[b0 + l] + i] = lane_coef[kW * i + l];
  }
}

void closed_rows_pairs(const std::vector<PairSums>& sums, const std::vector<std::size_t>& pairs, double* rows,
                       std::vector<std::size_t>& unusable) {
  constexpr auto kW = static_cast<std::size_t>(lanes::kWidth);
  std::array<double, 9 * kW> gfrq{};
  std::array<double, 36 * kW> lane_rows{};
  std::array<std::int64_t, kW> usable{};
  for (std::size_t b0 = 0; b0 < pairs.size(); b0 += kW) {
    const std::size_t nbatch = std::min(kW, pairs.size() - b0);
    lane_frequencies(sums, pairs, b0, gfrq.data());
    CONTRAST_ROWS_LANES(gfrq.data(), lane_rows.data(), usable.data());
    for (std::size_t l = 0; l < nbatch; ++l) {
      if (usable[l] == 0) {
        unusable.push_back(pairs[b0 + l]);
        continue;
      }
      for (std::size_t i = 0; i < 36; ++i) rows[36 * pairs[b0 + l] + i] = lane_rows[kW * i + l];
    }
  }
}

void RowScreen::largest_ratios(const double* reciprocal) {
  constexpr auto kW = static_cast<std::size_t>(lanes::kWidth);
  std::array<double, 9 * kW> n{};
  std::array<double, kW> largest{};
  for (std::size_t b0 = 0; b0 < need_ratio_.size(); b0 += kW) {
    const std::size_t nbatch = std::min(kW, need_ratio_.size() - b0);
    for (std::size_t l = 0; l < kW; ++l) {  // lanes past the batch repeat its first table
      const PairSums& ps = sums_[need_ratio_[b0 + (l < nbatch ? l : 0)]];
      for (std::size_t k = 0; k < 9; ++k) n[kW * k + l] = ps.n[k];
    }
    largest_row_sum_ratios_lanes(n.data(), reciprocal, largest.data());
    for (std::size_t l = 0; l < nbatch; ++l) ratio_[need_ratio_[b0 + l]] = largest[l];
  }
}

void RowScreen::partition_pending() {
  // The closed-form rows where they are shown close to PARTITION's, its own
  // coefficients for the others.
  exact_.clear();
  closed_rows_pairs(sums_, pending_, concoef_.data(), exact_);
  for (const std::size_t p : pending_) have_coef_[p] = kClosedRows;
  partition_pairs(sums_, exact_, concoef_.data());
  for (const std::size_t p : exact_) have_coef_[p] = kExactRows;
  pending_.clear();
}

void RowScreen::run(ScreenPath path, const GenotypePlanes& planes, const ScreenTrait& trait, int s1, int first,
                    int last, int nfixdf, bool same_used, AdmissionCut& cut, double plast) {
  const auto npair = static_cast<std::size_t>(last - first);
  row_.build(path, planes, trait, s1);
  counts6_.resize(6 * npair);
  sums6_.resize(6 * npair);
  row_kernel(path, planes, row_, first, last, counts6_.data(), sums6_.data());
  if (!trait.screened()) return unscreened(planes, trait, first, last, nfixdf);
  if (!same_used) {
    ratio_.assign(npair, std::numeric_limits<double>::quiet_NaN());
    have_coef_.assign(npair, kNoRows);
    concoef_.resize(36 * npair);
  }
  status_.resize(npair);
  df_.resize(npair);
  sums_.resize(npair);
  residual_.resize(npair);
  bounds_.resize(npair);
  between_.resize(npair);
  pending_.clear();
  testable_.clear();
  for (std::size_t p = 0; p < npair; ++p) {
    PairSums& sums = sums_[p];
    pair_sums(planes, trait, row_, first + static_cast<int>(p), counts6_.data() + 6 * p, sums6_.data() + 6 * p, sums);
    // Counts decide testability and df.
    df_[p] = error_df(sums.nused, nfixdf, 9);
    bool filled = true;
    for (const int n : sums.n) filled = filled && n > 0;
    if (!filled || df_[p] <= 0) {
      status_[p] = !filled ? Status::kEmptyCell : Status::kNoErrorDf;
      continue;
    }
    status_[p] = Status::kBounded;
    testable_.push_back(p);
  }
  for (std::size_t b0 = 0; b0 < testable_.size(); b0 += lanes::kWidth)
    first_bounds_lanes(sums_, df_, testable_, b0, trait.nu(), residual_.data(), between_.data());
  // The pre-screen: its base alone reaching the cut passes the pair on; below
  // it, the largest of the row ratios (from the counts, once, eight pairs side
  // by side) decides.
  cuts_.resize(npair);
  need_ratio_.clear();
  for (const std::size_t p : testable_) {
    cuts_[p] = cut.cut(df_[p], plast);
    if (between_[p].base < cuts_[p] && ratio_[p] != ratio_[p]) need_ratio_.push_back(p);
  }
  largest_ratios(planes.reciprocals());
  for (const std::size_t p : testable_) {
    // A pair whose residual sums are not clearly above the routine's noise
    // threshold has an infinite base (lower_bounds_of): never dropped here.
    if (between_[p].base < cuts_[p] && between_[p].at(ratio_[p]) < cuts_[p]) {
      status_[p] = Status::kBelowCut;
      continue;
    }
    if (have_coef_[p] == kNoRows) pending_.push_back(p);
  }
  partition_pending();
  // The contrast bounds of the pairs passed on, eight side by side.
  testable_.clear();
  coef_err_.resize(npair);
  for (std::size_t p = 0; p < npair; ++p)
    if (status_[p] == Status::kBounded) {
      testable_.push_back(p);
      coef_err_[p] = have_coef_[p] == kClosedRows ? kClosedRowError : std::array<double, 4>{};
    }
  for (std::size_t b0 = 0; b0 < testable_.size(); b0 += lanes::kWidth)
    contrast_bounds_lanes(sums_, df_, testable_, b0, trait.nu(), concoef_.data(), coef_err_.data(), residual_.data(),
                          bounds_.data());
}

void RowScreen::unscreened(const GenotypePlanes& planes, const ScreenTrait& trait, int first, int last, int nfixdf) {
  // The counts still decide testability and df; every testable pair goes to
  // the exact routine without bounds. The per-pair rows and ratios are reset
  // (this call makes none), so that a next call with same_used makes its own.
  const auto npair = static_cast<std::size_t>(last - first);
  status_.resize(npair);
  df_.resize(npair);
  sums_.resize(npair);
  bounds_.resize(npair);
  ratio_.assign(npair, std::numeric_limits<double>::quiet_NaN());
  have_coef_.assign(npair, kNoRows);
  concoef_.resize(36 * npair);
  ContrastBounds none;
  none.tmax.fill(std::numeric_limits<double>::infinity());
  for (std::size_t p = 0; p < npair; ++p) {
    PairSums& sums = sums_[p];
    pair_sums(planes, trait, row_, first + static_cast<int>(p), counts6_.data() + 6 * p, sums6_.data() + 6 * p, sums);
    df_[p] = error_df(sums.nused, nfixdf, 9);
    bool filled = true;
    for (const int n : sums.n) filled = filled && n > 0;
    status_[p] = !filled ? Status::kEmptyCell : (df_[p] <= 0 ? Status::kNoErrorDf : Status::kBounded);
    bounds_[p] = none;
  }
}

double admission_cut(int df, double plast) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  if (!(plast < 1.0)) return 0.0;  // every p-value (at most 1) can enter
  if (plast < 0.0 || df <= 0) return inf;  // no p-value is below 0; df <= 0 gives p = 1
  auto pvalue = [df](double t) { return t_test_two_sided(t, df, 1.0); };
  // Beyond the quantile's reach (bounds near 0, or tails that the computed
  // distribution lets fall to 0 early): double t until the tail reaches the
  // bound; the t before it gives a p-value above the bound, and half of that
  // leaves a wide margin.
  auto by_doubling = [&] {
    double t = 0x1p-20;
    if (!(pvalue(t) > plast)) return 0.0;
    while (t < 1e300 && pvalue(2.0 * t) > plast) t *= 2.0;
    return t / 2.0;
  };
  const double t0 = t_two_sided_critical(plast, df);
  if (!std::isfinite(t0) || plast < 1e-290) return by_doubling();
  double lo = t0 * (1.0 - 1e-7);
  for (int k = 0; k < 64 && !(pvalue(lo) > plast); ++k) lo *= 0.99;
  if (!(pvalue(lo) > plast)) return by_doubling();
  return lo * (1.0 - 1e-4);
}

namespace {

// The df that a cut is made for: df itself below 64, above it df rounded up to
// a multiple of 2^(e - 5), 2^e <= df < 2^(e + 1), at most df (1 + 1/32), and
// the index of that value among them (dense from 0). The p-value of a t falls
// as df rises (lighter tails), so a cut made for a larger df, below which every
// t gives a p-value above the bound with that df, serves df itself: the exact
// p-value of a t is at least its value with the larger df, and AdmissionCut's
// relative step of 1e-4 in t stays far above the tail's computed accuracy. A
// scan's df values (the used individuals of each pair less the parameters) then
// share a few cuts instead of each making its own, on every thread, each time
// the bound falls.
struct CutDf {
  int df;
  std::size_t index;
};

CutDf cut_df(int df) {
  if (df < 64) return {df, static_cast<std::size_t>(df)};
  const int e = std::bit_width(static_cast<unsigned>(df)) - 1;
  const int shift = e - 5;
  const int q = ((df - 1) >> shift) + 1;  // 32 .. 64
  return {q << shift, 64 + 33 * static_cast<std::size_t>(e - 6) + static_cast<std::size_t>(q - 32)};
}

}  // namespace

double AdmissionCut::cut(int df, double plast) {
  if (df <= 0 || df > (1 << 24)) return admission_cut(df, plast);
  if (df == last_df_ && plast == last_plast_) return last_cut_;  // most calls repeat the last ones
  const CutDf d = cut_df(df);
  if (cache_.size() <= d.index) cache_.resize(d.index + 1);
  Entry& e = cache_[d.index];
  // A cut made for a bound at or above plast is valid (it is lower); refresh
  // it once plast has fallen below 0.8 of that bound.
  if (!(e.plast >= plast) || plast < 0.8 * e.plast || e.plast == 2.0) e = {plast, admission_cut(d.df, plast)};
  last_df_ = df, last_plast_ = plast, last_cut_ = e.cut;
  return e.cut;
}

}  // namespace zandik

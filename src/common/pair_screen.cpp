#include "common/pair_screen.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>

#include "common/distributions.hpp"
#include "common/lanes.hpp"
#include "common/pair_cells.hpp"
#include "common/partition.hpp"
#include "common/partition_bounds.hpp"

// Why the screen never drops a result that the exact scan keeps.
//
// Take one testable pair (all nine cells filled, df > 0) and one contrast with
// coefficients c_k, the very numbers that the routine gets from PARTITION for the
// same frequencies. Write m_k for the exact cell means, n_k for the counts, N for
// their sum, SSE for the exact sum of squares within the cells. In exact
// arithmetic, for any vector c,
//   |sum_k c_k m_k| = |sum_k (c_k / sqrt(n_k)) (sqrt(n_k) m_k)|
//   t = |c.m| / sqrt(w MSE), w = sum_k c_k^2 / n_k, MSE = SSE / df.
// The screen works in z = (y - mu) / scale, where the cell sums are X_k = S_k
// / scale - n_k nu (nu = mu / scale), so that c.m = scale (sum_k c_k X_k / n_k +
// nu sum_k c_k); t does not depend on scale. It holds estimates of the X_k with
// proven error bounds err_k (single-precision sums of at most 16 terms per lane
// before they go into double, differences of exactly known double sums), so
//   |c.m| / scale <= |sum c_k x_k / n_k + nu s| + sum |c_k| err_k / n_k (+ rounding),
// and SSE = sum z^2 - sum_k X_k^2 / n_k >= Q_lo - sum_k (|x_k| + err_k)^2 / n_k.
// That bounds the exact t from above. The routine computes t in double: its cell
// means carry the rounding of ordered sums (at most gamma_N sum |y| per cell),
// its SSE uses those means, which can only raise the sum of squares, less its
// own rounding (relative gamma_N), and its estimate, variance, square root and
// quotient add a few roundings each; the bound is widened by a relative
// (4N + 64) u for the mean square, 64 u for the rest and an absolute 4 (N + 16)
// u sqrt(sum y^2 / MSE) for the rounding of the estimate (u = 2^-53). Every
// step of the bound itself is widened by more than its own rounding. Where the
// lower bound on SSE is not above 0 (near-perfect fits, residuals that cancel,
// values that are not finite) no bound is given (+infinity) and the pair is
// tested exactly.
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
// exactly (0.999 and 1) by the caller and never screened.

namespace zandik {
namespace {

constexpr double kUnit = 0x1p-53;          // unit roundoff of double
constexpr double kFloatSumError = 1.5e-6;  // >= gamma_16 of float plus the conversion of z
constexpr double kTiny = 0x1p-149;         // largest error of a float that underflows

}  // namespace

ScreenTrait::ScreenTrait(const GenotypePlanes& planes, const double* pheno, int misscode, const int* sex,
                         int sexcode, const RangeRunner& runner) {
  const int nind = planes.nind();
  const auto padded = static_cast<std::size_t>(planes.nwords()) * 64;
  used_.assign(static_cast<std::size_t>(planes.nwords()), 0);
  z_.assign(padded, 0.0);
  zf_.assign(padded, 0.0f);
  const double missing = static_cast<double>(misscode);
  double sum = 0.0;
  int nused = 0;
  for (int i = 0; i < nind; ++i) {
    const double v = pheno[i];
    const bool use = v != missing && v == v && (sex == nullptr || sex[i] == sexcode);
    if (!use) continue;
    used_[static_cast<std::size_t>(i) / 64] |= std::uint64_t{1} << (i % 64);
    sum += v;
    ++nused;
  }
  const double mu = nused > 0 ? sum / nused : 0.0;
  double maxdev = 0.0;
  for (int i = 0; i < nind; ++i)
    if (used_[static_cast<std::size_t>(i) / 64] >> (i % 64) & 1u) maxdev = std::max(maxdev, std::fabs(pheno[i] - mu));
  // A power of two at or above every |y - mu|, so that dividing by it is exact
  // (not finite values make the bounds not finite, and such pairs are tested).
  const double scale = (maxdev > 0.0 && std::isfinite(maxdev)) ? std::ldexp(1.0, std::ilogb(maxdev) + 1) : 1.0;
  nu_ = mu / scale;
  for (int i = 0; i < nind; ++i) {
    if (!(used_[static_cast<std::size_t>(i) / 64] >> (i % 64) & 1u)) continue;
    const double zi = (pheno[i] - mu) / scale;
    z_[static_cast<std::size_t>(i)] = zi;
    zf_[static_cast<std::size_t>(i)] = static_cast<float>(zi);
    abs_total_ += std::fabs(zi);
  }
  const auto nsnp = static_cast<std::size_t>(planes.nsnp());
  class_sum_.assign(3 * nsnp, 0.0);
  class_abs_.assign(3 * nsnp, 0.0);
  squares_.assign(nsnp, 0.0);
  run_ranges(runner, planes.nsnp(), [&](int first, int last) {
    for (auto s = static_cast<std::size_t>(first); s < static_cast<std::size_t>(last); ++s) {
      for (int g = 0; g < 3; ++g) {
        const std::uint64_t* plane = planes.plane(static_cast<int>(s), g);
        double cs = 0.0, ca = 0.0, sq = 0.0;
        for (int w = 0; w < planes.nwords(); ++w) {
          for (std::uint64_t m = plane[w] & used_[static_cast<std::size_t>(w)]; m != 0; m &= m - 1) {
            const double zi = z_[static_cast<std::size_t>(w) * 64 + static_cast<std::size_t>(std::countr_zero(m))];
            cs += zi;
            ca += std::fabs(zi);
            sq += zi * zi;
          }
        }
        class_sum_[3 * s + static_cast<std::size_t>(g)] = cs;
        class_abs_[3 * s + static_cast<std::size_t>(g)] = ca;
        squares_[s] += sq;
      }
    }
  });
}

void ScreenRow::build(const GenotypePlanes& planes, const ScreenTrait& trait, int snp1) {
  s1 = snp1;
  const auto nwords = static_cast<std::size_t>(planes.nwords());
  for (int a = 0; a < 3; ++a) {
    auto& p = pu[a];
    p.resize(nwords);
    const std::uint64_t* plane = planes.plane(snp1, a);
    for (std::size_t w = 0; w < nwords; ++w) p[w] = plane[w] & trait.used()[w];
  }
  for (int a = 0; a < 2; ++a) {
    auto& v = y[a];
    v.assign(nwords * 64, 0.0f);
    for (std::size_t w = 0; w < nwords; ++w)
      for (std::uint64_t m = pu[a][w]; m != 0; m &= m - 1) {
        const std::size_t i = w * 64 + static_cast<std::size_t>(std::countr_zero(m));
        v[i] = trait.zf()[i];
      }
  }
}

void pair_sums(const GenotypePlanes& planes, const ScreenTrait& trait, const ScreenRow& row, int s2,
               const int* counts9, const double* sums4, PairSums& out) {
  const int s1 = row.s1;
  const double* z = trait.z();
  out.nused = 0;
  for (std::size_t k = 0; k < 9; ++k) {
    out.n[k] = counts9[k];
    out.nused += counts9[k];
  }
  // Individuals missing at one SNP: their share of the other SNP's class sums
  // (each class in its own register: no sum waits on a store of another).
  // Branch-free: the class bits of an individual (one per plane, all clear when
  // missing) pick 0/1 weights; classes are not predictable. The bits come from
  // the planes, which the kernel has just read for this pair.
  static constexpr double kPick[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0},
                                         {0, 0, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  auto class_bits = [&planes](int s, int i) {
    const std::size_t w = static_cast<std::size_t>(i) / 64;
    const int b = i % 64;
    return (planes.plane(s, 0)[w] >> b & 1u) | (planes.plane(s, 1)[w] >> b & 1u) << 1 |
           (planes.plane(s, 2)[w] >> b & 1u) << 2;
  };
  double r0 = 0.0, r1 = 0.0, r2 = 0.0, c0 = 0.0, c1 = 0.0, qcorr = 0.0;
  for (const int i : planes.missing(s2)) {
    const double* pick = kPick[class_bits(s1, i)];
    const double zi = z[static_cast<std::size_t>(i)];
    r0 += zi * pick[0];
    r1 += zi * pick[1];
    r2 += zi * pick[2];
    qcorr += (zi * zi) * ((pick[0] + pick[1]) + pick[2]);
  }
  for (const int i : planes.missing(s1)) {
    const double* pick = kPick[class_bits(s2, i)];
    const double zi = z[static_cast<std::size_t>(i)];
    c0 += zi * pick[0];
    c1 += zi * pick[1];
  }
  const double rcorr[3] = {r0, r1, r2}, ccorr[2] = {c0, c1};
  double r[3], c[2];
  for (int a = 0; a < 3; ++a) r[a] = trait.class_sum(s1, a) - rcorr[a];  // class a at s1, a class at s2
  for (int b = 0; b < 2; ++b) c[b] = trait.class_sum(s2, b) - ccorr[b];  // class b at s2, a class at s1
  auto& x = out.x;
  x[0] = sums4[0];
  x[1] = sums4[1];
  x[3] = sums4[2];
  x[4] = sums4[3];
  x[2] = (r[0] - x[0]) - x[1];
  x[5] = (r[1] - x[3]) - x[4];
  x[6] = (c[0] - x[0]) - x[3];
  x[7] = (c[1] - x[1]) - x[4];
  x[8] = (r[2] - x[6]) - x[7];
  out.total = (r[0] + r[1]) + r[2];
  out.squares = trait.squares(s1) - qcorr;

  // Every double sum above is an ordered sum of at most nind + 3 terms whose
  // magnitudes add up to at most abs_total (or, for the squares, squares(s1)).
  const double nind = planes.nind();
  const double eta = (4.0 * nind + 64.0) * kUnit * trait.abs_total();
  auto& e = out.err;
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b) {
      const double mass = std::min(trait.class_abs(s1, a), trait.class_abs(s2, b));
      e[static_cast<std::size_t>(3 * a + b)] = kFloatSumError * mass + nind * kTiny + eta;
    }
  e[2] = e[0] + e[1] + 2.0 * eta;
  e[5] = e[3] + e[4] + 2.0 * eta;
  e[6] = e[0] + e[3] + 2.0 * eta;
  e[7] = e[1] + e[4] + 2.0 * eta;
  e[8] = e[6] + e[7] + 3.0 * eta;
  out.total_err = 5.0 * eta;
  out.squares_err = (8.0 * nind + 64.0) * kUnit * trait.squares(s1);
}

namespace {

// What the cell sums tell about the routine's error mean square and about the
// rounding of its estimates (units of z).
struct ResidualBounds {
  bool bounded = false;      // mse_lo > 0: the bounds below hold
  bool probability = false;  // the routine's mean square is certainly above its noise floor
  double mse_lo = 0.0, mse_hi = 0.0;
  double routine_rounding = 0.0;  // absolute, in t
};

ResidualBounds residual_bounds(const PairSums& sums, double nu, const std::array<double, 9>& inv_n, int df) {
  ResidualBounds r;
  const double n_used = sums.nused;
  double u_hi = 0.0, u_lo = 0.0;
  for (std::size_t k = 0; k < 9; ++k) {
    const double hi = std::fabs(sums.x[k]) + sums.err[k];
    const double lo = std::fmax(std::fabs(sums.x[k]) - sums.err[k], 0.0);
    u_hi += hi * hi * inv_n[k];
    u_lo += lo * lo * inv_n[k];
  }
  u_hi *= 1.0 + 64.0 * kUnit;
  u_lo *= 1.0 - 64.0 * kUnit;
  const double q_lo = sums.squares - sums.squares_err;
  const double q_hi = sums.squares + sums.squares_err;
  const double slack = 8.0 * kUnit * (std::fabs(sums.squares) + u_hi);
  const double sse_lo = (q_lo - u_hi) - slack;
  if (!(sse_lo > 0.0) || !(df > 0)) return r;
  const double routine = (4.0 * n_used + 64.0) * kUnit;
  const double qraw_hi = ((sums.squares + sums.squares_err) + 2.0 * std::fabs(nu) * (std::fabs(sums.total) + sums.total_err) +
                          n_used * nu * nu) * (1.0 + 16.0 * kUnit);
  // The routine's sum of squares about its rounded cell means is the exact one
  // plus sum_k n_k (mean error)^2 <= ((N + 1) u)^2 sum y^2, with its own rounding.
  const double sse_hi = ((q_hi - u_lo) + slack + 4.0 * (n_used + 1.0) * kUnit * (n_used + 1.0) * kUnit * qraw_hi) *
                        (1.0 + 16.0 * kUnit);
  r.mse_lo = sse_lo / df * (1.0 - routine);
  r.mse_hi = sse_hi / df * (1.0 + routine);
  r.routine_rounding = routine * std::sqrt(qraw_hi / r.mse_lo);
  r.bounded = r.mse_lo > 0.0 && r.routine_rounding == r.routine_rounding;
  r.probability = r.bounded && sse_lo * (1.0 - routine) > 2.0 * kResidualNoise * qraw_hi && std::isfinite(r.mse_hi);
  return r;
}

std::array<double, 9> inverse_counts(const PairSums& sums) {
  std::array<double, 9> inv_n{};
  for (std::size_t k = 0; k < 9; ++k) inv_n[k] = 1.0 / sums.n[k];
  return inv_n;
}

}  // namespace

void contrast_t_bounds(const PairSums& sums, double nu, const double* concoef, int df, ContrastBounds& out) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  out.tmax.fill(inf);
  out.tmin.fill(0.0);
  // 1 / n_k once; each product with it adds one rounding, within the widening.
  const std::array<double, 9> inv_n = inverse_counts(sums);
  const ResidualBounds rb = residual_bounds(sums, nu, inv_n, df);
  if (!rb.bounded) return;
  std::array<double, 9> mean{}, mean_err{};
  for (std::size_t k = 0; k < 9; ++k) {
    mean[k] = sums.x[k] * inv_n[k];
    mean_err[k] = sums.err[k] * inv_n[k];
  }
  // The four contrasts side by side (their coefficients of a cell are
  // contiguous), each lane summing over the cells in order.
  double e[4] = {}, s[4] = {}, mag[4] = {}, cabs[4] = {}, dev[4] = {}, w[4] = {};
  for (std::size_t k = 0; k < 9; ++k) {
    const double* c = concoef + 4 * k;
    const double mk = mean[k], amk = std::fabs(mean[k]), ek = mean_err[k], ik = inv_n[k];
    for (std::size_t j = 0; j < 4; ++j) {
      const double cj = c[j], acj = std::fabs(c[j]);
      e[j] += cj * mk;
      s[j] += cj;
      mag[j] += acj * amk;
      cabs[j] += acj;
      dev[j] += acj * ek;
      w[j] += cj * cj * ik;
    }
  }
  for (std::size_t j = 0; j < 4; ++j) {
    const double centre = std::fabs(e[j] + nu * s[j]);
    const double spread = dev[j] * (1.0 + 32.0 * kUnit) + 32.0 * kUnit * (mag[j] + std::fabs(nu) * cabs[j]);
    const double w_lo = w[j] * (1.0 - 32.0 * kUnit);
    if (!(w_lo > 0.0)) continue;
    const double t = (centre + spread) / std::sqrt(w_lo * rb.mse_lo) * (1.0 + 64.0 * kUnit) + rb.routine_rounding;
    if (t == t) out.tmax[j] = t;
    if (!rb.probability) continue;
    const double lo = (centre - spread) / std::sqrt(w[j] * (1.0 + 32.0 * kUnit) * rb.mse_hi) * (1.0 - 64.0 * kUnit) -
                      rb.routine_rounding * (1.0 + 64.0 * kUnit);
    if (lo > 0.0 && lo <= out.tmax[j]) out.tmin[j] = lo;
  }
}

double BetweenCellsBound::at(double ratio) const {
  if (!(ratio < std::numeric_limits<double>::infinity())) return std::numeric_limits<double>::infinity();
  const double t = (base + per_ratio * ratio) * (1.0 + 4.0 * kUnit);
  return t == t ? t : std::numeric_limits<double>::infinity();
}

BetweenCellsBound between_cells_t_bound(const PairSums& sums, double nu, int df) {
  BetweenCellsBound out;
  const std::array<double, 9> inv_n = inverse_counts(sums);
  const ResidualBounds rb = residual_bounds(sums, nu, inv_n, df);
  if (!rb.bounded) return out;
  // Deviations of the cell sums from rho n_k, rho the pair's mean (any value
  // serves: the argument holds for every rho), widened by the rounding of n_k
  // rho and of the difference.
  const double rho = sums.total / sums.nused;
  double ssb = 0.0;
  for (std::size_t k = 0; k < 9; ++k) {
    const double expected = sums.n[k] * rho;
    const double d = std::fabs(sums.x[k] - expected);
    const double hi = d + sums.err[k] + 2.0 * kUnit * (std::fabs(expected) + d);
    ssb += hi * hi * inv_n[k];
  }
  ssb *= 1.0 + 64.0 * kUnit;
  const double root_mse = std::sqrt(rb.mse_lo);
  const double base = std::sqrt(ssb / rb.mse_lo) * (1.0 + 64.0 * kUnit) + rb.routine_rounding;
  const double per_ratio = std::fabs(rho + nu) / root_mse * (1.0 + 64.0 * kUnit);
  if (base == base && per_ratio == per_ratio) out = {base, per_ratio};
  return out;
}

void RowScreen::partition_pending() {
  // PARTITION of the routine's frequencies n(a, b) / N, eight pairs at a time.
  constexpr auto kW = static_cast<std::size_t>(lanes::kWidth);
  gfrq_.resize(9 * kW);
  std::array<double, 36 * kW> lane_coef{};
  for (std::size_t b0 = 0; b0 < pending_.size(); b0 += kW) {
    const std::size_t nbatch = std::min(kW, pending_.size() - b0);
    for (std::size_t l = 0; l < kW; ++l) {
      // Lanes past the batch repeat its first table.
      const std::size_t p = pending_[b0 + (l < nbatch ? l : 0)];
      pair_cells::CellSums c;
      for (std::size_t k = 0; k < 9; ++k) c.n[k] = counts_[9 * p + k];
      c.nused = sums_[p].nused;
      double g[9];
      pair_cells::cell_frequencies(c, g);
      for (std::size_t k = 0; k < 9; ++k) gfrq_[kW * k + l] = g[k];
    }
    PARTITION_LANES(gfrq_.data(), lane_coef.data());
    for (std::size_t l = 0; l < nbatch; ++l) {
      const std::size_t p = pending_[b0 + l];
      for (std::size_t i = 0; i < 36; ++i) concoef_[36 * p + i] = lane_coef[kW * i + l];
      have_coef_[p] = 1;
    }
  }
  pending_.clear();
}

void RowScreen::run(ScreenPath path, const GenotypePlanes& planes, const ScreenTrait& trait, int s1, int first,
                    int last, int nfixdf, bool same_used, AdmissionCut& cut, double plast) {
  const auto npair = static_cast<std::size_t>(last - first);
  row_.build(planes, trait, s1);
  counts_.resize(9 * npair);
  sums4_.resize(4 * npair);
  row_kernel(path, planes, row_, first, last, counts_.data(), sums4_.data());
  if (!same_used) {
    // Counts decide testability and df.
    kind_.resize(npair);
    df_.resize(npair);
    ratio_.assign(npair, std::numeric_limits<double>::quiet_NaN());
    have_coef_.assign(npair, 0);
    concoef_.resize(36 * npair);
    for (std::size_t p = 0; p < npair; ++p) {
      pair_cells::CellSums c;
      for (std::size_t k = 0; k < 9; ++k) c.n[k] = counts_[9 * p + k];
      for (std::size_t k = 0; k < 9; ++k) c.nused += c.n[k];
      df_[p] = error_df(c.nused, nfixdf, 9);
      kind_[p] = !pair_cells::all_cells_filled(c) ? Status::kEmptyCell
                 : df_[p] <= 0                    ? Status::kNoErrorDf
                                                  : Status::kBounded;
    }
  }
  status_.resize(npair);
  sums_.resize(npair);
  bounds_.resize(npair);
  pending_.clear();
  for (std::size_t p = 0; p < npair; ++p) {
    status_[p] = kind_[p];
    if (kind_[p] != Status::kBounded) continue;
    PairSums& sums = sums_[p];
    pair_sums(planes, trait, row_, first + static_cast<int>(p), counts_.data() + 9 * p, sums4_.data() + 4 * p, sums);
    // The pre-screen: its base alone reaching the cut passes the pair on; below
    // it, the row ratios (from the counts, once) decide.
    const double c = cut.cut(df_[p], plast);
    const BetweenCellsBound between = between_cells_t_bound(sums, trait.nu(), df_[p]);
    if (between.base < c) {
      if (ratio_[p] != ratio_[p]) {
        const std::array<double, 4> r = partition_row_sum_ratios(sums.n);
        ratio_[p] = std::max({r[0], r[1], r[2], r[3]});
      }
      if (between.at(ratio_[p]) < c) {
        status_[p] = Status::kBelowCut;
        continue;
      }
    }
    if (!have_coef_[p]) pending_.push_back(p);
  }
  partition_pending();
  for (std::size_t p = 0; p < npair; ++p)
    if (status_[p] == Status::kBounded) contrast_t_bounds(sums_[p], trait.nu(), concoef_.data() + 36 * p, df_[p], bounds_[p]);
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

double AdmissionCut::cut(int df, double plast) {
  if (df < 0 || df > (1 << 24)) return admission_cut(df, plast);
  if (cache_.size() <= static_cast<std::size_t>(df)) cache_.resize(static_cast<std::size_t>(df) + 1);
  Entry& e = cache_[static_cast<std::size_t>(df)];
  // A cut made for a bound at or above plast is valid (it is lower); refresh
  // it once plast has fallen below 0.8 of that bound.
  if (!(e.plast >= plast) || plast < 0.8 * e.plast || e.plast == 2.0) e = {plast, admission_cut(df, plast)};
  return e.cut;
}

}  // namespace zandik

#include "zandik3/gls_adjustment.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "common/distributions.hpp"
#include "common/family.hpp"
#include "common/ginv.hpp"

namespace zandik3 {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::size_t to_size(int n) { return static_cast<std::size_t>(n); }

// Work tables of one trait, made once before its first cycle. The used records
// are numbered 0 .. nobs-1 in family order; stretch holds the block sizes of the
// families that have used records, in order.
struct Work {
  int nx = 0;
  std::size_t nobs = 0;
  int maxs = 0;                 // the longest stretch
  std::vector<int> stretch;
  std::vector<double> xobs;     // nobs x nx
  std::vector<double> yobs;     // nobs
  std::vector<double> xw;       // nobs x nx: L xobs
  std::vector<double> yw;       // nobs: L yobs
  std::vector<double> rw;       // nobs: yw - xw beta
  std::vector<double> yraw;     // nobs: the used values as read (yobs may be taken less a centre)
  std::vector<double> r2;       // nobs: rw less its own fit
  std::vector<double> m;        // nobs: sum_a |xobs_a beta_a|, then whitened in magnitude
  std::vector<double> ya;       // nobs: |L| |yobs|
  std::vector<double> yra;      // nobs: |L| |yraw|
  std::vector<double> g2;       // nx: xw'rw
  std::vector<double> delta;    // nx: xtx g2
  std::vector<double> xtx;      // nx x nx: xw'xw, then its generalized inverse
  std::vector<double> g;        // nx: xw'yw
  std::vector<double> beta;     // nx
  std::vector<double> diag;     // maxs: L(i,i) of a row with `a` records after it, by a
  std::vector<double> off;      // maxs: L(i,j), j > i, of that row
  std::vector<double> u;        // maxs: (L 1)(i) of that row = diag + a off

  const double* xobs_column(int j) const { return xobs.data() + to_size(j) * nobs; }
  double* xw_column(int j) { return xw.data() + to_size(j) * nobs; }
};

// Compaction: the design rows and values of the records with a value of the trait.
Work make_work(DesignView design, std::span<const double> y, std::span<const int> famused, double missing) {
  const std::size_t nind = y.size();
  if (design.nx < 0 || design.xmat.size() != nind * to_size(design.nx)) {
    throw std::invalid_argument("fit_trait: the design does not hold nind x nx values");
  }
  Work w;
  w.nx = design.nx;
  std::vector<std::size_t> used;
  for (std::size_t i = 0; i < nind; ++i) {
    if (is_present(y[i], missing)) used.push_back(i);
  }
  w.nobs = used.size();
  long long total = 0;
  for (const int s : famused) {
    if (s < 0) throw std::invalid_argument("fit_trait: a negative block size");
    total += s;
    if (s > 0) w.stretch.push_back(s);
    w.maxs = std::max(w.maxs, s);
  }
  if (total != static_cast<long long>(w.nobs)) {
    throw std::invalid_argument("fit_trait: the block sizes do not add up to the records with a value");
  }
  const std::size_t nx = to_size(w.nx);
  w.xobs.resize(w.nobs * nx);
  for (std::size_t j = 0; j < nx; ++j) {
    const double* x = design.xmat.data() + j * nind;
    for (std::size_t k = 0; k < w.nobs; ++k) w.xobs[k + j * w.nobs] = x[used[k]];
  }
  w.yobs.resize(w.nobs);
  for (std::size_t k = 0; k < w.nobs; ++k) w.yobs[k] = y[used[k]];
  w.yraw = w.yobs;
  // With an intercept of 1 at every used record, the values are taken less the
  // first of them (exact for values within a factor of 2 of it): no residual
  // changes in exact arithmetic, and the rounding of the fits stays at the size
  // of the trait's variation rather than of its mean.
  bool intercept = w.nx > 0 && w.nobs > 0;
  for (std::size_t k = 0; intercept && k < w.nobs; ++k) intercept = w.xobs[k] == 1.0;
  if (intercept) {
    const double centre = w.yobs[0];
    for (double& v : w.yobs) v -= centre;
  }
  w.xw.resize(w.nobs * nx);
  w.yw.resize(w.nobs);
  w.rw.resize(w.nobs);
  w.r2.resize(w.nobs);
  w.m.resize(w.nobs);
  w.ya.resize(w.nobs);
  w.yra.resize(w.nobs);
  w.g2.resize(nx);
  w.delta.resize(nx);
  w.xtx.resize(nx * nx);
  w.g.resize(nx);
  w.beta.resize(nx);
  w.diag.resize(to_size(w.maxs));
  w.off.resize(to_size(w.maxs));
  w.u.resize(to_size(w.maxs));
  return w;
}

// The rows of the whitening matrix for the components in force, exactly as MYL
// makes them; a family of s records uses rows a = s-1 (its first record) down
// to 0 (its last).
void make_rows(Work& w, double varfam, double varres) {
  for (int a = 0; a < w.maxs; ++a) {
    const zandik::MylRow row = zandik::MYL_row(a, varfam, varres);
    w.diag[to_size(a)] = row.diag;
    w.off[to_size(a)] = row.off;
    w.u[to_size(a)] = row.diag + static_cast<double>(a) * row.off;
  }
}

// out = L v family by family: (L v)(i) = L(i,i) v(i) + L(i,j>i) (v(i+1) + ... + v(s)).
void whiten(const Work& w, const double* v, double* out) {
  std::size_t p = 0;
  for (const int s : w.stretch) {
    double later = 0.0;
    for (int i = s - 1; i >= 0; --i) {
      const std::size_t a = to_size(s - 1 - i);
      const double x = v[p + to_size(i)];
      out[p + to_size(i)] = w.diag[a] * x + w.off[a] * later;
      later += x;
    }
    p += to_size(s);
  }
}

double dot(const double* a, const double* b, std::size_t n) {
  double s = 0.0;
  for (std::size_t k = 0; k < n; ++k) s += a[k] * b[k];
  return s;
}

// One generalized-least-squares fit for the whitening in w.diag / w.off:
// xw, yw, xtx = GINV(xw'xw), beta = xtx xw'yw, rw = yw - xw beta.
// Returns the rank of xw'xw: the columns that GINV kept.
int fit_cycle(Work& w) {
  const int nx = w.nx;
  const std::size_t n = w.nobs;
  for (int j = 0; j < nx; ++j) whiten(w, w.xobs_column(j), w.xw_column(j));
  whiten(w, w.yobs.data(), w.yw.data());
  for (int c = 0; c < nx; ++c) {
    for (int r = c; r < nx; ++r) w.xtx[to_size(r) + to_size(c) * to_size(nx)] = dot(w.xw_column(r), w.xw_column(c), n);
  }
  zandik::GINV(nx, w.xtx.data());
  int rank = 0;
  for (int a = 0; a < nx; ++a) {
    w.g[to_size(a)] = dot(w.xw_column(a), w.yw.data(), n);
    if (w.xtx[to_size(a) * (to_size(nx) + 1)] > 0.0) ++rank;
  }
  std::fill(w.beta.begin(), w.beta.end(), 0.0);
  for (int b = 0; b < nx; ++b) {
    const double* col = w.xtx.data() + to_size(b) * to_size(nx);
    for (int a = 0; a < nx; ++a) w.beta[to_size(a)] += col[a] * w.g[to_size(b)];
  }
  std::copy(w.yw.begin(), w.yw.end(), w.rw.begin());
  for (int j = 0; j < nx; ++j) {
    const double bj = w.beta[to_size(j)];
    const double* x = w.xw_column(j);
    for (std::size_t k = 0; k < n; ++k) w.rw[k] -= x[k] * bj;
  }
  return rank;
}

// out = |L| |v| family by family: the magnitudes that (L v)(i) is formed from.
void whiten_magnitudes(const Work& w, const double* v, double* out) {
  std::size_t p = 0;
  for (const int s : w.stretch) {
    double later = 0.0;
    for (int i = s - 1; i >= 0; --i) {
      const std::size_t a = to_size(s - 1 - i);
      const double x = std::fabs(v[p + to_size(i)]);
      out[p + to_size(i)] = std::fabs(w.diag[a]) * x + std::fabs(w.off[a]) * later;
      later += x;
    }
    p += to_size(s);
  }
}

// Whether the cycle's whitened residuals rw are rounding noise: the fixed
// effects explain the trait exactly. The residuals less their own fit (rw -
// xw G xw'rw) keep only the rounding of forming the whitened values and the
// fitted values, the part of rw in the span of xw (the rounding of beta) gone;
// each whitened value rounds by at most (s + nx + 1) u of the magnitudes it is
// formed from, |L| (|y| + sum_a |x_a beta_a|), s the family's size, so the
// residuals are noise when the sum of squares of the rest is at most
// (4 (maxs + nx + 2) u)^2 sum (|L| (|y| + sum_a |x_a beta_a|))^2, and never
// above kResidualNoise times that of |L| |y| (residuals_are_noise).
bool residuals_are_noise(Work& w) {
  const std::size_t n = w.nobs;
  const int nx = w.nx;
  for (int a = 0; a < nx; ++a) w.g2[to_size(a)] = dot(w.xw_column(a), w.rw.data(), n);
  std::fill(w.delta.begin(), w.delta.end(), 0.0);
  for (int b = 0; b < nx; ++b) {
    const double* col = w.xtx.data() + to_size(b) * to_size(nx);
    for (int a = 0; a < nx; ++a) w.delta[to_size(a)] += col[a] * w.g2[to_size(b)];
  }
  std::copy(w.rw.begin(), w.rw.end(), w.r2.begin());
  std::fill(w.m.begin(), w.m.end(), 0.0);
  for (int j = 0; j < nx; ++j) {
    const double dj = w.delta[to_size(j)];
    const double bj = w.beta[to_size(j)];
    const double* xw = w.xw_column(j);
    const double* x = w.xobs_column(j);
    for (std::size_t k = 0; k < n; ++k) {
      w.r2[k] -= xw[k] * dj;
      w.m[k] += std::fabs(x[k] * bj);
    }
  }
  std::vector<double> mw(n);
  whiten_magnitudes(w, w.m.data(), mw.data());
  whiten_magnitudes(w, w.yobs.data(), w.ya.data());
  whiten_magnitudes(w, w.yraw.data(), w.yra.data());
  const double units = 4.0 * (static_cast<double>(w.maxs) + static_cast<double>(nx) + 2.0);
  return zandik::residuals_are_noise(w.ya, mw, w.r2, w.yra, units);
}

struct Update {
  double varfam = 0.0;
  double varres = 0.0;
};

// The sums of a cycle and the new components from those in force:
//   Q = sum over families of (u'r)^2 with u = L 1 (M = L J L' = u u'),
//   Tfam = sum of ||u||^2 (the traces of M), S = sum of (L'r)^2 over the used
//   records, Tres = sum of s((s-1) varfam + varres) / ((s varfam + varres) varres).
Update update_components(const Work& w, double varfam, double varres) {
  double q = 0.0;
  double tfam = 0.0;
  double sres = 0.0;
  double tres = 0.0;
  std::size_t p = 0;
  for (const int s : w.stretch) {
    double ur = 0.0;
    double head = 0.0;  // sum over the earlier rows k of L(k,i) r(k), i.e. L(k,j>k) r(k)
    for (int i = 0; i < s; ++i) {
      const std::size_t a = to_size(s - 1 - i);
      const double r = w.rw[p + to_size(i)];
      const double pw = w.diag[a] * r + head;  // (L'r)(i)
      sres += pw * pw;
      head += w.off[a] * r;
      ur += w.u[a] * r;
      tfam += w.u[a] * w.u[a];
    }
    q += ur * ur;
    const double ds = static_cast<double>(s);
    tres += ds * ((ds - 1.0) * varfam + varres) / ((ds * varfam + varres) * varres);
    p += to_size(s);
  }
  return {q * varfam / tfam, sres * varres / tres};
}

// The power-of-two exponent k that brings a total variance v near 1:
// v / 4^k lies in [0.5, 2). 0 when v is not a positive finite number.
int unit_scale_exponent(double v) {
  if (!(v > 0.0) || !std::isfinite(v)) return 0;
  int e = 0;
  (void)std::frexp(v, &e);  // v = m 2^e, 0.5 <= m < 1
  return e >= 0 ? e / 2 : -((1 - e) / 2);
}

// After the first cycle: from here on the iteration runs on yobs / 2^k, with k
// from the first cycle's components. The first cycle of that run (from 1.0 and
// 1.0, like this one) is this cycle with rw divided by 2^k and the new
// components by 4^k, exactly, so it is not repeated. Returns k.
int go_to_unit_scale(Work& w, Update& next) {
  const int k = unit_scale_exponent(next.varfam + next.varres);
  if (k != 0) {
    for (double& v : w.yobs) v = std::ldexp(v, -k);
    for (double& v : w.yraw) v = std::ldexp(v, -k);
    for (double& v : w.rw) v = std::ldexp(v, -k);
    next.varfam = std::ldexp(next.varfam, -2 * k);
    next.varres = std::ldexp(next.varres, -2 * k);
  }
  return k;
}

bool all_finite(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

void set_not_estimable(TraitFit& fit, TraitOutcome outcome) {
  fit.summary.outcome = outcome;
  fit.summary.varfam = kNaN;
  fit.summary.varres = kNaN;
  fit.rw.clear();
}

}  // namespace

TraitFit fit_trait(DesignView design, std::span<const double> y, std::span<const int> famused, int misscode) {
  Work w = make_work(design, y, famused, static_cast<double>(misscode));
  TraitFit fit;
  fit.summary.nobs = static_cast<int>(w.nobs);
  if (w.nobs == 0) {
    // The first cycle finds Q = Tfam = S = Tres = 0: both components 0 / 0.
    fit.summary.cycles = 1;
    set_not_estimable(fit, TraitOutcome::kNoRecords);
    return fit;
  }

  int k = 0;  // the iteration runs on y / 2^k
  double varfam = 1.0;
  double varres = 1.0;
  double dfam = 1.0;
  double dres = 1.0;
  int cycles = 0;
  while (cycles < kMaxVcIter && (dfam > kVcTol || dres > kVcTol)) {
    make_rows(w, varfam, varres);
    const int rank = fit_cycle(w);
    ++cycles;
    fit.summary.cycles = cycles;
    fit.wvarfam = varfam;
    fit.wvarres = varres;
    if (w.nobs <= to_size(rank)) {
      set_not_estimable(fit, TraitOutcome::kNotEstimable);
      return fit;
    }
    if (residuals_are_noise(w)) {
      fit.summary.outcome = TraitOutcome::kExplained;
      fit.summary.varfam = std::ldexp(varfam, 2 * k);
      fit.summary.varres = std::ldexp(varres, 2 * k);
      fit.scale = std::ldexp(1.0, k);
      fit.rw.assign(w.nobs, 0.0);
      return fit;
    }
    Update next = update_components(w, varfam, varres);
    if (cycles == 1) k = go_to_unit_scale(w, next);
    dfam = std::fabs(next.varfam - varfam);
    dres = std::fabs(next.varres - varres);
    varfam = next.varfam;
    varres = next.varres;
  }

  fit.summary.varfam = std::ldexp(varfam, 2 * k);
  fit.summary.varres = std::ldexp(varres, 2 * k);
  fit.scale = std::ldexp(1.0, k);
  fit.rw = std::move(w.rw);
  if (!std::isfinite(fit.summary.varfam) || !std::isfinite(fit.summary.varres) || !(fit.summary.varres > 0.0) ||
      !all_finite(fit.rw)) {
    set_not_estimable(fit, TraitOutcome::kNotEstimable);
  }
  return fit;
}

void place_whitened_residuals(const TraitFit& fit, std::span<const double> y, int misscode, std::span<double> out) {
  const double missing = static_cast<double>(misscode);
  std::fill(out.begin(), out.end(), missing);
  if (!fit.summary.estimated()) return;
  std::size_t k = 0;
  for (std::size_t i = 0; i < y.size() && i < out.size(); ++i) {
    if (is_present(y[i], missing) && k < fit.rw.size()) out[i] = fit.rw[k++];
  }
}

void place_adjusted_values(const TraitFit& fit, std::span<const double> y, std::span<const int> famused,
                           int misscode, std::span<double> out) {
  const double missing = static_cast<double>(misscode);
  std::fill(out.begin(), out.end(), missing);
  if (!fit.summary.estimated()) return;
  // The adjusted value of every used record, in order, then placed.
  std::vector<double> adjusted;
  adjusted.reserve(fit.rw.size());
  for (const int s : famused) {
    for (int i = 0; i < s && adjusted.size() < fit.rw.size(); ++i) {
      const double r = fit.rw[adjusted.size()];
      const double d = zandik::MYL_row(s - 1 - i, fit.wvarfam, fit.wvarres).diag;
      adjusted.push_back(d < zandik::kGinvTolerance ? 0.0 : (r / d) * fit.scale);
    }
  }
  std::size_t next = 0;
  for (std::size_t i = 0; i < y.size() && i < out.size(); ++i) {
    if (is_present(y[i], missing) && next < adjusted.size()) out[i] = adjusted[next++];
  }
}

std::vector<int> GlsAdjustment::unestimated() const {
  std::vector<int> list;
  for (std::size_t t = 0; t < traits.size(); ++t) {
    if (!traits[t].estimated()) list.push_back(static_cast<int>(t + 1));
  }
  return list;
}

GlsAdjustment gls_adjust(DesignView design, std::span<const double> ytrait, int ntrait, const Families& families,
                         int misscode, int nfactor) {
  const int nind = families.nind;
  if (ntrait != families.ntrait || ytrait.size() != to_size(nind) * to_size(ntrait)) {
    throw std::invalid_argument("gls_adjust: the trait table does not match the families");
  }
  GlsAdjustment result;
  result.nind = nind;
  result.ntrait = ntrait;
  result.nx = design.nx;
  result.nfixdf = design.nx - nfactor;
  result.ywres.resize(ytrait.size());
  result.yadj.resize(ytrait.size());
  for (int t = 1; t <= ntrait; ++t) {
    const std::size_t at = to_size(t - 1) * to_size(nind);
    const std::span<const double> y = ytrait.subspan(at, to_size(nind));
    const std::span<double> ywres(result.ywres.data() + at, to_size(nind));
    const std::span<double> yadj(result.yadj.data() + at, to_size(nind));
    const TraitFit fit = fit_trait(design, y, families.used(t), misscode);
    place_whitened_residuals(fit, y, misscode, ywres);
    place_adjusted_values(fit, y, families.used(t), misscode, yadj);
    result.traits.push_back(fit.summary);
  }
  return result;
}

}  // namespace zandik3

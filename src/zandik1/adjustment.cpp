#include "zandik1/adjustment.hpp"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <string>

#include "common/distributions.hpp"
#include "common/ginv.hpp"
#include "io/run_error.hpp"

namespace zandik1 {
namespace {

std::size_t to_size(int n) { return static_cast<std::size_t>(n); }

bool is_present(double y, double missing) { return y != missing && !std::isnan(y); }

// Sum over the present records, in order, of a(i) * b(i).
double dot_present(const double* a, const double* b, const std::vector<int>& present, bool all_present) {
  double s = 0.0;
  if (all_present) {
    for (std::size_t i = 0; i < present.size(); ++i) s += a[i] * b[i];
  } else {
    for (const int i : present) s += a[i] * b[i];
  }
  return s;
}

// xtx (nx x nx) = G, the generalized inverse of X'X over the present records.
void invert_normal_matrix(const FixedEffectDesign& design, const std::vector<int>& present, bool all_present,
                          std::vector<double>& xtx) {
  const int nx = design.nx;
  // Lower triangle of X'X: entry (r, c), r >= c, summed over the present records in order.
  for (int c = 1; c <= nx; ++c) {
    for (int r = c; r <= nx; ++r) {
      xtx[to_size(r - 1) + to_size(c - 1) * to_size(nx)] =
          dot_present(design.column(r), design.column(c), present, all_present);
    }
  }
  zandik::GINV(nx, xtx.data());
}

// Work storage of the fits, made once for all traits.
struct FitWork {
  std::vector<double> ginv;    // nx x nx: G of the present records in `inverted`
  std::vector<int> inverted;   // present records whose G is in ginv
  bool have_inverse = false;
  std::vector<double> g;       // nx: X'y
  std::vector<double> beta;    // nx: G X'y
  std::vector<double> fitted;  // nind: X beta at the present records
  std::vector<double> values;     // nind: y at the present records, in order
  std::vector<double> residuals;  // nind: y - fitted at the present records

  FitWork(int nx, int nind)
      : ginv(to_size(nx) * to_size(nx)),
        g(to_size(nx)),
        beta(to_size(nx)),
        fitted(to_size(nind)),
        values(to_size(nind)),
        residuals(to_size(nind)) {}
};

// out(i) = y(i) - f(i) at the present records, with the fitted values
// f = X (G (X'y)) and G in work.ginv. When the residuals are rounding noise of
// the fit (residuals_are_noise: their sum of squares is at most kResidualNoise
// times that of the present values), the design explains the trait exactly
// and every out(i) at a present record is 0: noise of about 1E-16 would
// otherwise pass through the tests as variance and give tiny p-values.
void subtract_fit(const FixedEffectDesign& design, const std::vector<int>& present, bool all_present,
                  const double* y, double* out, FitWork& work) {
  const int nx = design.nx;
  const std::vector<double>& ginv = work.ginv;
  std::vector<double>& g = work.g;
  std::vector<double>& beta = work.beta;
  std::vector<double>& fitted = work.fitted;
  for (int a = 1; a <= nx; ++a) g[to_size(a - 1)] = dot_present(design.column(a), y, present, all_present);
  // beta = G g, each entry summed over the design columns in order.
  std::fill(beta.begin(), beta.end(), 0.0);
  for (std::size_t b = 0; b < to_size(nx); ++b) {
    const double* gcol = ginv.data() + b * to_size(nx);
    for (std::size_t a = 0; a < to_size(nx); ++a) beta[a] += gcol[a] * g[b];
  }
  // fitted(k) for the k-th present record, summed over the design columns in order.
  std::fill(fitted.begin(), fitted.begin() + static_cast<std::ptrdiff_t>(present.size()), 0.0);
  for (int a = 1; a <= nx; ++a) {
    const double* xa = design.column(a);
    const double ba = beta[to_size(a - 1)];
    for (std::size_t k = 0; k < present.size(); ++k) fitted[k] += xa[present[k]] * ba;
  }
  const std::size_t nobs = present.size();
  for (std::size_t k = 0; k < nobs; ++k) {
    work.values[k] = y[present[k]];
    work.residuals[k] = work.values[k] - fitted[k];
  }
  const bool explained = zandik::residuals_are_noise(std::span(work.values.data(), nobs),
                                                     std::span(work.residuals.data(), nobs));
  for (std::size_t k = 0; k < nobs; ++k) out[present[k]] = explained ? 0.0 : work.residuals[k];
}

}  // namespace

AdjustedTraits adjust_traits(const FixedEffectDesign& design, std::span<const double> ytrait, int ntrait,
                             int misscode) {
  const int nind = design.nind;
  if (ntrait < 0 || ytrait.size() != to_size(nind) * to_size(ntrait)) {
    zandik::io::refuse("the trait table holds " + std::to_string(ytrait.size()) + " values, not " +
                       std::to_string(nind) + " records x " + std::to_string(ntrait) + " traits");
  }
  AdjustedTraits result;
  result.nind = nind;
  result.ntrait = ntrait;
  result.nfixdf = design.nfixdf;
  result.yadj.assign(ytrait.begin(), ytrait.end());  // missing values stay as read
  const int nx = design.nx;
  if (nx == 0) return result;

  const double missing = static_cast<double>(misscode);
  FitWork work(nx, nind);
  std::vector<int> present;
  present.reserve(to_size(nind));
  for (int t = 0; t < ntrait; ++t) {
    const double* y = ytrait.data() + to_size(t) * to_size(nind);
    present.clear();
    for (int i = 0; i < nind; ++i) {
      if (is_present(y[i], missing)) present.push_back(i);
    }
    if (present.empty()) continue;
    const bool all_present = present.size() == to_size(nind);
    // Traits with the same present records share X'X and its inverse.
    if (!work.have_inverse || present != work.inverted) {
      invert_normal_matrix(design, present, all_present, work.ginv);
      work.inverted = present;
      work.have_inverse = true;
    }
    subtract_fit(design, present, all_present, y, result.yadj.data() + to_size(t) * to_size(nind), work);
  }
  return result;
}

AdjustedTraits adjust_fixed_effects(const PhenotypeTable& phenodata, std::span<const int> factorcol,
                                    std::span<const int> covarcol, std::span<const double> ytrait, int ntrait,
                                    int misscode) {
  const FixedEffectDesign design =
      zandik::scan::build_design(phenodata, factorcol, covarcol, misscode, zandik::scan::Intercept::kNone);
  return adjust_traits(design, ytrait, ntrait, misscode);
}

}  // namespace zandik1

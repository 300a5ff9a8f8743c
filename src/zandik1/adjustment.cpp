#include "zandik1/adjustment.hpp"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <string>
#include <vector>

#include "io/files.hpp"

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
  bool constant_in_span = false;  // for `inverted`: some columns add up to 1 at every present record
  std::vector<double> g;       // nx: X'y
  std::vector<double> beta;    // nx: G X'y
  std::vector<double> fitted;  // nind: X beta at the present records
  std::vector<double> magnitude;  // nind: sum_a |x_a beta_a| at the present records
  std::vector<double> values;     // nind: y (less the centre) at the present records, in order
  std::vector<double> raw;        // nind: y at the present records, in order
  std::vector<double> residuals;  // nind: values - fitted at the present records
  std::vector<double> refit;      // nind: the residuals less their own fit

  FitWork(int nx, int nind)
      : ginv(to_size(nx) * to_size(nx)),
        g(to_size(nx)),
        beta(to_size(nx)),
        fitted(to_size(nind)),
        magnitude(to_size(nind)),
        values(to_size(nind)),
        raw(to_size(nind)),
        residuals(to_size(nind)),
        refit(to_size(nind)) {}
};

// Whether the indicator columns of the first class factor add up to 1 at every
// present record, so that the fit holds a mean term (a misscode of 1 empties
// the indicators, and then it does not).
bool holds_mean_term(const FixedEffectDesign& design, const std::vector<int>& present) {
  if (design.nlevel.empty() || design.nlevel[0] < 1) return false;
  for (const int i : present) {
    double s = 0.0;
    for (int a = 1; a <= design.nlevel[0]; ++a) s += design.column(a)[i];
    if (s != 1.0) return false;
  }
  return true;
}

// The fit of v (values at the present records, in order): fitted = X (G (X'v))
// and, with magnitudes, sum_a |x_a beta_a| at every record.
void fit_values(const FixedEffectDesign& design, const std::vector<int>& present, const double* v, FitWork& work,
                bool magnitudes) {
  const int nx = design.nx;
  const std::size_t nobs = present.size();
  for (int a = 1; a <= nx; ++a) {
    const double* xa = design.column(a);
    double s = 0.0;
    for (std::size_t k = 0; k < nobs; ++k) s += xa[present[k]] * v[k];
    work.g[to_size(a - 1)] = s;
  }
  // beta = G g, each entry summed over the design columns in order.
  std::fill(work.beta.begin(), work.beta.end(), 0.0);
  for (std::size_t b = 0; b < to_size(nx); ++b) {
    const double* gcol = work.ginv.data() + b * to_size(nx);
    for (std::size_t a = 0; a < to_size(nx); ++a) work.beta[a] += gcol[a] * work.g[b];
  }
  // fitted(k) for the k-th present record, summed over the design columns in order.
  std::fill(work.fitted.begin(), work.fitted.begin() + static_cast<std::ptrdiff_t>(nobs), 0.0);
  if (magnitudes) std::fill(work.magnitude.begin(), work.magnitude.begin() + static_cast<std::ptrdiff_t>(nobs), 0.0);
  for (int a = 1; a <= nx; ++a) {
    const double* xa = design.column(a);
    const double ba = work.beta[to_size(a - 1)];
    for (std::size_t k = 0; k < nobs; ++k) work.fitted[k] += xa[present[k]] * ba;
    if (magnitudes)
      for (std::size_t k = 0; k < nobs; ++k) work.magnitude[k] += std::fabs(xa[present[k]] * ba);
  }
}

// out(i) = y(i) - f(i) at the present records, with the fitted values
// f = X (G (X'y)) and G in work.ginv.
//
// When the fit holds a mean term, y is first taken less the value of its first
// present record (exact for values within a factor of 2 of it), which changes
// no residual in exact arithmetic and keeps the rounding of the fit to the
// size of the trait's variation rather than of its mean.
//
// Exact fits. When the design explains the trait exactly (a trait constant
// within the levels of a class factor, a trait that is its own covariate),
// the computed residuals are rounding: X (beta - computed beta), which lies in
// the span of the design, plus the rounding of forming each fitted value and
// residual, at most (nx + 1) u (|y_i| + sum_a |x_a beta_a|) per record. The
// residuals less their own fit (a second pass of the same fit) remove the
// first part to within its own rounding, so the rest is at most twice that
// bound; it is judged rounding noise when its sum of squares is at most
// (4 (nx + 2) u)^2 sum_i (|y_i| + sum_a |x_a beta_a|)^2, and never when it
// is above kResidualNoise times the sum of squares of the present values
// (residuals_are_noise). Then every out(i) at a present record is 0 and the
// trait is noted as explained: noise of about 1E-16 would otherwise pass
// through the tests as variance and give tiny p-values. A trait whose spread
// is small next to its mean keeps its variation.
bool subtract_fit(const FixedEffectDesign& design, const std::vector<int>& present, const double* y, double* out,
                  FitWork& work) {
  const std::size_t nobs = present.size();
  const double centre = work.constant_in_span ? y[present[0]] : 0.0;
  for (std::size_t k = 0; k < nobs; ++k) {
    work.raw[k] = y[present[k]];
    work.values[k] = work.raw[k] - centre;
  }
  fit_values(design, present, work.values.data(), work, true);
  for (std::size_t k = 0; k < nobs; ++k) work.residuals[k] = work.values[k] - work.fitted[k];
  const std::vector<double> magnitude(work.magnitude.begin(), work.magnitude.begin() + static_cast<std::ptrdiff_t>(nobs));
  fit_values(design, present, work.residuals.data(), work, false);
  for (std::size_t k = 0; k < nobs; ++k) work.refit[k] = work.residuals[k] - work.fitted[k];
  const double units = 4.0 * (static_cast<double>(design.nx) + 2.0);
  const bool explained =
      zandik::residuals_are_noise(std::span(work.values.data(), nobs), magnitude, std::span(work.refit.data(), nobs),
                                  std::span(work.raw.data(), nobs), units);
  for (std::size_t k = 0; k < nobs; ++k) out[present[k]] = explained ? 0.0 : work.residuals[k];
  return explained;
}

}  // namespace

AdjustedTraits adjust_traits(const FixedEffectDesign& design, std::span<const double> ytrait, int ntrait,
                             int misscode, std::vector<int>* explained) {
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
      work.constant_in_span = holds_mean_term(design, present);
    }
    if (subtract_fit(design, present, y, result.yadj.data() + to_size(t) * to_size(nind), work) &&
        explained != nullptr)
      explained->push_back(t + 1);
  }
  return result;
}

void warn_explained_traits(std::string_view program_name, std::span<const int> explained,
                           std::span<const std::string> traitname, std::span<const int> traitcol) {
  for (const int t : explained) {
    const auto k = to_size(t - 1);
    zandik::io::write_warning(program_name, "trait " + std::to_string(t) + " (" +
                                                std::string(zandik::io::trim_blanks(traitname[k])) +
                                                ", phenotype column " + std::to_string(traitcol[k]) +
                                                ") is explained exactly by the fixed effects: its residuals are "
                                                "rounding noise; the scans take it as 0 in every record with a value");
  }
}

AdjustedTraits adjust_fixed_effects(const PhenotypeTable& phenodata, std::span<const int> factorcol,
                                    std::span<const int> covarcol, std::span<const double> ytrait, int ntrait,
                                    int misscode, std::vector<int>* explained) {
  const FixedEffectDesign design =
      zandik::scan::build_design(phenodata, factorcol, covarcol, misscode, zandik::scan::Intercept::kNone);
  return adjust_traits(design, ytrait, ntrait, misscode, explained);
}

}  // namespace zandik1

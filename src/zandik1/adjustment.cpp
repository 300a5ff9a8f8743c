#include "zandik1/adjustment.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>

#include "common/distributions.hpp"
#include "common/ginv.hpp"
#include "zandik1/run_error.hpp"

namespace zandik1 {
namespace {

std::size_t to_size(int n) { return static_cast<std::size_t>(n); }

// Hash key of a class value such that equal keys mean equal values under the
// double comparison: -0.0 and 0.0 share a key, and every not-a-number value
// shares one key (so a not-a-number class value forms a level of its own
// rather than a new, empty level at every record).
std::uint64_t level_key(double v) {
  if (std::isnan(v)) return std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN());
  if (v == 0.0) v = 0.0;
  return std::bit_cast<std::uint64_t>(v);
}

// Level number (0-based, in order of first appearance) of every record of one
// class column. Stops at the first level beyond kMaxLevels.
std::vector<int> code_levels(const double* v, int nind, int factor, int col, int& nlevel) {
  std::vector<int> level(to_size(nind));
  std::unordered_map<std::uint64_t, int> seen;
  nlevel = 0;
  for (int i = 0; i < nind; ++i) {
    const auto [it, is_new] = seen.try_emplace(level_key(v[i]), nlevel);
    if (is_new && ++nlevel > kMaxLevels) {
      refuse("class factor " + std::to_string(factor) + " (phenotype column " + std::to_string(col) +
                       ") has more than " + std::to_string(kMaxLevels) + " levels, the limit");
    }
    level[to_size(i)] = it->second;
  }
  return level;
}

void check_columns(const PhenotypeTable& phenodata, std::span<const int> cols, const char* what) {
  for (std::size_t k = 0; k < cols.size(); ++k) {
    if (!phenodata.has_column(cols[k])) {
      refuse(std::string(what) + " " + std::to_string(k + 1) + " names phenotype column " +
                       std::to_string(cols[k]) + ", outside the columns read (1 to " +
                       std::to_string(phenodata.maxcol) + ")");
    }
  }
}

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

FixedEffectDesign build_design(const PhenotypeTable& phenodata, std::span<const int> factorcol,
                               std::span<const int> covarcol, int misscode, Intercept intercept) {
  check_columns(phenodata, factorcol, "class factor");
  check_columns(phenodata, covarcol, "covariate");
  FixedEffectDesign design;
  design.nind = phenodata.nind;
  const int nind = design.nind;

  // Levels of every class factor first: the column count is known before xmat is made.
  std::vector<std::vector<int>> levels;
  long long ncol = (intercept == Intercept::kFirstColumn) ? 1 : 0;
  int factors_with_levels = 0;
  for (std::size_t f = 0; f < factorcol.size(); ++f) {
    int nlevel = 0;
    levels.push_back(
        code_levels(phenodata.column(factorcol[f]), nind, static_cast<int>(f + 1), factorcol[f], nlevel));
    design.nlevel.push_back(nlevel);
    ncol += nlevel;
    if (nlevel > 0) ++factors_with_levels;
  }
  ncol += static_cast<long long>(covarcol.size());
  if (ncol > kMaxDesignColumns) {
    refuse("the fixed-effect design has " + std::to_string(ncol) + " columns, more than " +
                     std::to_string(kMaxDesignColumns) + ", the limit");
  }
  design.nx = static_cast<int>(ncol);
  design.nfixdf = design.nx - factors_with_levels;
  design.xmat.assign(to_size(nind) * to_size(design.nx), 0.0);

  // column(j) is const; fill through the storage directly. x(j) = column j, 0-based.
  auto x = [&design, nind](int j) { return design.xmat.data() + to_size(j) * to_size(nind); };
  int j = 0;
  if (intercept == Intercept::kFirstColumn) {
    std::fill(x(0), x(0) + nind, 1.0);
    j = 1;
  }
  for (std::size_t f = 0; f < levels.size(); ++f) {
    for (int i = 0; i < nind; ++i) x(j + levels[f][to_size(i)])[i] = 1.0;
    j += design.nlevel[f];
  }
  for (const int col : covarcol) {
    const double* v = phenodata.column(col);
    std::copy(v, v + nind, x(j));
    ++j;
  }

  // Design values equal to the missing-value code count as 0; a design of the
  // intercept alone is left as it is.
  if (!factorcol.empty() || !covarcol.empty()) {
    const double missing = static_cast<double>(misscode);
    for (double& v : design.xmat) {
      if (v == missing) v = 0.0;
    }
  }
  return design;
}

AdjustedTraits adjust_traits(const FixedEffectDesign& design, std::span<const double> ytrait, int ntrait,
                             int misscode) {
  const int nind = design.nind;
  if (ntrait < 0 || ytrait.size() != to_size(nind) * to_size(ntrait)) {
    refuse("the trait table holds " + std::to_string(ytrait.size()) + " values, not " +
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
  const FixedEffectDesign design = build_design(phenodata, factorcol, covarcol, misscode);
  return adjust_traits(design, ytrait, ntrait, misscode);
}

}  // namespace zandik1

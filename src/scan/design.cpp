#include "scan/design.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>

#include "io/run_error.hpp"

namespace zandik::scan {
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
      io::refuse("class factor " + std::to_string(factor) + " (phenotype column " + std::to_string(col) +
                 ") has more than " + std::to_string(kMaxLevels) + " levels, the limit");
    }
    level[to_size(i)] = it->second;
  }
  return level;
}

void check_columns(const PhenotypeTable& phenodata, std::span<const int> cols, const char* what) {
  for (std::size_t k = 0; k < cols.size(); ++k) {
    if (!phenodata.has_column(cols[k])) {
      io::refuse(std::string(what) + " " + std::to_string(k + 1) + " names phenotype column " +
                 std::to_string(cols[k]) + ", outside the columns read (1 to " +
                 std::to_string(phenodata.maxcol) + ")");
    }
  }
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
    io::refuse("the fixed-effect design has " + std::to_string(ncol) + " columns" +
               (intercept == Intercept::kFirstColumn ? " (the intercept included)" : "") + ", more than " +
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

}  // namespace zandik::scan

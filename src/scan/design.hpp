#pragma once
// The fixed-effect design of class factors and covariates over the phenotype
// records, which every adjustment of the traits fits.

#include <cstddef>
#include <span>
#include <vector>

#include "scan/phenotype_table.hpp"

namespace zandik::scan {

// Limits of the design; a design beyond them is refused (a RunError refusal, exit status 1).
inline constexpr int kMaxLevels = 1000;          // levels of one class factor
inline constexpr int kMaxDesignColumns = 1000;   // design columns in all

// Whether the design starts with an intercept column. The least-squares scan
// has none (the first class factor carries the mean); the family-structured
// scans put one first.
enum class Intercept { kNone, kFirstColumn };

// The fixed-effect design over all records, in the row order of the phenotype
// table it was built from.
struct FixedEffectDesign {
  int nind = 0;
  int nx = 0;                 // design columns
  int nfixdf = 0;             // nx less one per class factor that has a level
  std::vector<int> nlevel;    // levels of each class factor, in settings order
  std::vector<double> xmat;   // nind x nx, column by column

  // Column j (1-based, 1 .. nx): nind contiguous values.
  const double* column(int j) const {
    return xmat.data() + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nind);
  }
};

// Builds the design from the rows of phenodata, in this column order:
//  - with Intercept::kFirstColumn, a column of ones;
//  - for each class factor (phenotype column factorcol[f]) in settings order, one
//    0/1 indicator column per distinct value, the levels numbered in order of
//    first appearance (exact equality of doubles; every not-a-number value
//    forms one level together);
//  - for each covariate (phenotype column covarcol[m]) in settings order, its
//    values;
//  - then, when there is at least one class factor or covariate, every design
//    value equal to misscode as a double is set to 0 (intercept and class
//    indicators included), so a covariate value equal to misscode enters as 0.
// nfixdf = nx - nfactor. A class factor over no record (nind 0) has no level and
// no column and takes nothing off nfixdf.
// Refuses the run (RunError, exit status 1) when a class factor has more than kMaxLevels levels, when
// the design would have more than kMaxDesignColumns columns, or when a column
// number lies outside 1 .. phenodata.maxcol.
FixedEffectDesign build_design(const PhenotypeTable& phenodata, std::span<const int> factorcol,
                               std::span<const int> covarcol, int misscode,
                               Intercept intercept = Intercept::kNone);

}  // namespace zandik::scan

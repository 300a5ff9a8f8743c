#pragma once
// zandik1's fixed-effect adjustment: the ordinary least-squares residuals of
// every trait on the fixed-effect design.

#include <span>

#include "scan/adjusted_traits.hpp"
#include "scan/design.hpp"
#include "scan/phenotype_table.hpp"

namespace zandik1 {

// The shared types of the stage: the design it fits and what it hands on.
using zandik::scan::AdjustedTraits;
using zandik::scan::FixedEffectDesign;
using zandik::scan::PhenotypeTable;

// Adjusts every trait of ytrait (design.nind x ntrait, column by column) for the
// design by ordinary least squares over the records where that trait is
// present (not equal to misscode as a double and not a number). A present value
// becomes its residual y - X G X'y, with G the generalized inverse (GINV) of X'X
// over the present records; a missing value is copied unchanged. A trait that
// the design explains exactly (its residuals are rounding noise next to its
// present values, zandik::residuals_are_noise) gets 0 at every present record,
// so each of its tests finds no variance. With an empty design (nx 0) yadj is
// an exact copy of ytrait and nfixdf is 0.
// Work storage: nx x nx plus a few vectors of nind; the nind x nind projection
// matrix is never formed. Refuses the run (RunError, exit status 1) when ytrait does not hold
// design.nind x ntrait values.
AdjustedTraits adjust_traits(const FixedEffectDesign& design, std::span<const double> ytrait, int ntrait,
                             int misscode);

// The whole stage of the least-squares scan: the design without an intercept,
// then adjust_traits.
AdjustedTraits adjust_fixed_effects(const PhenotypeTable& phenodata, std::span<const int> factorcol,
                                    std::span<const int> covarcol, std::span<const double> ytrait, int ntrait,
                                    int misscode);

}  // namespace zandik1

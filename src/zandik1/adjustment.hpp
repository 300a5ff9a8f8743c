#pragma once
// zandik1's fixed-effect adjustment: the ordinary least-squares residuals of
// every trait on the fixed-effect design.

#include <span>
#include <string>
#include <string_view>
#include <vector>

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
// the design explains exactly (its residuals are only the rounding of the fit:
// adjustment.cpp) gets 0 at every present record, so each of its tests finds
// no variance, and its number (1-based) is appended to *explained when given. With an empty design
// (nx 0) yadj is an exact copy of ytrait and nfixdf is 0.
// Work storage: nx x nx plus a few vectors of nind; the nind x nind projection
// matrix is never formed. Refuses the run (RunError, exit status 1) when ytrait does not hold
// design.nind x ntrait values.
AdjustedTraits adjust_traits(const FixedEffectDesign& design, std::span<const double> ytrait, int ntrait,
                             int misscode, std::vector<int>* explained = nullptr);

// One warning line on standard error from program_name for every trait of
// explained, naming it (traitname, traitcol: the settings' names and
// columns, in trait order); the run goes on.
void warn_explained_traits(std::string_view program_name, std::span<const int> explained,
                           std::span<const std::string> traitname, std::span<const int> traitcol);

// The whole stage of the least-squares scan: the design without an intercept,
// then adjust_traits.
AdjustedTraits adjust_fixed_effects(const PhenotypeTable& phenodata, std::span<const int> factorcol,
                                    std::span<const int> covarcol, std::span<const double> ytrait, int ntrait,
                                    int misscode, std::vector<int>* explained = nullptr);

}  // namespace zandik1

#pragma once
// Generalized-least-squares adjustment of every trait under the family
// covariance varfam J + varres I within a family (families independent): the
// variance-component iteration, the whitened residuals that zandik2 keeps and
// the adjusted values that zandik3 scans. Pure numerics: no files, no printing.
//
// Cost per cycle: O(nobs nx^2) for the normal matrix and O(nobs nx) for the
// rest, whatever the family sizes; memory linear in nind. The whitening matrix
// of a family is never formed: its rows depend only on the number of records
// after the row (MYL_row), so a family of s records is whitened, and its sums
// are formed, in O(s).

#include <cstddef>
#include <span>
#include <vector>

#include "zandik3/families.hpp"

namespace zandik3 {

inline constexpr double kVcTol = 1.0e-9;  // vctol: bound on the absolute change of each component
inline constexpr int kMaxVcIter = 500;    // maxvciter: cycles per trait at most

// The fixed-effect design over the records in family order: nind x nx values,
// column by column, the intercept first.
struct DesignView {
  std::span<const double> xmat;
  int nx = 0;
};

enum class TraitOutcome {
  kEstimated,     // components from the iteration (converged, or the 500th cycle's)
  kExplained,     // the fixed effects explain the trait exactly: residuals are rounding noise
  kNoRecords,     // no record carries the trait
  kNotEstimable,  // no residual degrees of freedom, or values that are not finite numbers
};

// What a trait's iteration gives, in the units of the trait as read.
struct TraitSummary {
  int nobs = 0;    // records with a value of the trait
  int cycles = 0;  // cycles run
  TraitOutcome outcome = TraitOutcome::kEstimated;
  double varfam = 0.0;  // vcomp(t,1): after the last update; not a number unless
  double varres = 0.0;  // vcomp(t,2): estimated() (then finite, varres > 0)

  // Whether the trait has components and values: kEstimated or kExplained.
  bool estimated() const { return outcome == TraitOutcome::kEstimated || outcome == TraitOutcome::kExplained; }
};

// One trait's iteration with the last cycle's whitening and residuals.
//
// The iteration runs on the trait divided by `scale`, a power of two chosen
// after the first cycle so that the components come out near 1: the starting
// values 1.0 and 1.0, the bound kVcTol and GINV's pivot bound then act on the
// trait's own scale, so the result does not depend on the unit the trait is
// measured in (a power-of-two change of unit changes no bit). A trait whose
// first cycle gives components near 1 runs unscaled.
struct TraitFit {
  TraitSummary summary;
  double scale = 1.0;    // power of two
  double wvarfam = 1.0;  // components in force during the last cycle, in units
  double wvarres = 1.0;  // of (trait / scale)^2: the whitening of rw
  std::vector<double> rw;  // nobs: the last cycle's whitened residuals yw - xw beta (unit-free)
};

// The iteration for one trait: y holds nind values in family order, famused
// the trait's nblock block sizes (Families::used). Starts at 1.0 and 1.0; a
// cycle whitens family by family, fits beta by GINV of xw'xw and updates both
// components from the values in force: varfam Q / Tfam and varres S / Tres. It
// stops when neither absolute change is above kVcTol (a not-a-number change is
// not above it) or after kMaxVcIter cycles, silently. Besides:
//  - no used record: kNoRecords after one cycle, components not a number;
//  - no more used records than independent design columns (the whitened
//    residuals vanish) or components and residuals that are not finite:
//    kNotEstimable, components not a number;
//  - whitened residuals that are only the rounding of the fit (what is left of
//    them after a second pass of the same fit is within the rounding of forming
//    the whitened values and fitted values, gls_adjustment.cpp, and never above
//    kResidualNoise of the whitened values' squares): kExplained, the iteration
//    stops in that cycle, rw is exactly 0 and the components are those in force
//    during the cycle (1.0 and 1.0 when it is the first).
// With an intercept of 1 at every used record the values are taken less the
// first of them before the fits (the residuals are the same in exact
// arithmetic).
// Throws std::invalid_argument when the sizes disagree (design or y not nind
// values per column, famused not adding up to the used records).
TraitFit fit_trait(DesignView design, std::span<const double> y, std::span<const int> famused, int misscode);

// Column of ywres (nind, family order): rw at the records with a value of the
// trait, in order; misscode elsewhere, and everywhere when !estimated().
void place_whitened_residuals(const TraitFit& fit, std::span<const double> y, int misscode, std::span<double> out);

// Column of yadj (nind, family order): the i-th of a family's s used records gets
// scale x r(i) / L(i,i), r its whitened residual and L(i,i) the diagonal of the
// last cycle's whitening (MYL_row(s - i, wvarfam, wvarres)), 0 when L(i,i) is
// below GINV's pivot bound 1.0E-7; that is e(i) minus its prediction
// varfam / ((s-i) varfam + varres) (e(i+1) + ... + e(s)) from the later
// residuals of the family. misscode elsewhere, and everywhere when !estimated();
// exactly 0 at every used record when kExplained.
void place_adjusted_values(const TraitFit& fit, std::span<const double> y, std::span<const int> famused,
                           int misscode, std::span<double> out);

// The whole adjustment of every trait.
struct GlsAdjustment {
  int nind = 0;
  int ntrait = 0;
  int nx = 0;
  int nfixdf = 0;                     // nx - nfactor
  std::vector<TraitSummary> traits;   // per trait: vcomp, nobs, cycles, outcome
  std::vector<double> ywres;          // nind x ntrait, family order (zandik2)
  std::vector<double> yadj;           // nind x ntrait, family order (zandik3 restores file order)

  // Traits (1-based) that got no components: every record misscode in ywres and yadj.
  std::vector<int> unestimated() const;
  // Trait t (1-based): nind contiguous values.
  const double* ywres_column(int t) const { return ywres.data() + offset(t); }
  const double* yadj_column(int t) const { return yadj.data() + offset(t); }

 private:
  std::size_t offset(int t) const { return static_cast<std::size_t>(t - 1) * static_cast<std::size_t>(nind); }
};

// ytrait: nind x ntrait values in family order; families from group_families on
// the same records; nfactor: class factors of the design. Each trait is fitted
// on its own, from 1.0 and 1.0. Throws std::invalid_argument when the sizes
// disagree.
GlsAdjustment gls_adjust(DesignView design, std::span<const double> ytrait, int ntrait, const Families& families,
                         int misscode, int nfactor);

}  // namespace zandik3

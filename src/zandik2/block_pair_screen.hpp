#pragma once
// The screen of zandik2's pairwise scan for a trait whose families all have at
// most one record with a value of it (the common case of unrelated records).
//
// Such a trait's whitening is one constant d = lmat(maxblock, maxblock) for
// every record, so the block-whitened cell design is d times the cell
// indicators and the two-locus test becomes a weighted version of the
// least-squares cell-means test of the whitened residuals: d cancels from every
// t value. The screen therefore reads the trait as the genotype test library's
// screen does (bit planes, exact counts, exact integer sums of the trait
// quantized to 16 bits with bounds on the quantization, the PARTITION
// coefficients of the same frequencies) and bounds from
// above the |t| that zandik2's test computes, its own rounding included (the
// argument is in block_pair_screen.cpp). A pair whose four bounds lie below the
// admission cut cannot enter the table; every other pair is tested with the
// exact routine. Traits in families of several records are not screened.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/genotype_planes.hpp"
#include "common/pair_screen.hpp"
#include "zandik2/whitening.hpp"

namespace zandik2 {

// Whether the screen may serve the trait: every family has at most one record
// with a value of it, the whitening constant d is a positive finite number, and
// GINV keeps the pivot of every filled cell (varres d^2, on the scale on which
// zandik2 inverts its normal matrices, is at least GINV's tolerance).
bool one_record_screenable(const WhitenedTrait& trait);

// The trait as the library's screen reads it on the genotype planes (records
// in the planes' order): its present records, all of them or (sexonly exactly
// 1) those that the one-sex setting keeps. The per-SNP sums are made in the
// pieces of runner.
zandik::ScreenTrait one_record_screen_trait(const zandik::GenotypePlanes& planes, const WhitenedTrait& trait, int sexonly,
                                            const zandik::RangeRunner& runner = {});

// Upper bounds tmax[j] on the absolute t values of AA, AD, DA, DD that
// zandik2's two-locus test (TwoSnpTestSteps::raw_t) computes for a testable
// pair (every cell filled, df above 0) of a screenable trait, from the pair's
// sums (units of z, nu the trait's mean in those units) and its contrast
// coefficients concoef (PARTITION of the pair's frequencies, 4 x 9 column by
// column); raw_squares at or above the sum of squares of the trait's used
// values in units of z (ScreenTrait::raw_squares); nind is the number of
// records the test walks at most. +infinity where no bound is given: a
// within-cell sum of squares that the sums cannot separate from zandik2's
// rounding or from its noise threshold (near-perfect fits, values that
// cancel), values that are not finite.
void one_record_t_bounds(const zandik::PairSums& sums, double nu, double raw_squares, const double* concoef, int df,
                         int nind, std::array<double, 4>& tmax);

// True when every bound lies below the cut: then no contrast can reach the
// p-value that the cut was made for.
inline bool below_cut(const std::array<double, 4>& tmax, double cut) {
  return tmax[0] < cut && tmax[1] < cut && tmax[2] < cut && tmax[3] < cut;
}

// The screen of SNP s1 against a run of second SNPs for one screenable trait.
// Holds its buffers from call to call, so that a scan allocates nothing per
// pair.
class OneRecordRowScreen {
 public:
  enum class Status { kEmptyCell, kNoErrorDf, kBounded };

  // Screens (s1, s2) for s2 = first .. last - 1 (0-based). With same_used, the
  // trait has the same used records as the one of the previous call for the
  // same s1, first and last: its counts and coefficients are reused.
  void run(zandik::ScreenPath path, const zandik::GenotypePlanes& planes, const zandik::ScreenTrait& trait, int s1,
           int first, int last, int nfixdf, bool same_used);

  // Pair first + p: whether it is testable, its error df (zandik2's rule,
  // nused - nfixdf - 9), and (kBounded) the bounds on its four |t| values.
  Status status(int p) const { return status_[static_cast<std::size_t>(p)]; }
  int df(int p) const { return df_[static_cast<std::size_t>(p)]; }
  const std::array<double, 4>& tmax(int p) const { return tmax_[static_cast<std::size_t>(p)]; }

 private:
  zandik::ScreenRow row_;
  std::vector<int> counts6_;
  std::vector<std::int64_t> sums6_;
  std::vector<zandik::PairSums> sums_;
  std::vector<double> concoef_;
  std::vector<std::size_t> bounded_;  // the pairs of status kBounded
  std::vector<Status> status_;
  std::vector<int> df_;
  std::vector<std::array<double, 4>> tmax_;
};

}  // namespace zandik2

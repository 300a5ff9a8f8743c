#pragma once
// The fast screen of the pairwise scan. For a SNP pair and a trait it gives, for
// each of the four contrasts, an upper bound on the absolute t value that
// two_snp_scan_contrasts computes; with AdmissionCut it tells which pairs no
// contrast of which can reach a kept-results table, so that only the others are
// tested with the exact routine. Nothing here decides a printed value: a pair
// that the screen passes is tested again exactly, and the screen only ever
// drops a pair whose exact p-values are all above the table's admission bound
// (the argument is in pair_screen.cpp).
//
// Work per pair: the nine cell counts by popcount from bit planes (exact), the
// sums of four cells in single precision over bit-plane masks (the other five by
// differences with per-SNP sums and the few missing genotypes), the bound from
// the contrast coefficients of PARTITION (exact: the same coefficients the
// routine uses, computed eight pairs side by side) and a lookup of the critical
// t value.
#include <array>
#include <cstdint>
#include <vector>

#include "common/genotype_planes.hpp"

namespace zandik {

// One trait as the screen reads it: on all individuals, or (sex given) on those
// with sex == sexcode. Used individuals (trait not missing, not a number, of the
// sex) carry z = (y - mu) / scale, a centred value of at most 1 in magnitude;
// every other individual carries 0.
class ScreenTrait {
 public:
  // The per-SNP sums are made in the pieces of runner.
  ScreenTrait(const GenotypePlanes& planes, const double* pheno, int misscode, const int* sex, int sexcode,
              const RangeRunner& runner = {});

  const std::uint64_t* used() const { return used_.data(); }
  const double* z() const { return z_.data(); }
  const float* zf() const { return zf_.data(); }
  double nu() const { return nu_; }  // mu / scale: the mean in units of z
  double abs_total() const { return abs_total_; }
  // Over the used individuals with class g at SNP s: sum of z, sum of |z|.
  double class_sum(int s, int g) const { return class_sum_[3 * static_cast<std::size_t>(s) + static_cast<std::size_t>(g)]; }
  double class_abs(int s, int g) const { return class_abs_[3 * static_cast<std::size_t>(s) + static_cast<std::size_t>(g)]; }
  // Sum of z^2 over the used individuals with a class at SNP s.
  double squares(int s) const { return squares_[static_cast<std::size_t>(s)]; }

 private:
  std::vector<std::uint64_t> used_;
  std::vector<double> z_;
  std::vector<float> zf_;
  double nu_ = 0.0;
  double abs_total_ = 0.0;
  std::vector<double> class_sum_, class_abs_, squares_;
};

// SNP s1 against a run of second SNPs, for one trait: the masked z values of
// classes 0 and 1 and the used individuals of each class.
struct ScreenRow {
  int s1 = -1;
  std::vector<float> y[2];             // zf where class(s1) == a, else 0
  std::vector<std::uint64_t> pu[3];    // plane(s1, a) & used
  void build(const GenotypePlanes& planes, const ScreenTrait& trait, int snp1);
};

// Which kernel computes the counts and single-precision sums. Both give the
// same numbers bit for bit (the same lane sums in the same order).
enum class ScreenPath { kPortable, kAvx512 };
ScreenPath best_screen_path();

// Counts and single-precision sums of SNP row.s1 against s2 = first .. last - 1
// (0-based): counts[9 p + 3 a + b] and sums4[4 p + 2 a + b] (a, b in 0, 1),
// p = s2 - first.
void row_kernel(ScreenPath path, const GenotypePlanes& planes, const ScreenRow& row, int first, int last,
                int* counts, double* sums4);

// The sums of one pair and one trait with bounds on their errors (units of z).
struct PairSums {
  std::array<int, 9> n{};      // cell counts, exact
  int nused = 0;
  std::array<double, 9> x{};   // cell sums of z, estimates
  std::array<double, 9> err{}; // |estimate - exact sum| <= err
  double squares = 0.0, squares_err = 0.0;  // sum of z^2 over the used individuals
  double total = 0.0, total_err = 0.0;      // sum of z over the used individuals
};

// Completes the pair (row.s1, s2) from its counts and single-precision sums.
void pair_sums(const GenotypePlanes& planes, const ScreenTrait& trait, const ScreenRow& row, int s2,
               const int* counts9, const double* sums4, PairSums& out);

// Upper bounds tmax[j] on the absolute t values of AA, AD, DA, DD that
// two_snp_scan_contrasts computes for a testable pair (every cell filled, df
// above 0) with contrast coefficients concoef (PARTITION of the pair's
// frequencies); +infinity where no bound can be given (residual sums that the
// single-precision sums cannot separate from 0, values that are not finite).
void contrast_t_bounds(const PairSums& sums, double nu, const double* concoef, int df, std::array<double, 4>& tmax);

// The screen of SNP s1 against a run of second SNPs for one trait: counts,
// PARTITION (eight pairs side by side) and the bounds of every pair. Holds its
// buffers from call to call, so that a scan allocates nothing per pair.
class RowScreen {
 public:
  enum class Status { kEmptyCell, kNoErrorDf, kBounded };

  // Screens (s1, s2) for s2 = first .. last - 1 (0-based). With same_used, the
  // trait has the same used individuals as the one of the previous call for the
  // same s1, first and last: its counts and coefficients are reused.
  void run(ScreenPath path, const GenotypePlanes& planes, const ScreenTrait& trait, int s1, int first, int last,
           int nfixdf, bool same_used);

  // Pair first + p: whether it is testable, its error df, and (kBounded) the
  // bounds on its four absolute t values.
  Status status(int p) const { return status_[static_cast<std::size_t>(p)]; }
  int df(int p) const { return df_[static_cast<std::size_t>(p)]; }
  const std::array<double, 4>& tmax(int p) const { return tmax_[static_cast<std::size_t>(p)]; }

 private:
  ScreenRow row_;
  std::vector<int> counts_;
  std::vector<double> sums4_, concoef_, gfrq_;
  std::vector<Status> status_;
  std::vector<int> df_;
  std::vector<std::array<double, 4>> tmax_;
};

// Critical t values of the two-sided p-value that the routines compute:
// cut(df, plast) is a value such that every t below it gives a p-value above
// plast with df error degrees of freedom. Cached per df and refreshed when
// plast has fallen well below the value a cut was made for.
class AdmissionCut {
 public:
  double cut(int df, double plast);

 private:
  struct Entry {
    double plast = 2.0;  // above every p-value: nothing cached yet
    double cut = 0.0;
  };
  std::vector<Entry> cache_;
};

// The cut for one df and bound, uncached.
double admission_cut(int df, double plast);

}  // namespace zandik

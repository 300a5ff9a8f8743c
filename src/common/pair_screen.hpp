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
#include <cstddef>
#include <cstdint>
#include <limits>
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

// Bounds on the absolute t values of AA, AD, DA, DD that
// two_snp_scan_contrasts computes for a testable pair (every cell filled, df
// above 0): tmax[j] at or above it (+infinity where no bound can be given:
// residual sums that the sums cannot separate from 0, values that are not
// finite), tmin[j] at or below it (0 where none can be given).
struct ContrastBounds {
  std::array<double, 4> tmax{}, tmin{};
};

// The bounds from the contrast coefficients concoef (PARTITION of the pair's
// frequencies).
void contrast_t_bounds(const PairSums& sums, double nu, const double* concoef, int df, ContrastBounds& out);

// Upper bounds on the four absolute t values without the coefficients: every
// contrast's squared t is at most the between-cell sum of squares over the
// error mean square, plus a term for the trait's mean times the sum of the
// contrast's coefficients. With row_ratio[j] a bound on |sum_k c_jk| / sqrt(sum_k
// c_jk^2 / n_k) (partition_row_sum_ratios of the counts), contrast j's |t| is
// at most at(row_ratio[j]). Every entry is +infinity where the residual sums
// cannot be separated from 0. The cells are weighted by the counts of sums; a
// test whose contrast variance is MSE sum_k c_k^2 / m_k with other cell masses
// m_k takes the same argument with m_k for n_k.
struct BetweenCellsBound {
  double base = std::numeric_limits<double>::infinity();
  double per_ratio = std::numeric_limits<double>::infinity();
  double at(double ratio) const;
};
BetweenCellsBound between_cells_t_bound(const PairSums& sums, double nu, int df);

// The screen of SNP s1 against a run of second SNPs for one trait: counts, the
// between-cells bound, for the pairs that it cannot put below the cut PARTITION
// (eight pairs side by side) and the contrast bounds. Holds its buffers from
// call to call, so that a scan allocates nothing per pair.
class RowScreen {
 public:
  // kBelowCut: the between-cells bound lies below cut(df, plast), so every
  // p-value of the pair is above plast.
  enum class Status { kEmptyCell, kNoErrorDf, kBelowCut, kBounded };

  // Screens (s1, s2) for s2 = first .. last - 1 (0-based) against the
  // admission bound plast. With same_used, the trait has the same used
  // individuals as the one of the previous call for the same s1, first and
  // last: its counts and coefficients are reused.
  void run(ScreenPath path, const GenotypePlanes& planes, const ScreenTrait& trait, int s1, int first, int last,
           int nfixdf, bool same_used, AdmissionCut& cut, double plast);

  // Pair first + p: whether it is testable, its error df, and (kBounded) the
  // bounds on its four absolute t values.
  Status status(int p) const { return status_[static_cast<std::size_t>(p)]; }
  int df(int p) const { return df_[static_cast<std::size_t>(p)]; }
  const ContrastBounds& bounds(int p) const { return bounds_[static_cast<std::size_t>(p)]; }

 private:
  void partition_pending();

  ScreenRow row_;
  std::vector<int> counts_;
  std::vector<double> sums4_, concoef_, gfrq_;
  // Per pair, from the counts (kept while the used individuals stay): whether it
  // is testable (kEmptyCell, kNoErrorDf or kBounded), its df, the largest of its
  // row ratios (not a number until first needed), whether concoef_ holds its
  // coefficients.
  std::vector<Status> kind_;
  std::vector<int> df_;
  std::vector<double> ratio_;
  std::vector<char> have_coef_;
  // Per pair and call.
  std::vector<Status> status_;
  std::vector<PairSums> sums_;
  std::vector<ContrastBounds> bounds_;
  std::vector<std::size_t> pending_;  // pairs waiting for PARTITION
};

// The cut for one df and bound, uncached.
double admission_cut(int df, double plast);

}  // namespace zandik

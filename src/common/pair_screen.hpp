#pragma once
// The fast screen of the pairwise scan. For a SNP pair and a trait it gives, for
// each of the four contrasts, bounds from above and from below on the absolute
// t value that two_snp_scan_contrasts computes; with AdmissionCut it tells
// which pairs no contrast of which can reach a kept-results table, so that
// only the others are tested with the exact routine, and the lower bounds give
// p-values at or above the exact ones that the scan may offer to its shared
// admission bound. Nothing here decides a printed value: a pair that the
// screen passes is tested again exactly, and the screen only ever drops a pair
// whose exact p-values are all above the table's admission bound (the argument,
// with the range of trait values it holds for, is in pair_screen.cpp).
//
// Work per pair: six cell counts by popcount from bit planes and six cell sums
// of the trait quantized to 16-bit integers (exact integer sums; the other
// three cells by differences with per-SNP sums and the few missing
// genotypes), a bound from the between-cell sum of squares that needs no
// coefficients, and only for the pairs it cannot rule out the contrast rows
// (in closed form within kClosedRowError of PARTITION's, or PARTITION's own,
// eight pairs side by side) and bounds per contrast.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/genotype_planes.hpp"
#include "common/partition_bounds.hpp"

namespace zandik {

// One trait as the screen reads it: on all individuals, or (sex given) on those
// with sex == sexcode. Used individuals (trait not missing, not a number, of the
// sex) carry z = (y - mu) / scale, a centred value below 1 in magnitude, and q,
// z quantized to an integer multiple of 2^-15; every other individual carries 0.
class ScreenTrait {
 public:
  static constexpr double kQuantum = 0x1p-15;  // the unit of q

  // The per-SNP sums are made in the pieces of runner.
  ScreenTrait(const GenotypePlanes& planes, const double* pheno, int misscode, const int* sex, int sexcode,
              const RangeRunner& runner = {});

  // Whether the screen may bound the trait's tests: every used value finite
  // and 0 or of a magnitude in 2^-300 .. 2^300, the range in which the exact
  // routine's sums neither overflow nor lose their relative accuracy to
  // underflow (pair_screen.cpp, "The range"). Otherwise delta() and
  // raw_squares() are +infinity and no pair of the trait gets a bound.
  bool screened() const { return screened_; }
  const std::uint64_t* used() const { return used_.data(); }
  const double* z() const { return z_.data(); }
  const double* z2() const { return z2_.data(); }  // z^2
  const std::int16_t* q() const { return q_.data(); }
  double nu() const { return nu_; }  // mu / scale: the mean in units of z
  // At or above |(y - mu) / scale - q kQuantum| for every used individual (the
  // quantization and the rounding of z).
  double delta() const { return delta_; }
  // At or above the sum of (y / scale)^2 over the used individuals: the sum of
  // squares of the used values, in units of z, that a noise rule reads.
  double raw_squares() const { return raw_squares_; }
  // Over the used individuals with class g at SNP s: their number and the sum
  // of their q.
  int class_count(int s, int g) const { return class_count_[3 * static_cast<std::size_t>(s) + static_cast<std::size_t>(g)]; }
  std::int64_t class_q(int s, int g) const { return class_q_[3 * static_cast<std::size_t>(s) + static_cast<std::size_t>(g)]; }
  // Sum of z^2 over the used individuals with a class at SNP s.
  double squares(int s) const { return squares_[static_cast<std::size_t>(s)]; }

 private:
  std::vector<std::uint64_t> used_;
  std::vector<double> z_, z2_;
  std::vector<std::int16_t> q_;
  bool screened_ = false;
  double nu_ = 0.0;
  double delta_ = 0.0;
  double raw_squares_ = 0.0;
  std::vector<int> class_count_;
  std::vector<std::int64_t> class_q_;
  std::vector<double> squares_;
};

// Which kernel computes the counts and sums. All give the same integers.
enum class ScreenPath { kPortable, kAvx512, kAvx2 };
ScreenPath best_screen_path();

// SNP s1 against a run of second SNPs, for one trait: the masked q values and
// the used individuals of each class at s1.
struct ScreenRow {
  int s1 = -1;
  std::vector<std::int16_t> y[3];    // q where class(s1) == a, else 0
  std::vector<std::uint64_t> pu[3];  // plane(s1, a) & used
  std::vector<std::uint8_t> cls;     // class at s1 of a used individual, 3 for the others
  // Per individual with a class a at s1 (0 for the others): 1 and q + 2^15 in
  // the 21-bit field 21 a of a word, and z^2 (pair_sums' shares of the missing).
  std::vector<std::uint64_t> one_hot, q_hot;
  std::vector<double> z2_classed;
  void build(ScreenPath path, const GenotypePlanes& planes, const ScreenTrait& trait, int snp1);
};

// y[a][i] = q[i] where bit i of masks[a] is set, else 0, for a = 0, 1, 2 and the
// 64 nwords individuals.
void masked_values(ScreenPath path, const std::uint64_t* const* masks, const std::int16_t* q, int nwords,
                   std::int16_t* const* y);
// cls[i] = a where bit i of masks[a] is set (at most one is), else 3.
void class_bytes(ScreenPath path, const std::uint64_t* const* masks, int nwords, std::uint8_t* cls);

// For the 64 nwords individuals, by class a = cls[i] (3: none): one_hot[i] =
// 2^(21 a), q_hot[i] = (q[i] + 2^15) 2^(21 a), z2_classed[i] = z2[i], each 0
// for a = 3 (ScreenRow's fields).
void class_fields(ScreenPath path, const std::uint8_t* cls, const std::int16_t* q, const double* z2, int nwords,
                  std::uint64_t* one_hot, std::uint64_t* q_hot, double* z2_classed);

// Counts and sums of q of SNP row.s1 against s2 = first .. last - 1 (0-based)
// over the cells (a, b), a in 0, 1, 2 and b in 0, 1: counts6[6 p + 2 a + b] and
// sums6[6 p + 2 a + b], p = s2 - first.
void row_kernel(ScreenPath path, const GenotypePlanes& planes, const ScreenRow& row, int first, int last,
                int* counts6, std::int64_t* sums6);

// The sums of one pair and one trait with bounds on their errors (units of z).
struct PairSums {
  std::array<int, 9> n{};      // cell counts, exact
  int nused = 0;
  std::array<double, 9> inv_n{};  // 1 / n_k
  std::array<double, 9> x{};   // cell sums of z, estimates
  std::array<double, 9> err{}; // |estimate - exact sum| <= err
  double squares = 0.0, squares_err = 0.0;  // sum of z^2 over the used individuals
  double total = 0.0, total_err = 0.0;      // sum of z over the used individuals
};

// Completes the pair (row.s1, s2) from the kernel's counts and sums of its six
// cells (a in 0, 1, 2, b in 0, 1).
void pair_sums(const GenotypePlanes& planes, const ScreenTrait& trait, const ScreenRow& row, int s2,
               const int* counts6, const std::int64_t* sums6, PairSums& out);

// The contrast coefficients of pair p (PARTITION of the frequencies n_k /
// nused that the routines form from sums[p]) into concoef + 36 p, for every p
// in pairs, eight pairs side by side.
void partition_pairs(const std::vector<PairSums>& sums, const std::vector<std::size_t>& pairs, double* concoef);
// The same rows in closed form (CONTRAST_ROWS_LANES: within kClosedRowError
// of PARTITION's) into rows + 36 p, and the pairs of pairs for which that is
// not shown appended to unusable (their rows are left as they were).
void closed_rows_pairs(const std::vector<PairSums>& sums, const std::vector<std::size_t>& pairs, double* rows,
                       std::vector<std::size_t>& unusable);

// Critical t values of the two-sided p-value that the routines compute:
// cut(df, plast) is a value such that every t below it gives a p-value above
// plast with df error degrees of freedom. Cached per df (df above 63 shares
// the cut of a slightly larger df: pair_screen.cpp) and refreshed when plast
// has fallen well below the value a cut was made for.
class AdmissionCut {
 public:
  double cut(int df, double plast);

 private:
  struct Entry {
    double plast = 2.0;  // above every p-value: nothing cached yet
    double cut = 0.0;
  };
  std::vector<Entry> cache_;
  int last_df_ = 0;  // the last cached call's df (0: none yet), bound and cut
  double last_plast_ = 0.0, last_cut_ = 0.0;
};

// Bounds on the absolute t values of AA, AD, DA, DD that
// two_snp_scan_contrasts computes for a testable pair (every cell filled, df
// above 0): tmax[j] at or above it (+infinity where no bound can be given:
// residual sums that the sums cannot separate from 0 or from the routine's
// noise threshold, values that are not finite), tmin[j] at or below it (0
// where none can be given).
struct ContrastBounds {
  std::array<double, 4> tmax{}, tmin{};
};

// What the sums tell about the routine's error mean square and about the
// rounding of its estimates (units of z) for error df df.
struct ResidualBounds {
  bool bounded = false;      // mse_lo > 0 and sse_lo clearly above the noise threshold: the bounds below hold
  bool probability = false;  // the routine's mean square is certainly above its noise floor
  double mse_lo = 0.0, mse_hi = 0.0;
  double routine_rounding = 0.0;  // absolute, in t
  // The sums that mse_hi and probability start from.
  double sse_lo = 0.0, u_hi = 0.0, qraw_hi = 0.0;
};
ResidualBounds residual_bounds(const PairSums& sums, double nu, int df);
// The same in two steps: residual_lower_bounds gives every field but mse_hi
// and probability (left 0 and false), all that the between-cells bound reads;
// residual_upper_bounds adds those two, which only the contrast bounds' lower
// ends need, to its result.
ResidualBounds residual_lower_bounds(const PairSums& sums, double nu, int df);
void residual_upper_bounds(const PairSums& sums, int df, ResidualBounds& r);

// The bounds from the contrast coefficients concoef: PARTITION's of the pair's
// frequencies within coef_err[j] in the sum of the magnitudes of row j's nine
// entries (0: PARTITION's own).
void contrast_t_bounds(const PairSums& sums, double nu, const double* concoef, const ResidualBounds& residual,
                       ContrastBounds& out, const std::array<double, 4>& coef_err = {});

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
BetweenCellsBound between_cells_t_bound(const PairSums& sums, double nu, const ResidualBounds& residual);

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
  // bounds on its four absolute t values (+infinity and 0 for every pair of a
  // trait that the screen does not serve).
  Status status(int p) const { return status_[static_cast<std::size_t>(p)]; }
  int df(int p) const { return df_[static_cast<std::size_t>(p)]; }
  const ContrastBounds& bounds(int p) const { return bounds_[static_cast<std::size_t>(p)]; }

 private:
  void partition_pending();
  // run's work for a trait that the screen does not serve (!trait.screened()).
  void unscreened(const GenotypePlanes& planes, const ScreenTrait& trait, int first, int last, int nfixdf);
  void largest_ratios(const double* reciprocal);  // ratio_ of the pairs in need_ratio_

  ScreenRow row_;
  std::vector<int> counts6_;
  std::vector<std::int64_t> sums6_;
  std::vector<double> concoef_;
  // Per pair, from the counts (kept while the used individuals stay): its df,
  // the largest of its row ratios (not a number until first needed), which
  // rows concoef_ holds for it.
  enum Rows : char { kNoRows, kClosedRows, kExactRows };
  std::vector<int> df_;
  std::vector<double> ratio_;
  std::vector<Rows> have_coef_;
  // Per pair and call.
  std::vector<Status> status_;
  std::vector<PairSums> sums_;
  std::vector<ResidualBounds> residual_;
  std::vector<BetweenCellsBound> between_;
  std::vector<std::size_t> testable_;  // the pairs of status kBounded (before the pre-screen, then after it)
  std::vector<double> cuts_;           // their admission cuts
  std::vector<std::array<double, 4>> coef_err_;  // how far the rows in concoef_ may lie from PARTITION's
  std::vector<std::size_t> need_ratio_;  // those of them whose base lies below the cut, without ratio_
  std::vector<ContrastBounds> bounds_;
  std::vector<std::size_t> pending_;  // pairs waiting for their rows
  std::vector<std::size_t> exact_;    // pairs of them that take PARTITION's own
};

// The cut for one df and bound, uncached.
double admission_cut(int df, double plast);

}  // namespace zandik

#include "common/pair_screen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/conventions.hpp"
#include "common/distributions.hpp"
#include "common/genotype_code.hpp"
#include "common/partition.hpp"
#include "common/partition_bounds.hpp"
#include "common/two_locus.hpp"

namespace {

// Stored in the trait as the double -9.0 and recognised by plain equality, so a missing value has
// to be written exactly and never computed.
constexpr int kMiss = -9;

// SNPs of one data set, column by column, with one trait and sex codes.
struct ScreenData {
  int nind = 0;
  // nind codes per SNP, one SNP after another; codes outside 0..2 count as missing.
  std::vector<zandik::GenotypeCode> snp;
  std::vector<double> pheno;
  std::vector<int> sex;
  // The test on nind avoids a division by zero for a default-constructed object, which reports no
  // SNPs.
  int nsnp() const { return nind > 0 ? static_cast<int>(snp.size()) / nind : 0; }
  const zandik::GenotypeCode* column(int s) const { return snp.data() + static_cast<std::size_t>(s) * nind; }
};

// Kinds of data that push the screen's error bounds. kRoundingSpread: cell
// means 1 + j 2^-44, j up to 8, spread within the cells of a few units in the
// last place (odd seeds: the routine's residuals are rounding noise and its t
// infinite) or of 2^-46 (even seeds: above the routine's noise threshold, far
// below kResidualNoise of the sum of squares); every value a multiple of
// 2^-52, which the screen's quantization holds exactly.
enum class Kind { kPlain, kSmall, kNearPerfect, kLargeMean, kRareAllele, kManyMissing, kNearDuplicate, kRoundingSpread };

ScreenData make_data(Kind kind, unsigned seed, int nsnp) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 1.0);
  ScreenData d;
  d.nind = kind == Kind::kSmall ? 12 + static_cast<int>(seed % 18) : 150 + static_cast<int>(seed % 300);
  const double miss = kind == Kind::kManyMissing ? 0.3 : 0.02;
  std::vector<double> q(static_cast<std::size_t>(nsnp));
  for (auto& f : q) f = kind == Kind::kRareAllele ? 0.03 + 0.1 * unif(rng) : 0.2 + 0.5 * unif(rng);
  d.snp.resize(static_cast<std::size_t>(nsnp) * static_cast<std::size_t>(d.nind));
  for (int s = 0; s < nsnp; ++s)
    for (int i = 0; i < d.nind; ++i) {
      const auto at = static_cast<std::size_t>(s) * static_cast<std::size_t>(d.nind) + static_cast<std::size_t>(i);
      int g = (unif(rng) < q[static_cast<std::size_t>(s)]) + (unif(rng) < q[static_cast<std::size_t>(s)]);
      if (kind == Kind::kNearDuplicate && s % 2 == 1 && unif(rng) < 0.9) g = d.snp[at - static_cast<std::size_t>(d.nind)];
      if (unif(rng) < miss) g = (i % 3 == 0) ? 5 : -1;
      d.snp[at] = zandik::stored_code(g);
    }
  for (int i = 0; i < d.nind; ++i) {
    const int g0 = d.snp[static_cast<std::size_t>(i)], g1 = d.snp[static_cast<std::size_t>(d.nind + i)];
    const double pattern = (g0 >= 0 && g0 <= 2 && g1 >= 0 && g1 <= 2) ? std::sin(1.3 * (3 * g0 + g1)) : 0.0;
    double y = 0.4 * pattern + noise(rng);
    if (kind == Kind::kNearPerfect) y = pattern + 1e-9 * noise(rng);
    if (kind == Kind::kLargeMean) y = 1.0e6 + 0.01 * noise(rng);
    if (kind == Kind::kRoundingSpread)
      y = 1.0 + 0x1p-52 * (256.0 * std::round(8.0 * pattern) + (seed % 2 ? 1.0 : 64.0) * std::round(2.0 * noise(rng)));
    if (unif(rng) < miss / 2) y = kMiss;
    d.pheno.push_back(y);
    d.sex.push_back(1 + (unif(rng) < 0.5));
  }
  return d;
}

// What the screen yields for one pair. The bound arrays are indexed by contrast, entry j belonging
// to itest j + 2 of the exact routine; n is indexed 3 * (first code) + (second code).
struct Screened {
  std::array<int, 9> n{};
  int df = 0;
  bool testable = false;
  std::array<double, 4> tmax{}, tmin{};
  // The same from the closed-form rows, when they are usable for the pair.
  bool closed = false;
  // Filled only when closed is true; otherwise they stay 0 and must not be compared with a t
  // value.
  std::array<double, 4> closed_tmax{}, closed_tmin{};
};

// The screen of pair (s1, s2) of d on the path given.
Screened screen_pair(const zandik::GenotypePlanes& planes, const zandik::ScreenTrait& trait, int s1, int s2,
                     zandik::ScreenPath path, int nfixdf) {
  // The order is fixed: the row of s1 is built first, the kernel reads it, and pair_sums combines
  // the row with the kernel output. The range s2 to s2 + 1 holds a single pair, so six counts and
  // six sums are enough room.
  zandik::ScreenRow row;
  row.build(path, planes, trait, s1);
  std::array<int, 6> counts{};
  std::array<std::int64_t, 6> sums4{};
  zandik::row_kernel(path, planes, row, s2, s2 + 1, counts.data(), sums4.data());
  zandik::PairSums sums;
  zandik::pair_sums(planes, trait, row, s2, counts.data(), sums4.data(), sums);
  Screened out;
  out.n = sums.n;
  out.testable = true;
  // A single empty cell among the nine makes the pair untestable.
  for (const int n : sums.n) out.testable = out.testable && n > 0;
  out.df = zandik::error_df(sums.nused, nfixdf, 9);
  // Set before the early return, so a pair without usable bounds carries an infinite upper bound
  // and can never look as if it were below a cut.
  out.tmax.fill(std::numeric_limits<double>::infinity());
  if (!out.testable || out.df <= 0) return out;
  std::array<double, 9> gfrq{};
  // The two layouts are transposed: counts run 3 * a + b, while PARTITION takes its table column
  // by column, a + 3 * b. The cell a = 1, b = 2 moves from index 5 to index 7.
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) gfrq[a + 3 * b] = static_cast<double>(sums.n[3 * a + b]) / sums.nused;
  std::array<double, 36> concoef{};
  zandik::PARTITION(gfrq.data(), concoef.data());
  zandik::ContrastBounds b;
  const zandik::ResidualBounds rb = zandik::residual_bounds(sums, trait.nu(), out.df);
  zandik::contrast_t_bounds(sums, trait.nu(), concoef.data(), rb, b);
  out.tmax = b.tmax;
  out.tmin = b.tmin;
  const std::vector<zandik::PairSums> one = {sums};
  std::vector<std::size_t> unusable;
  std::array<double, 36> rows{};
  // Runs the closed-form rows on a list of one pair, number 0. The call reports failures through
  // unusable, so an empty list means the rows can be used.
  zandik::closed_rows_pairs(one, {0}, rows.data(), unusable);
  out.closed = unusable.empty();
  if (out.closed) {
    // These rows are approximate, so their error allowance is passed along; the call with the rows
    // of PARTITION above does without it.
    zandik::contrast_t_bounds(sums, trait.nu(), rows.data(), rb, b, zandik::kClosedRowError);
    out.closed_tmax = b.tmax;
    out.closed_tmin = b.tmin;
  }
  return out;
}

// Compares for equality, not closeness: a table's coefficients must not depend on the seven tables
// computed beside it, even when those need far more steps.
TEST(PartitionLanesTest, EightTablesSideBySideEqualEightCalls) {
  std::mt19937 rng(77);
  std::uniform_int_distribution<int> small(1, 3), wide(1, 5000);
  for (int round = 0; round < 40; ++round) {
    std::array<double, 72> g{};
    std::array<std::array<double, 9>, 8> one{};
    for (int l = 0; l < 8; ++l) {
      std::array<int, 9> n{};
      int total = 0;
      for (int k = 0; k < 9; ++k) {
        // Mix tables with tiny cells and tables with one dominant cell, whose
        // EM runs take very different numbers of steps.
        n[static_cast<std::size_t>(k)] = (round + l) % 3 == 0 ? small(rng) : wide(rng);
        // Overrides the middle cell after it was drawn. In round 0, lane 0 has small cells as
        // well, so one cell of 100000 stands against eight of 1 to 3.
        if ((round + l) % 5 == 0 && k == 4) n[4] = 100000;
        total += n[static_cast<std::size_t>(k)];
      }
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
          const double v = static_cast<double>(n[static_cast<std::size_t>(3 * a + b)]) / total;
          one[static_cast<std::size_t>(l)][static_cast<std::size_t>(a + 3 * b)] = v;
          // Lanes are interleaved: the eight values of one cell lie together, so cell 4 of lane 3
          // is at 8 * 4 + 3 = 35. The output uses the same scheme with 36 coefficients per lane.
          g[static_cast<std::size_t>(8 * (a + 3 * b) + l)] = v;
        }
    }
    std::array<double, 288> lanes{};
    zandik::PARTITION_LANES(g.data(), lanes.data());
    for (int l = 0; l < 8; ++l) {
      std::array<double, 36> c{};
      zandik::PARTITION(one[static_cast<std::size_t>(l)].data(), c.data());
      for (int i = 0; i < 36; ++i)
        ASSERT_EQ(lanes[static_cast<std::size_t>(8 * i + l)], c[static_cast<std::size_t>(i)]) << round << " " << l;
    }
  }
}

// The closed-form rows lie within kClosedRowError of PARTITION's, row by row,
// on tables of every shape the screen meets: tiny cells, one dominant cell,
// alleles in strong linkage (haplotype frequencies near 0), rare alleles.
TEST(ContrastRowsTest, ClosedRowsAreWithinTheirErrorOfPartition) {
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> small(1, 3), wide(1, 5000);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  int usable_lanes = 0, lanes_seen = 0;
  for (int round = 0; round < 400; ++round) {
    std::array<double, 72> g{};
    for (int l = 0; l < 8; ++l) {
      std::array<int, 9> n{};
      const int shape = (round + l) % 5;
      const double pa = 0.02 + 0.96 * unif(rng), pb = 0.02 + 0.96 * unif(rng);
      int total = 0;
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
          const auto k = static_cast<std::size_t>(3 * a + b);
          if (shape == 0) n[k] = small(rng);
          else if (shape == 1) n[k] = wide(rng);
          else if (shape == 2) n[k] = k == 4 ? 100000 : small(rng);
          else if (shape == 3) n[k] = a == b ? wide(rng) + 2000 : small(rng);  // strong linkage
          else {
            const double fa = a == 0 ? pa * pa : a == 1 ? 2 * pa * (1 - pa) : (1 - pa) * (1 - pa);
            const double fb = b == 0 ? pb * pb : b == 1 ? 2 * pb * (1 - pb) : (1 - pb) * (1 - pb);
            // Expected counts for two independent SNPs, cut to whole numbers. With pa = pb = 0.5
            // the corner cell is 1 + 20000 * 0.0625 = 1251; the added 1 keeps cells of very rare
            // genotypes from being empty.
            n[k] = 1 + static_cast<int>(20000.0 * fa * fb);
          }
          total += n[k];
        }
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
          g[static_cast<std::size_t>(8 * (a + 3 * b) + l)] = static_cast<double>(n[static_cast<std::size_t>(3 * a + b)]) / total;
    }
    std::array<double, 288> exact{}, closed{};
    std::array<std::int64_t, 8> usable{};
    zandik::PARTITION_LANES(g.data(), exact.data());
    zandik::CONTRAST_ROWS_LANES(g.data(), closed.data(), usable.data());
    for (std::size_t l = 0; l < 8; ++l) {
      ++lanes_seen;
      // The closed form may decline a table, and its rows are then not compared. The count at the
      // end limits how often that may happen.
      if (usable[l] == 0) continue;
      ++usable_lanes;
      for (std::size_t j = 0; j < 4; ++j) {
        double diff = 0.0;
        for (std::size_t k = 0; k < 9; ++k) diff += std::fabs(exact[8 * (4 * k + j) + l] - closed[8 * (4 * k + j) + l]);
        // The error of a row is the sum of absolute differences over its nine cells, with
        // coefficient j of cell k at 4 * k + j. Dividing by 1.5 asks for a third of the allowance
        // to be left over, so a constant that only just holds fails here.
        ASSERT_LE(diff, zandik::kClosedRowError[j] / 1.5) << "round " << round << " lane " << l << " row " << j;
      }
    }
  }
  // 400 rounds of 8 lanes make 3200 tables, so more than 2880 must be usable.
  EXPECT_GT(usable_lanes, lanes_seen * 9 / 10);
}

// The screen's bound is above the routine's |t| for every contrast of every
// testable pair, on both kernel paths, which give the same counts and sums; the
// counts are the routine's; and at an admission bound equal to a contrast's
// exact p-value the pair is never dropped.
TEST(PairScreenTest, BoundsHoldOnAdversarialData) {
  const std::vector<std::pair<Kind, std::string>> kinds = {
      {Kind::kPlain, "plain"},         {Kind::kSmall, "nind below 30"},       {Kind::kNearPerfect, "near-perfect"},
      {Kind::kLargeMean, "large mean"}, {Kind::kRareAllele, "very small cells"}, {Kind::kManyMissing, "many missing"},
      {Kind::kNearDuplicate, "near-duplicate SNPs"}, {Kind::kRoundingSpread, "spread at rounding level"}};
  const bool fast = zandik::best_screen_path() == zandik::ScreenPath::kAvx512;
  zandik::AdmissionCut cut;
  int checked = 0, closed = 0;
  for (const auto& [kind, name] : kinds) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
      const ScreenData d = make_data(kind, seed, 6);
      const zandik::GenotypePlanes planes(d.nind, d.nsnp(), d.snp.data());
      for (int sexcode : {0, 2}) {
        const int* sex = sexcode != 0 ? d.sex.data() : nullptr;
        const zandik::ScreenTrait trait(planes, d.pheno.data(), kMiss, sex, sexcode);
        for (int s1 = 0; s1 < d.nsnp(); ++s1)
          for (int s2 = s1 + 1; s2 < d.nsnp(); ++s2) {
            const int nfixdf = static_cast<int>(seed % 3);
            const Screened a = screen_pair(planes, trait, s1, s2, zandik::ScreenPath::kPortable, nfixdf);
            if (fast) {
              const Screened b = screen_pair(planes, trait, s1, s2, zandik::ScreenPath::kAvx512, nfixdf);
              ASSERT_EQ(a.n, b.n);
              for (int j = 0; j < 4; ++j) ASSERT_EQ(a.tmax[j], b.tmax[j]) << name;
            }
            std::array<int, 9> n{};
            for (int i = 0; i < d.nind; ++i) {
              const int g1 = d.column(s1)[i], g2 = d.column(s2)[i];
              const double y = d.pheno[static_cast<std::size_t>(i)];
              if (g1 < 0 || g1 > 2 || g2 < 0 || g2 > 2 || y == kMiss || (sex && d.sex[i] != sexcode)) continue;
              ++n[static_cast<std::size_t>(3 * g1 + g2)];
            }
            ASSERT_EQ(a.n, n) << name;
            if (!a.testable || a.df <= 0) continue;
            for (int itest = 2; itest <= 5; ++itest) {
              std::array<double, 4> res{};
              if (sex)
                zandik::TWO_SNP_TEST_SEX1(d.nind, d.pheno.data(), d.column(s1), d.column(s2), nfixdf, kMiss, sex,
                                          sexcode, itest, res.data());
              else
                zandik::TWO_SNP_TEST1(d.nind, d.pheno.data(), d.column(s1), d.column(s2), nfixdf, kMiss, itest,
                                      res.data());
              const double t = res[3], p = res[1];
              const auto j = static_cast<std::size_t>(itest - 2);
              const double bound = a.tmax[j];
              EXPECT_GE(bound, t) << name << " seed " << seed << " pair " << s1 << "," << s2 << " itest " << itest;
              EXPECT_LE(a.tmin[j], t) << name << " seed " << seed << " pair " << s1 << "," << s2 << " itest " << itest;
              if (a.closed) {
                EXPECT_GE(a.closed_tmax[j], t) << name << " seed " << seed << " closed rows, itest " << itest;
                EXPECT_LE(a.closed_tmin[j], t) << name << " seed " << seed << " closed rows, itest " << itest;
                EXPECT_FALSE(a.closed_tmax[j] < cut.cut(a.df, p)) << name << " seed " << seed << " closed rows";
                ++closed;
              }
              EXPECT_FALSE(bound < cut.cut(a.df, p)) << name << " seed " << seed << " p " << p;
              EXPECT_FALSE(bound < zandik::admission_cut(a.df, p)) << name << " seed " << seed << " p " << p;
              ++checked;
            }
          }
      }
    }
  }
  EXPECT_GT(checked, 1000);
  EXPECT_GT(closed, checked / 2);
}

// The whole row screen against the routine: a pair that it puts below the cut
// has all four exact p-values above the admission bound, and the bounds of a
// pair that it passes on hold its exact |t| values, for rows of every length
// (pairs are bounded eight side by side) and bounds from loose to tight.
TEST(RowScreenTest, DropsOnlyPairsAboveTheBoundAndBoundsTheOthers) {
  const Kind kinds[] = {Kind::kPlain,       Kind::kSmall,        Kind::kNearPerfect,  Kind::kLargeMean,
                        Kind::kRareAllele,  Kind::kManyMissing,  Kind::kNearDuplicate, Kind::kRoundingSpread};
  int dropped = 0, passed = 0;
  for (const Kind kind : kinds) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      const ScreenData d = make_data(kind, 100 + seed, 14);
      const zandik::GenotypePlanes planes(d.nind, d.nsnp(), d.snp.data());
      const zandik::ScreenTrait trait(planes, d.pheno.data(), kMiss, nullptr, 0);
      const int nfixdf = static_cast<int>(seed % 2);
      zandik::RowScreen screen;
      zandik::AdmissionCut cut;
      for (const double plast : {0.9, 0.2, 0.01}) {
        for (int s1 = 0; s1 + 1 < d.nsnp(); ++s1) {
          screen.run(zandik::best_screen_path(), planes, trait, s1, s1 + 1, d.nsnp(), nfixdf, false, cut, plast);
          for (int s2 = s1 + 1; s2 < d.nsnp(); ++s2) {
            const int p = s2 - s1 - 1;
            const auto status = screen.status(p);
            if (status != zandik::RowScreen::Status::kBelowCut && status != zandik::RowScreen::Status::kBounded) continue;
            for (int itest = 2; itest <= 5; ++itest) {
              std::array<double, 4> res{};
              zandik::TWO_SNP_TEST1(d.nind, d.pheno.data(), d.column(s1), d.column(s2), nfixdf, kMiss, itest, res.data());
              const double t = res[3], pv = res[1];
              if (status == zandik::RowScreen::Status::kBelowCut) {
                EXPECT_GT(pv, plast) << "dropped: seed " << seed << " pair " << s1 << "," << s2 << " itest " << itest;
              } else {
                const auto j = static_cast<std::size_t>(itest - 2);
                EXPECT_GE(screen.bounds(p).tmax[j], t) << "seed " << seed << " pair " << s1 << "," << s2;
                EXPECT_LE(screen.bounds(p).tmin[j], t) << "seed " << seed << " pair " << s1 << "," << s2;
              }
            }
            ++(status == zandik::RowScreen::Status::kBelowCut ? dropped : passed);
          }
        }
      }
    }
  }
  EXPECT_GT(dropped, 100);
  EXPECT_GT(passed, 100);
}

// Every t below the cut gives a p-value above the bound, across df and bounds
// from near 1 down to 0.
TEST(AdmissionCutTest, EveryTBelowTheCutIsAboveTheBound) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  for (const int df : {1, 2, 3, 5, 10, 29, 100, 1991, 100000}) {
    for (const double plast : {0.9999, 0.999, 0.5, 0.05, 1e-3, 1e-6, 1e-12, 1e-30, 1e-100, 1e-250, 1e-300, 0.0}) {
      const double c = zandik::admission_cut(df, plast);
      ASSERT_GT(c, 0.0) << df << " " << plast;
      for (int k = 0; k < 300; ++k) {
        // The first 100 values spread evenly below the cut; the other 200 crowd against it, at
        // relative distances from 10^-1 down to 10^-15, where rounding in the cut or in the
        // p-value would show first.
        double t = k < 100 ? c * unif(rng) : c * (1.0 - std::pow(10.0, -1.0 - 14.0 * unif(rng)));
        const double p = zandik::t_test_two_sided(t, df, 1.0);
        ASSERT_GT(p, plast) << "df " << df << " plast " << plast << " t " << t << " cut " << c;
      }
    }
  }
  // The cached cuts, which df above 63 share with a slightly larger df, as
  // the bound falls step by step.
  zandik::AdmissionCut cached;
  std::uniform_int_distribution<int> any_df(1, 5000);
  for (double plast = 0.999; plast > 1e-40; plast *= 0.93) {
    for (int k = 0; k < 40; ++k) {
      // The first eight draws take df 60 to 67, on both sides of the step at 63 where sharing
      // begins.
      const int df = k < 8 ? 60 + k : any_df(rng);
      const double c = cached.cut(df, plast);
      ASSERT_GT(c, 0.0);
      // For a given p-value the critical t falls as df grows, so a cut borrowed from a larger df
      // errs towards keeping pairs. This line limits the other direction: the cached cut may
      // exceed the direct one by at most one part in a thousand.
      ASSERT_LE(c, zandik::admission_cut(df, plast) * (1.0 + 1e-3)) << df << " " << plast;
      double t = c * (1.0 - std::pow(10.0, -1.0 - 14.0 * unif(rng)));
      ASSERT_GT(zandik::t_test_two_sided(t, df, 1.0), plast) << "df " << df << " plast " << plast << " cut " << c;
    }
  }
  // A cut of 0 drops nothing, because no |t| bound lies below it; a bound of 1 or one that is not
  // a number thus keeps every pair. Without degrees of freedom the cut is infinite.
  EXPECT_EQ(zandik::admission_cut(10, 1.0), 0.0);
  EXPECT_EQ(zandik::admission_cut(10, std::numeric_limits<double>::quiet_NaN()), 0.0);
  EXPECT_EQ(zandik::admission_cut(0, 0.5), std::numeric_limits<double>::infinity());
}

// A second SNP missing for more than 2^21 individuals of one class at the first
// (the missing shares are counted in 21-bit fields, emptied every 32): cell
// counts, sums and the sum of squares agree with a plain count.
TEST(PairScreenTest, SumsHoldWithMoreThanTwoToTheTwentyOneMissing) {
  // 2162688 individuals. From number 3000 on the first SNP is class 0 except at multiples of 1013,
  // and the second is missing from 1000 on, so over 2.15 million fall in one class with the second
  // SNP missing, above 2^21 = 2097152.
  const int nind = (1 << 21) + (1 << 16);
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> genotype(0, 2);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<zandik::GenotypeCode> snp(2 * static_cast<std::size_t>(nind));
  std::vector<double> pheno(static_cast<std::size_t>(nind));
  for (int i = 0; i < nind; ++i) {
    const auto at = static_cast<std::size_t>(i);
    snp[at] = zandik::stored_code(i % 1013 == 0 ? -1 : i < 3000 ? genotype(rng) : 0);
    // Only the first 1000 individuals have a code here, and number 0 drops out through its other
    // missing values, so 999 remain in the nine cells: a small result left after a very large
    // missing share.
    snp[static_cast<std::size_t>(nind) + at] = zandik::stored_code(i < 1000 ? genotype(rng) : 5);
    pheno[at] = i % 1009 == 0 ? kMiss : noise(rng);
  }
  const zandik::GenotypePlanes planes(nind, 2, snp.data());
  const zandik::ScreenTrait trait(planes, pheno.data(), kMiss, nullptr, 0);
  // On a machine without the wide path both entries may be the same, and the check simply runs
  // twice.
  for (const zandik::ScreenPath path : {zandik::ScreenPath::kPortable, zandik::best_screen_path()}) {
    zandik::ScreenRow row;
    row.build(path, planes, trait, 0);
    std::array<int, 6> counts{};
    std::array<std::int64_t, 6> sums6{};
    zandik::row_kernel(path, planes, row, 1, 2, counts.data(), sums6.data());
    zandik::PairSums sums;
    zandik::pair_sums(planes, trait, row, 1, counts.data(), sums6.data(), sums);
    std::array<int, 9> n{};
    std::array<double, 9> x{};
    double squares = 0.0;
    for (int i = 0; i < nind; ++i) {
      const auto at = static_cast<std::size_t>(i);
      const int g1 = snp[at], g2 = snp[static_cast<std::size_t>(nind) + at];
      if (g1 < 0 || g1 > 2 || g2 < 0 || g2 > 2 || pheno[at] == kMiss) continue;
      ++n[static_cast<std::size_t>(3 * g1 + g2)];
      // Adds the trait object's own z and z2 values, not the raw phenotypes, because the screen's
      // sums are on that scale.
      x[static_cast<std::size_t>(3 * g1 + g2)] += trait.z()[at];
      squares += trait.z2()[at];
    }
    ASSERT_EQ(sums.n, n);
    // The difference has to stay within the error that the sums report for themselves; the small
    // constant leaves room for rounding in the plain sums.
    for (std::size_t k = 0; k < 9; ++k) EXPECT_LE(std::fabs(sums.x[k] - x[k]), sums.err[k] + 1e-12) << k;
    EXPECT_LE(std::fabs(sums.squares - squares), sums.squares_err + 1e-9);
  }
}

// The kernel paths this machine runs besides the portable one.
std::vector<zandik::ScreenPath> fast_paths() {
  std::vector<zandik::ScreenPath> out;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (__builtin_cpu_supports("avx2")) out.push_back(zandik::ScreenPath::kAvx2);
#endif
  if (zandik::best_screen_path() == zandik::ScreenPath::kAvx512) out.push_back(zandik::ScreenPath::kAvx512);
  return out;
}

// nsnp SNPs of random codes (missing with probability miss) and a trait that
// is normal or, with extreme, +-(1 - 2^-20) by turns over the individuals with
// a value, an even number of them: their mean is 0 and every q is +-32767.
ScreenData kernel_data(int nind, int nsnp, double miss, bool extreme, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 1.0);
  ScreenData d;
  d.nind = nind;
  d.snp.resize(static_cast<std::size_t>(nind) * static_cast<std::size_t>(nsnp));
  for (auto& g : d.snp) g = zandik::stored_code(unif(rng) < miss ? 5 : (unif(rng) < 0.4) + (unif(rng) < 0.4));
  int used = 0;
  for (int i = 0; i < nind; ++i) {
    const bool missing = unif(rng) < 0.02;
    const double y = extreme ? (used % 2 == 0 ? 1.0 : -1.0) * (1.0 - 0x1p-20) : noise(rng);
    d.pheno.push_back(missing ? kMiss : y);
    used += missing ? 0 : 1;
  }
  if (extreme && used % 2 == 1)
    for (auto it = d.pheno.rbegin(); it != d.pheno.rend(); ++it)
      if (*it != kMiss) {
        *it = kMiss;
        break;
      }
  return d;
}

// Rows built and kernels run on a fast path give the portable path's integers
// and fields exactly: individuals not a multiple of 64, one chunk of 2^15
// individuals exactly and one individual past it, several chunks, quantized
// values at +-32767.
TEST(KernelPathsTest, FastPathsGiveThePortableIntegers) {
  const std::vector<zandik::ScreenPath> paths = fast_paths();
  if (paths.empty()) GTEST_SKIP() << "no AVX2 on this machine";
  struct Case {
    int nind;
    double miss;
    bool extreme;
  };
  const Case cases[] = {{1, 0.0, false},     {63, 0.1, false},     {64, 0.0, true},     {65, 0.3, false},
                        {2037, 0.02, false}, {2037, 0.02, true},   {32768, 0.0, true},  {32769, 0.01, true},
                        {70001, 0.05, false}, {70001, 0.0, true}};
  for (const Case& c : cases) {
    const ScreenData d = kernel_data(c.nind, 5, c.miss, c.extreme, static_cast<unsigned>(c.nind));
    const zandik::GenotypePlanes planes(d.nind, d.nsnp(), d.snp.data());
    const zandik::ScreenTrait trait(planes, d.pheno.data(), kMiss, nullptr, 0);
    if (c.extreme) {
      const std::int16_t* q = trait.q();
      const auto [lo, hi] = std::minmax_element(q, q + d.nind);
      ASSERT_EQ(*lo, -32767) << c.nind;
      ASSERT_EQ(*hi, 32767) << c.nind;
    }
    for (int s1 = 0; s1 + 1 < d.nsnp(); ++s1) {
      zandik::ScreenRow expected;
      expected.build(zandik::ScreenPath::kPortable, planes, trait, s1);
      const auto npairs = static_cast<std::size_t>(d.nsnp() - s1 - 1);
      std::vector<int> counts(6 * npairs), fast_counts(6 * npairs);
      std::vector<std::int64_t> sums(6 * npairs), fast_sums(6 * npairs);
      zandik::row_kernel(zandik::ScreenPath::kPortable, planes, expected, s1 + 1, d.nsnp(), counts.data(), sums.data());
      for (const zandik::ScreenPath path : paths) {
        const std::string where = "nind " + std::to_string(c.nind) + " path " + std::to_string(static_cast<int>(path)) +
                                  " s1 " + std::to_string(s1);
        zandik::ScreenRow row;
        row.build(path, planes, trait, s1);
        for (int a = 0; a < 3; ++a) ASSERT_EQ(row.y[a], expected.y[a]) << where << " class " << a;
        ASSERT_EQ(row.cls, expected.cls) << where;
        ASSERT_EQ(row.one_hot, expected.one_hot) << where;
        ASSERT_EQ(row.q_hot, expected.q_hot) << where;
        ASSERT_EQ(row.z2_classed, expected.z2_classed) << where;
        zandik::row_kernel(path, planes, row, s1 + 1, d.nsnp(), fast_counts.data(), fast_sums.data());
        ASSERT_EQ(fast_counts, counts) << where;
        ASSERT_EQ(fast_sums, sums) << where;
      }
    }
  }
}

// Cell sums beyond 32 bits: 70,000 individuals of one cell at +32767 and as
// many at -32767 in another (five chunks of 2^15); then, set directly in the
// row, -32768 for every individual of the first cell and values over the whole
// 16-bit range for the second.
TEST(KernelPathsTest, FastPathsSumPastThirtyTwoBits) {
  const std::vector<zandik::ScreenPath> paths = fast_paths();
  if (paths.empty()) GTEST_SKIP() << "no AVX2 on this machine";
  const int half = 70000, nind = 2 * half;
  std::vector<zandik::GenotypeCode> snp(2 * static_cast<std::size_t>(nind));
  std::vector<double> pheno(static_cast<std::size_t>(nind));
  for (int i = 0; i < nind; ++i) {
    const int g = i < half ? 0 : 1;
    snp[static_cast<std::size_t>(i)] = snp[static_cast<std::size_t>(nind + i)] = zandik::stored_code(g);
    pheno[static_cast<std::size_t>(i)] = (g == 0 ? 1.0 : -1.0) * (1.0 - 0x1p-20);
  }
  const zandik::GenotypePlanes planes(nind, 2, snp.data());
  const zandik::ScreenTrait trait(planes, pheno.data(), kMiss, nullptr, 0);
  const std::array<int, 6> counts_expected = {half, 0, 0, half, 0, 0};
  const std::int64_t s = std::int64_t{half} * 32767;
  const std::array<std::int64_t, 6> sums_expected = {s, 0, 0, -s, 0, 0};
  std::mt19937 rng(31);
  std::uniform_int_distribution<int> any16(-32768, 32767);
  for (const zandik::ScreenPath path : paths) {
    zandik::ScreenRow row;
    row.build(path, planes, trait, 0);
    std::array<int, 6> counts{};
    std::array<std::int64_t, 6> sums{};
    zandik::row_kernel(path, planes, row, 1, 2, counts.data(), sums.data());
    EXPECT_EQ(counts, counts_expected) << static_cast<int>(path);
    EXPECT_EQ(sums, sums_expected) << static_cast<int>(path);
    for (std::size_t i = 0; i < static_cast<std::size_t>(half); ++i) row.y[0][i] = -32768;
    for (std::size_t i = static_cast<std::size_t>(half); i < static_cast<std::size_t>(nind); ++i)
      row.y[1][i] = static_cast<std::int16_t>(i % 7 == 0 ? 32767 : i % 7 == 1 ? -32768 : any16(rng));
    std::array<int, 6> portable_counts{};
    std::array<std::int64_t, 6> portable_sums{};
    zandik::row_kernel(zandik::ScreenPath::kPortable, planes, row, 1, 2, portable_counts.data(), portable_sums.data());
    zandik::row_kernel(path, planes, row, 1, 2, counts.data(), sums.data());
    EXPECT_EQ(counts, portable_counts) << static_cast<int>(path);
    EXPECT_EQ(sums, portable_sums) << static_cast<int>(path);
    EXPECT_EQ(sums[0], std::int64_t{half} * -32768) << static_cast<int>(path);
  }
}

}  // namespace

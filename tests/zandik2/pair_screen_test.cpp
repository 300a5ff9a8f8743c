// The screen of zandik2's pairwise scan for one-record families against the
// exact two-locus test: on adversarial data its bound is at or above every
// computed |t|, and with the admission bound set to a pair's own exact p-value
// the pair is never screened out.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/conventions.hpp"
#include "common/genotype_planes.hpp"
#include "common/pair_screen.hpp"
#include "common/partition.hpp"
#include "zandik2/block_pair_screen.hpp"
#include "zandik2/block_tests.hpp"
#include "zandik2/family_data.hpp"

namespace {

using z2test::kMiss;
using zandik::GenotypeCode;

// SNPs x records of one-record families, the trait taken as whitened.
struct OneRecordData {
  int nind = 0;
  int nsnp = 0;
  std::vector<GenotypeCode> snp;  // column by column
  std::vector<double> y;          // kMiss or NaN when missing
  std::vector<int> sex;
  double varfam = 0.5;
  double varres = 1.5;
  const GenotypeCode* column(int s) const { return snp.data() + static_cast<std::size_t>(s) * static_cast<std::size_t>(nind); }
};

struct Options {
  int nind = 400;
  int nsnp = 8;
  double mean = 0.0;
  double noise = 1.0;
  double cell_effect = 0.3;  // times sin(cell) at SNPs 0 and 1
  double miss_geno = 0.0;
  double miss_trait = 0.0;
  double far_missing = 0.0;  // trait value of records missing a genotype at SNP 0
  double q_min = 0.2;        // allele frequencies in [q_min, q_min + 0.5]
  bool fill_first = true;    // the first nine records fill the nine cells at every pair
  double grid = 0.0;         // above 0: every value mean + a multiple of it
};

OneRecordData make_data(const Options& o, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  std::normal_distribution<double> gauss(0.0, 1.0);
  OneRecordData d;
  d.nind = o.nind;
  d.nsnp = o.nsnp;
  d.snp.resize(static_cast<std::size_t>(o.nind) * static_cast<std::size_t>(o.nsnp));
  for (int s = 0; s < o.nsnp; ++s) {
    const double q = o.q_min + 0.5 * unif(rng);
    for (int i = 0; i < o.nind; ++i) {
      int g = (unif(rng) < q) + (unif(rng) < q);
      // Record i < 9 lies in cell i at the pair (0, s) and in cell (i / 3, i % 3)
      // of any pair of SNPs that both follow this rule, so every cell is filled.
      if (o.fill_first && i < 9) g = s % 2 == 0 ? i / 3 : i % 3;
      if (i >= 9 && unif(rng) < o.miss_geno) g = i % 2 ? 3 : -1;
      d.snp[static_cast<std::size_t>(s) * static_cast<std::size_t>(o.nind) + static_cast<std::size_t>(i)] =
          static_cast<GenotypeCode>(g);
    }
  }
  for (int i = 0; i < o.nind; ++i) {
    const int g1 = d.column(0)[i], g2 = d.column(1)[i];
    double y = o.mean + o.noise * gauss(rng);
    if (g1 >= 0 && g1 <= 2 && g2 >= 0 && g2 <= 2) y += o.cell_effect * std::sin(1.7 * (3 * g1 + g2));
    if (o.grid > 0.0) y = o.mean + o.grid * std::round((y - o.mean) / o.grid);
    if (!(g1 >= 0 && g1 <= 2) && o.far_missing != 0.0) y = o.far_missing;
    if (i >= 9 && unif(rng) < o.miss_trait) y = unif(rng) < 0.3 ? z2test::kNaN : kMiss;
    d.y.push_back(y);
    d.sex.push_back(i < 9 ? 1 : 1 + (unif(rng) < 0.5));
  }
  return d;
}

zandik2::WhitenedTrait one_record_trait(const OneRecordData& d) {
  std::vector<int> blocks;
  for (const double y : d.y) blocks.push_back(z2test::present(y) ? 1 : 0);
  return zandik2::WhitenedTrait(d.nind, d.y.data(), kMiss, d.sex.data(), 1, static_cast<int>(blocks.size()),
                                blocks.data(), zandik2::MYL(1, d.varfam, d.varres));
}

struct Checked {
  int bounded = 0;     // contrasts with a finite bound
  double looseness = 0.0;  // largest bound / t - 1 over them, t >= 1
};

// Every pair (s1, s2) on the trait in both sex settings: the screen's bound at
// or above the exact routine's |t|, and the pair kept at the cut of each of
// its own exact p-values.
Checked check_all_pairs(const OneRecordData& d, int nfixdf, const std::string& what, bool screenable = true) {
  const zandik2::WhitenedTrait trait = one_record_trait(d);
  EXPECT_EQ(zandik2::one_record_screenable(trait), screenable) << what;
  const zandik::GenotypePlanes planes(d.nind, d.nsnp, d.snp.data());
  Checked out;
  for (const int sexonly : {0, 1}) {
    const zandik::ScreenTrait st = zandik2::one_record_screen_trait(planes, trait, sexonly);
    zandik2::OneRecordRowScreen screen;
    for (int s1 = 0; s1 + 1 < d.nsnp; ++s1) {
      screen.run(zandik::best_screen_path(), planes, st, s1, s1 + 1, d.nsnp, nfixdf, false);
      for (int s2 = s1 + 1; s2 < d.nsnp; ++s2) {
        SCOPED_TRACE(what + ", sexonly " + std::to_string(sexonly) + ", pair " + std::to_string(s1) + " " +
                     std::to_string(s2));
        const zandik2::TwoSnpTestDetail exact = zandik2::two_snp_test_detail(trait, d.column(s1), d.column(s2), nfixdf, sexonly);
        const int p = s2 - s1 - 1;
        using Status = zandik2::OneRecordRowScreen::Status;
        if (!exact.testable) {
          EXPECT_EQ(screen.status(p), Status::kEmptyCell);
          continue;
        }
        EXPECT_EQ(screen.df(p), exact.df);
        if (exact.df <= 0) {
          EXPECT_EQ(screen.status(p), Status::kNoErrorDf);
          continue;
        }
        EXPECT_EQ(screen.status(p), Status::kBounded);
        zandik2::TwoSnpTestSteps steps;
        EXPECT_TRUE(steps.fit(trait, d.column(s1), d.column(s2), nfixdf, sexonly));
        if (screen.status(p) != Status::kBounded) continue;
        const std::array<double, 4>& tmax = screen.tmax(p);
        for (int j = 0; j < 4; ++j) {
          const double t = steps.raw_t(j);
          if (std::isfinite(t)) {
            EXPECT_GE(tmax[static_cast<std::size_t>(j)], t) << "contrast " << j;
          }
          if (std::isfinite(tmax[static_cast<std::size_t>(j)])) {
            ++out.bounded;
            if (t >= 1.0) out.looseness = std::fmax(out.looseness, tmax[static_cast<std::size_t>(j)] / t - 1.0);
          }
          const double pj = exact.pvalue[static_cast<std::size_t>(j)];
          EXPECT_FALSE(zandik2::below_cut(tmax, zandik::admission_cut(exact.df, pj))) << "dropped at its own p " << pj;
        }
      }
    }
  }
  return out;
}

TEST(OneRecordPairScreenTest, BoundCoversTheComputedTOnAdversarialData) {
  struct Case {
    std::string name;
    Options o;
    int nfixdf;
    bool expect_bounds;  // some bounds finite (the screen does screen)
  };
  std::vector<Case> cases;
  cases.push_back({"plain", Options{}, 2, true});
  cases.push_back({"14 records", {.nind = 14, .nsnp = 6}, 1, true});
  cases.push_back({"df of 1 and 0", {.nind = 19, .nsnp = 6}, 9, true});
  cases.push_back({"near-perfect fit", {.noise = 1e-9, .cell_effect = 2.0}, 0, false});
  cases.push_back({"exact fit", {.noise = 0.0, .cell_effect = 2.0}, 0, false});
  cases.push_back({"small cells", {.nind = 120, .q_min = 0.02}, 1, true});
  cases.push_back({"missing genotypes, far trait values", {.miss_geno = 0.25, .far_missing = 40.0}, 1, true});
  cases.push_back({"missing trait values", {.miss_trait = 0.3}, 1, true});
  cases.push_back({"large trait mean", {.mean = 1e6}, 1, true});
  cases.push_back({"trait mean far above its spread", {.mean = 1e12}, 1, false});
  cases.push_back({"trait mean 3e9", {.mean = 3e9}, 1, true});
  cases.push_back({"small unit", {.mean = 3e-80, .noise = 1e-80, .cell_effect = 1e-80}, 1, true});
  // Cell means 1 + about 2^-41 apart, values on the grid of 2^-52 that the
  // screen's quantization holds exactly, spread within the cells of a few
  // units in the last place (the exact residuals are rounding noise and t
  // infinite) or of 2^-46 (above the test's noise threshold, far below
  // kResidualNoise of the sum of squares): no bound either way.
  cases.push_back({"spread at rounding level",
                   {.mean = 1.0, .noise = 0x1p-51, .cell_effect = 0x1p-41, .grid = 0x1p-52}, 1, false});
  cases.push_back({"spread near rounding level",
                   {.mean = 1.0, .noise = 0x1p-46, .cell_effect = 0x1p-41, .grid = 0x1p-52}, 1, false});
  cases.push_back({"large unit", {.mean = 3e80, .noise = 1e80, .cell_effect = 1e80}, 1, true});
  for (const Case& c : cases) {
    const Checked r = check_all_pairs(make_data(c.o, 17), c.nfixdf, c.name);
    if (c.expect_bounds) {
      EXPECT_GT(r.bounded, 0) << c.name;
    }
  }
}

// The sums of a pair as the library's screen would give them, but nearly
// exact (long double, errors bounded by 1e-14 of their mass): the bound must
// then cover zandik2's computed t by its own margins alone.
zandik::PairSums near_exact_sums(const OneRecordData& d, int s1, int s2, int sexonly, double mu, double scale) {
  zandik::PairSums out;
  std::array<long double, 9> x{}, mass{};
  long double squares = 0.0L, total = 0.0L;
  for (int i = 0; i < d.nind; ++i) {
    const int g1 = d.column(s1)[i], g2 = d.column(s2)[i];
    if (!z2test::present(d.y[static_cast<std::size_t>(i)]) || (sexonly == 1 && d.sex[static_cast<std::size_t>(i)] != 1)) continue;
    if (g1 < 0 || g1 > 2 || g2 < 0 || g2 > 2) continue;
    const auto k = static_cast<std::size_t>(3 * g1 + g2);
    const long double z = (static_cast<long double>(d.y[static_cast<std::size_t>(i)]) - mu) / scale;
    ++out.n[k];
    ++out.nused;
    x[k] += z;
    mass[k] += std::fabs(z);
    squares += z * z;
    total += z;
  }
  for (std::size_t k = 0; k < 9; ++k) {
    out.x[k] = static_cast<double>(x[k]);
    out.err[k] = 1e-14 * static_cast<double>(mass[k]) + 1e-300;
  }
  out.squares = static_cast<double>(squares);
  out.squares_err = 1e-14 * out.squares;
  out.total = static_cast<double>(total);
  out.total_err = 1e-14 * static_cast<double>(mass[0] + mass[1] + mass[2] + mass[3] + mass[4] + mass[5] + mass[6] +
                                              mass[7] + mass[8]);
  return out;
}

TEST(OneRecordPairScreenTest, MarginsCoverZandik2sRounding) {
  int covered = 0;
  for (const double mean : {0.0, 3e6, 3e9, 1e11}) {
    for (const unsigned seed : {1u, 2u, 3u}) {
      const OneRecordData d = make_data({.nind = 300, .nsnp = 6, .mean = mean, .miss_geno = 0.05}, seed);
      const zandik2::WhitenedTrait trait = one_record_trait(d);
      for (const int sexonly : {0, 1}) {
        double sum = 0.0, maxdev = 0.0;
        int n = 0;
        for (std::size_t i = 0; i < d.y.size(); ++i)
          if (sexonly == 0 || d.sex[i] == 1) sum += d.y[i], ++n;
        const double mu = sum / n;
        for (std::size_t i = 0; i < d.y.size(); ++i)
          if (sexonly == 0 || d.sex[i] == 1) maxdev = std::fmax(maxdev, std::fabs(static_cast<long double>(d.y[i]) - mu) * (1 + 1e-15));
        const double scale = std::ldexp(1.0, std::ilogb(maxdev) + 1);
        double raw_squares = 0.0;  // of the selection, in units of z, from above
        for (std::size_t i = 0; i < d.y.size(); ++i)
          if (sexonly == 0 || d.sex[i] == 1) raw_squares += (d.y[i] / scale) * (d.y[i] / scale) * (1 + 1e-12);
        for (int s1 = 0; s1 < d.nsnp; s1 += 2) {
          for (int s2 = 1; s2 < d.nsnp; s2 += 2) {
            zandik2::TwoSnpTestSteps steps;
            if (!steps.fit(trait, d.column(s1), d.column(s2), 1, sexonly) || steps.df() <= 0) continue;
            const zandik::PairSums sums = near_exact_sums(d, s1, s2, sexonly, mu, scale);
            std::array<double, 9> gfrq{};
            for (std::size_t a = 0; a < 3; ++a)
              for (std::size_t b = 0; b < 3; ++b)
                gfrq[a + 3 * b] = static_cast<double>(sums.n[3 * a + b]) / static_cast<double>(sums.nused);
            std::array<double, 36> concoef{};
            zandik::PARTITION(gfrq.data(), concoef.data());
            std::array<double, 4> tmax{};
            zandik2::one_record_t_bounds(sums, mu / scale, raw_squares, concoef.data(), steps.df(), d.nind, tmax);
            for (int j = 0; j < 4; ++j) {
              const double t = steps.raw_t(j);
              if (!std::isfinite(t) || !std::isfinite(tmax[static_cast<std::size_t>(j)])) continue;
              ++covered;
              EXPECT_GE(tmax[static_cast<std::size_t>(j)], t) << "mean " << mean << " seed " << seed << " pair " << s1
                                                             << " " << s2 << " contrast " << j;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(covered, 200);
}

// On plain data the bound is within a small factor of the t it covers: the
// screen drops almost every pair it can. Most of the looseness is the
// quantization of the trait to 16 bits (up to 2^-16 of the spread per record
// in each cell sum), some 2e-3 at this size.
TEST(OneRecordPairScreenTest, BoundIsTightOnPlainData) {
  const Checked r = check_all_pairs(make_data({.nind = 2000, .nsnp = 10}, 5), 3, "2000 records");
  EXPECT_GT(r.bounded, 100);
  EXPECT_LT(r.looseness, 5e-3);
}

TEST(OneRecordPairScreenTest, ScreensOnlyOneRecordFamiliesWithKeptPivots) {
  const OneRecordData d = make_data({.nind = 30}, 3);
  EXPECT_TRUE(zandik2::one_record_screenable(one_record_trait(d)));

  // Families of two records: not screened.
  std::vector<int> pairs(15, 2);
  const zandik2::WhitenedTrait families(d.nind, d.y.data(), kMiss, d.sex.data(), 1, 15, pairs.data(),
                                        zandik2::MYL(2, d.varfam, d.varres));
  EXPECT_FALSE(zandik2::one_record_screenable(families));

  // A family of several records with one value of the trait is a block of one.
  OneRecordData sparse = d;
  sparse.y[1] = kMiss;
  sparse.y[2] = kMiss;
  std::vector<int> blocks = {1};  // records 0 .. 2: one value
  for (int i = 3; i < d.nind; ++i) blocks.push_back(1);
  const zandik2::WhitenedTrait one_value(d.nind, sparse.y.data(), kMiss, d.sex.data(), 1,
                                         static_cast<int>(blocks.size()), blocks.data(), zandik2::MYL(3, 0.5, 1.5));
  EXPECT_TRUE(zandik2::one_record_screenable(one_value));

  // varfam so far above varres that a cell of few records falls below GINV's
  // tolerance, components without a whitening, and a trait at the edge of the
  // range of doubles: tested exactly.
  for (const auto& [varfam, varres] : {std::pair{1e8, 1.0}, {0.5, 0.0}, {0.5, -1.0}, {1e300, 1e300}}) {
    OneRecordData v = d;
    v.varfam = varfam;
    v.varres = varres;
    EXPECT_FALSE(zandik2::one_record_screenable(one_record_trait(v))) << varfam << " " << varres;
  }
  for (const double unit : {1e-200, 1e200}) {
    OneRecordData v = d;
    for (double& y : v.y) y *= unit;
    EXPECT_FALSE(zandik2::one_record_screenable(one_record_trait(v))) << unit;
  }
}

// Traits measured in extreme units, where zandik2's sums of squares or its
// variances overflow or underflow (t 0, p 1, while the screen's rescaled copy
// looks ordinary): such a trait is not screened, and the screen built on it
// anyway gives no bound; within the range the bounds hold the computed t.
TEST(OneRecordPairScreenTest, NoBoundWhereTheExactSumsLeaveTheRange) {
  struct Case {
    double unit;
    bool screenable;
  };
  const Case cases[] = {
      {1.0, true},     {1e80, true},     {1e-80, true},    {1e150, false},  {1e152, false},
      {1e154, false},  {1e155, false},   {1e156, false},   {1e158, false},  {1e160, false},
      {1e-150, false}, {1e-155, false},  {1e-160, false},  {1e-165, false}, {1e-170, false},
  };
  for (const Case& c : cases) {
    char what[32];
    std::snprintf(what, sizeof what, "unit %g", c.unit);
    OneRecordData d = make_data({.nind = 200, .nsnp = 6, .mean = 3.0, .miss_geno = 0.03}, 23);
    for (double& y : d.y)
      if (z2test::present(y)) y *= c.unit;
    const Checked r = check_all_pairs(d, 1, what, c.screenable);
    if (c.screenable) {
      EXPECT_GT(r.bounded, 0) << what;
    } else {
      EXPECT_EQ(r.bounded, 0) << what;
    }
  }
  // A whitening constant of 2^190 with whitened values of about 2^-250: the
  // estimates' variances (about (y / d)^2) fall below the normal range.
  OneRecordData d = make_data({.nind = 200, .nsnp = 6, .mean = 3.0, .cell_effect = 1.0}, 29);
  d.varfam = d.varres = 0x1p-381;
  for (double& y : d.y)
    if (z2test::present(y)) y *= 0x1p-250;
  check_all_pairs(d, 1, "d 2^190, values 2^-250", false);
}

}  // namespace

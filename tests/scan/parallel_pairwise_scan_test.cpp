// The screened, multi-threaded pairwise scan against the sequential scan it
// replaces: the same kept-results table, rows, ties and their order, p-values
// bit for bit, at 1, 3 and all threads, and the fits it keeps for the reports;
// and the tile driver's order rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/genotype_code.hpp"
#include "common/two_locus.hpp"
#include "scan/pairwise_scan.hpp"
#include "scan/parallel_scan.hpp"

namespace {

using zandik::scan::AdjustedTraits;
using zandik::scan::GenotypeMatrix;
using zandik::scan::ScanInputs;
using zandik::scan::TopList2;

constexpr int kMiss = -9;

// The sequential scan as it was before the screen: every pair, trait and
// contrast offered in scan order through the one top-list update.
void reference_pairwise_scan(const ScanInputs& in, TopList2& toplist2) {
  zandik::scan::for_each_pair(in, [&](int isnp1, int isnp2, bool one_sex) {
    for (int itrait = 1; itrait <= in.ntrait(); ++itrait) {
      double pval2[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
      zandik::two_snp_scan_contrasts(in.nind(), in.traits.column(itrait), in.genotypes.column(isnp1),
                                     in.genotypes.column(isnp2), in.traits.nfixdf, in.misscode,
                                     one_sex ? in.sex.data() : nullptr, in.sexcode, pval2);
      for (int k = 2; k <= 5; ++k) toplist2.offer(pval2[k - 1], {k, itrait, isnp1, isnp2});
    }
  });
  toplist2.settle();
}

struct Options {
  int nind = 300;
  int nsnp = 40;
  int ntrait = 2;
  double miss_geno = 0.02;
  double miss_trait = 0.02;
  bool duplicate_columns = false;  // tied p-values
  bool constant_in_sex1 = false;   // trait 2 constant over sex 1
  bool same_missing = false;       // every trait misses the same individuals
  double mean = 10.0;
  double effect = 0.0;             // a near-perfect cell pattern on trait 1 when large
  int nfixdf = 0;
};

struct Data {
  GenotypeMatrix genotypes;
  AdjustedTraits traits;
  std::vector<int> sex;
  std::vector<int> nsnpfile;
  ScanInputs inputs(int xchrom, int sexcode = 1) const {
    return ScanInputs{genotypes, traits, sex, nsnpfile, xchrom, sexcode, kMiss};
  }
};

Data make_data(const Options& o, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 1.0);
  Data d;
  d.genotypes.nind = o.nind;
  d.genotypes.nsnp = o.nsnp;
  EXPECT_TRUE(d.genotypes.snp.try_allocate(static_cast<std::uint64_t>(o.nind) * static_cast<std::uint64_t>(o.nsnp)));
  d.genotypes.snpname.assign(static_cast<std::size_t>(o.nsnp) * zandik::scan::kSnpNameLength, ' ');
  for (int s = 1; s <= o.nsnp; ++s) {
    const double q = 0.1 + 0.6 * unif(rng);
    for (int i = 0; i < o.nind; ++i) {
      int g = (unif(rng) < q) + (unif(rng) < q);
      if (unif(rng) < o.miss_geno) g = i % 2 ? 5 : -1;
      d.genotypes.column(s)[i] = zandik::stored_code(g);
    }
  }
  if (o.duplicate_columns)
    for (const auto& [from, to] : {std::pair{2, 9}, {5, 17}, {2, 30}})
      if (to <= o.nsnp) std::copy_n(d.genotypes.column(from), o.nind, d.genotypes.column(to));
  for (int i = 0; i < o.nind; ++i) d.sex.push_back(1 + (unif(rng) < 0.5));
  d.traits.nind = o.nind;
  d.traits.ntrait = o.ntrait;
  d.traits.nfixdf = o.nfixdf;
  for (int t = 1; t <= o.ntrait; ++t)
    for (int i = 0; i < o.nind; ++i) {
      const int g1 = d.genotypes.column(1)[i], g2 = d.genotypes.column(2)[i];
      double y = o.mean + noise(rng);
      if (t == 1 && g1 >= 0 && g1 <= 2 && g2 >= 0 && g2 <= 2) y += o.effect * std::sin(1.1 * (3 * g1 + g2));
      if (t == 2 && o.constant_in_sex1 && d.sex[static_cast<std::size_t>(i)] == 1) y = 7.25;
      const bool miss = o.same_missing ? (i % 17 == 3) : unif(rng) < o.miss_trait;
      d.traits.yadj.push_back(miss ? kMiss : y);
    }
  d.nsnpfile = {o.nsnp - o.nsnp / 4, o.nsnp / 4};
  return d;
}

void expect_same_table(const TopList2& a, const TopList2& b, const std::string& what) {
  ASSERT_EQ(a.nrows(), b.nrows()) << what;
  for (int row = 1; row <= a.nrows(); ++row) {
    ASSERT_EQ(a.indices(row), b.indices(row)) << what << " row " << row;
    ASSERT_EQ(a.pvalue(row), b.pvalue(row)) << what << " row " << row;
  }
}

// The fits the scan keeps for the reports: for every kept row that has one,
// the detail records and effects that the reports' re-test of the row gives,
// bit for bit. Only rows of pairs without an exact test (a known 0.999 or 1)
// go without: every row has one when the sample leaves no cell empty.
void expect_fits_give_the_retests(const ScanInputs& in, const TopList2& table, const zandik::scan::KeptFits& fits,
                                  bool every_row, const std::string& what) {
  int with_fit = 0, filled = 0;
  const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  for (int row = 1; row <= table.nrows(); ++row) {
    if (!table.filled(row)) continue;
    ++filled;
    const int isnp1 = table.isnp1(row), isnp2 = table.isnp2(row), itrait = table.itrait(row);
    const zandik::TwoLocusFit* fit = fits.find(isnp1, isnp2, itrait);
    if (fit == nullptr) continue;
    ++with_fit;
    const bool wanted[4] = {true, true, true, true};
    zandik::PairDetailEffects from_fit[4]{}, retest[4]{};
    zandik::two_snp_detail_effects_of(*fit, wanted, from_fit);
    zandik::two_snp_detail_effects(in.nind(), in.traits.column(itrait), in.genotypes.column(isnp1),
                                   in.genotypes.column(isnp2), in.traits.nfixdf, in.misscode,
                                   in.pair_one_sex(isnp1, isnp2) ? in.sex.data() : nullptr, in.sexcode, wanted, retest);
    for (std::size_t j = 0; j < 4; ++j) {
      for (std::size_t k = 0; k < 4; ++k)
        ASSERT_EQ(bits(from_fit[j].testres[k]), bits(retest[j].testres[k])) << what << " row " << row;
      for (std::size_t m = 0; m < 9; ++m) {
        ASSERT_EQ(bits(from_fit[j].ageff2[m]), bits(retest[j].ageff2[m])) << what << " row " << row;
        ASSERT_EQ(from_fit[j].agord2[m], retest[j].agord2[m]) << what << " row " << row;
        ASSERT_EQ(bits(from_fit[j].agfrq2[m]), bits(retest[j].agfrq2[m])) << what << " row " << row;
      }
    }
  }
  if (every_row) {
    EXPECT_EQ(with_fit, filled) << what;
  }
}

TEST(ParallelPairwiseScanTest, SameTableAsTheSequentialScan) {
  struct Case {
    std::string name;
    Options o;
    int xchrom;
  };
  std::vector<Case> cases;
  cases.push_back({"plain", Options{}, 0});
  Options ties;
  ties.duplicate_columns = true;
  cases.push_back({"duplicated SNP columns", ties, 0});
  cases.push_back({"sex-chromosome file", Options{}, 2});
  Options missing;
  missing.miss_geno = 0.3;
  missing.miss_trait = 0.2;
  cases.push_back({"many missing values", missing, 2});
  Options constant;
  constant.constant_in_sex1 = true;
  cases.push_back({"trait constant in one sex", constant, 2});
  Options small;
  small.nind = 24;
  small.nsnp = 20;
  cases.push_back({"nind below 30", small, 0});
  Options perfect;
  perfect.effect = 50.0;
  perfect.mean = 0.0;
  perfect.same_missing = true;
  perfect.nfixdf = 3;
  cases.push_back({"near-perfect association, shared missing traits", perfect, 0});

  for (const Case& c : cases) {
    const Data d = make_data(c.o, 99);
    const ScanInputs in = d.inputs(c.xchrom);
    for (const int ntop2 : {1, 10, 3000}) {
      TopList2 expected(ntop2);
      reference_pairwise_scan(in, expected);
      for (const int threads : {1, 3, zandik::scan::scan_threads()}) {
        TopList2 got(ntop2);
        zandik::scan::KeptFits fits;
        zandik::scan::pairwise_scan(in, got, {&fits, {}}, threads);
        const std::string what = c.name + ", ntop2 " + std::to_string(ntop2) + ", threads " + std::to_string(threads);
        expect_same_table(got, expected, what);
        expect_fits_give_the_retests(in, got, fits, c.o.nind > 30, what);
      }
    }
  }
}

// With little held back the deferred tests outgrow it again and again, and the
// scan screens and tests in rounds (down to a round a tile), each against the
// bound left by the rounds before: the table stays the sequential one.
TEST(ParallelPairwiseScanTest, RoundsOfHeldTestsKeepTheSequentialTable) {
  Options o;
  o.nsnp = 90;
  o.duplicate_columns = true;
  Options small;
  small.nind = 24;  // empty cells: 0.999s tied at the bound
  small.nsnp = 90;
  for (const auto& [name, opt] : {std::pair{"plain", o}, {"nind below 30", small}}) {
    const Data d = make_data(opt, 7);
    const ScanInputs in = d.inputs(2);
    for (const int ntop2 : {10, 3000}) {
      TopList2 expected(ntop2);
      reference_pairwise_scan(in, expected);
      for (const std::size_t min_held : {std::size_t{0}, std::size_t{500}}) {
        for (const int threads : {1, 3, zandik::scan::scan_threads()}) {
          TopList2 got(ntop2);
          zandik::scan::KeptFits fits;
          zandik::scan::pairwise_scan(in, got, {&fits, {}}, threads, min_held);
          const std::string what = std::string(name) + ", ntop2 " + std::to_string(ntop2) + ", held " +
                                   std::to_string(min_held) + ", threads " + std::to_string(threads);
          expect_same_table(got, expected, what);
          expect_fits_give_the_retests(in, got, fits, opt.nind > 30, what);
        }
      }
    }
  }
}

// Tiles are finished in order, each after its work, whatever the threads do.
// Every pair s1 < s2 in exactly one tile, the tiles in scan order, each within
// one row and no longer than the row's run (lead_snps doubled row by row).
TEST(PairTilesTest, CoverEveryPairOnceInScanOrder) {
  struct Case {
    int nsnp, tile_snps, lead_snps;
  };
  for (const Case c : {Case{0, 128, 16}, Case{1, 128, 16}, Case{2, 128, 16}, Case{3, 4, 1}, Case{40, 8, 1},
                       Case{300, 128, 16}, Case{300, 128, 0}, Case{300, 16, 64}}) {
    SCOPED_TRACE(testing::Message() << c.nsnp << " " << c.tile_snps << " " << c.lead_snps);
    const zandik::scan::PairTiles tiles(c.nsnp, c.tile_snps, c.lead_snps);
    int s1 = 0, s2 = 1;  // the next pair in scan order
    for (std::int64_t t = 0; t < tiles.size(); ++t) {
      const auto tile = tiles[t];
      if (s2 >= c.nsnp) ++s1, s2 = s1 + 1;
      ASSERT_EQ(tile.s1, s1);
      ASSERT_EQ(tile.first, s2);
      ASSERT_LT(tile.first, tile.last);
      ASSERT_LE(tile.last, c.nsnp);
      int run = c.lead_snps > 0 ? std::min(c.lead_snps, c.tile_snps) : c.tile_snps;
      for (int k = 0; k < s1 && run < c.tile_snps; ++k) run *= 2;
      ASSERT_LE(tile.last - tile.first, std::min(run, c.tile_snps));
      if (tile.last < c.nsnp) {
        ASSERT_EQ(tile.last - tile.first, std::min(run, c.tile_snps));
      }
      s2 = tile.last;
    }
    EXPECT_TRUE(c.nsnp < 2 ? tiles.size() == 0 : (s1 == c.nsnp - 2 && s2 == c.nsnp));
  }
}

TEST(RunTilesInOrderTest, FinishesInTileOrder) {
  for (const int threads : {1, 2, 7}) {
    std::vector<int> worked(500, 0), finished;
    zandik::scan::WorkerPool pool(threads);
    zandik::scan::run_tiles_in_order(
        pool, 500, [&](std::int64_t t, int) { worked[static_cast<std::size_t>(t)] = 1; },
        [&](std::int64_t t) {
          EXPECT_EQ(worked[static_cast<std::size_t>(t)], 1);
          finished.push_back(static_cast<int>(t));
        });
    ASSERT_EQ(finished.size(), 500u);
    for (int t = 0; t < 500; ++t) EXPECT_EQ(finished[static_cast<std::size_t>(t)], t);
  }
}

// A finish that returns false ends the scan: no tile after those handed out
// is worked, those are all finished in order, and their number comes back.
TEST(RunTilesInOrderTest, FinishThatReturnsFalseEndsTheScan) {
  for (const int threads : {1, 2, 7}) {
    std::vector<int> worked(500, 0), finished;
    zandik::scan::WorkerPool pool(threads);
    const std::int64_t done = zandik::scan::run_tiles_in_order(
        pool, 500, [&](std::int64_t t, int) { worked[static_cast<std::size_t>(t)] = 1; },
        [&](std::int64_t t) {
          finished.push_back(static_cast<int>(t));
          return t != 100 && t != 103;
        });
    ASSERT_GE(done, 101) << threads;
    ASSERT_LE(done, 101 + zandik::scan::tile_window(threads)) << threads;
    ASSERT_EQ(finished.size(), static_cast<std::size_t>(done)) << threads;
    for (int t = 0; t < 500; ++t) {
      if (t < done) {
        EXPECT_EQ(finished[static_cast<std::size_t>(t)], t);
      }
      EXPECT_EQ(worked[static_cast<std::size_t>(t)], t < done ? 1 : 0) << threads << " tile " << t;
    }
    EXPECT_EQ(zandik::scan::run_tiles_in_order(pool, 500, [](std::int64_t, int) {}, [](std::int64_t) {}), 500);
  }
}

TEST(RunTilesInOrderTest, FirstFailureReachesTheCaller) {
  for (const int threads : {1, 4}) {
    zandik::scan::WorkerPool pool(threads);
    EXPECT_THROW(zandik::scan::run_tiles_in_order(
                     pool, 100,
                     [](std::int64_t t, int) {
                       if (t == 37) throw std::runtime_error("work");
                     },
                     [](int) {}),
                 std::runtime_error);
    EXPECT_THROW(zandik::scan::run_tiles_in_order(
                     pool, 100, [](int, int) {},
                     [](std::int64_t t) {
                       if (t == 50) throw std::runtime_error("finish");
                     }),
                 std::runtime_error);
  }
}

TEST(ScanThreadsTest, FollowsOmpNumThreads) {
  const char* saved = std::getenv("OMP_NUM_THREADS");
  const std::string keep = saved ? saved : "";
  ::setenv("OMP_NUM_THREADS", "3", 1);
  EXPECT_EQ(zandik::scan::scan_threads(), 3);
  ::setenv("OMP_NUM_THREADS", "5,2", 1);
  EXPECT_EQ(zandik::scan::scan_threads(), 5);
  ::unsetenv("OMP_NUM_THREADS");
  const int cores = zandik::scan::scan_threads();
  EXPECT_GE(cores, 1);
  for (const char* bad : {"0", "-2", "many", ""}) {
    ::setenv("OMP_NUM_THREADS", bad, 1);
    EXPECT_EQ(zandik::scan::scan_threads(), cores) << bad;
  }
  if (saved)
    ::setenv("OMP_NUM_THREADS", keep.c_str(), 1);
  else
    ::unsetenv("OMP_NUM_THREADS");
}

// The screened pairwise scan on a trait measured in an extreme unit, next to
// an ordinary one: the exact routine's sums of squares overflow or underflow
// there (p = 1 for every pair of it) while the screen's rescaled copy looks
// ordinary, and the table must still be the sequential scan's, rows, order and
// p-values bit for bit, at 1, 3 and all threads.
struct ExtremeData {
  zandik::scan::GenotypeMatrix genotypes;
  zandik::scan::AdjustedTraits traits;
  std::vector<int> sex;
  std::vector<int> nsnpfile;
};

// Trait 1 about N(10, 1) with an AA effect of SNPs 1 and 2, trait 2 about
// unit times N(1, 0.1); the second file is the sex chromosome.
ExtremeData make_extreme_data(double unit, unsigned seed) {
  constexpr int nind = 120, nsnp = 12;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 1.0);
  ExtremeData d;
  d.genotypes.nind = nind;
  d.genotypes.nsnp = nsnp;
  EXPECT_TRUE(d.genotypes.snp.try_allocate(static_cast<std::uint64_t>(nind) * nsnp));
  d.genotypes.snpname.assign(static_cast<std::size_t>(nsnp) * zandik::scan::kSnpNameLength, ' ');
  for (int s = 1; s <= nsnp; ++s) {
    const double q = 0.25 + 0.4 * unif(rng);
    for (int i = 0; i < nind; ++i) {
      int g = (unif(rng) < q) + (unif(rng) < q);
      if (i < 9) g = s % 2 == 1 ? i / 3 : i % 3;  // every cell of every pair filled
      if (i >= 9 && unif(rng) < 0.03) g = 5;
      d.genotypes.column(s)[i] = zandik::stored_code(g);
    }
  }
  for (int i = 0; i < nind; ++i) d.sex.push_back(1 + i % 2);
  d.traits.nind = nind;
  d.traits.ntrait = 2;
  for (int t = 1; t <= 2; ++t)
    for (int i = 0; i < nind; ++i) {
      const int g1 = d.genotypes.column(1)[i], g2 = d.genotypes.column(2)[i];
      const double aa = (g1 <= 2 && g2 <= 2) ? 0.6 * (g1 - 1) * (g2 - 1) : 0.0;
      const double y = t == 1 ? 10.0 + aa + noise(rng) : unit * (1.0 + 0.1 * noise(rng));
      d.traits.yadj.push_back(i >= 9 && unif(rng) < 0.03 ? kMiss : y);
    }
  d.nsnpfile = {nsnp - 3, 3};
  return d;
}

TEST(ExtremeUnitPairwiseScanTest, SameTableAsTheSequentialScan) {
  for (const double unit : {1e150, 1e154, 1e155, 1e160, 1e-150, 1e-160, 1e-170}) {
    const ExtremeData d = make_extreme_data(unit, 7);
    for (const int xchrom : {0, 2}) {
      const ScanInputs in{d.genotypes, d.traits, d.sex, d.nsnpfile, xchrom, 1, kMiss};
      for (const int ntop2 : {1, 4, 40}) {
        TopList2 expected(ntop2);
        reference_pairwise_scan(in, expected);
        for (const int threads : {1, 3, zandik::scan::scan_threads()}) {
          char what[96];
          std::snprintf(what, sizeof what, "unit %g, xchrom %d, ntop2 %d, threads %d", unit, xchrom, ntop2, threads);
          TopList2 got(ntop2);
          zandik::scan::pairwise_scan(in, got, threads);
          ASSERT_EQ(got.nrows(), expected.nrows()) << what;
          for (int row = 1; row <= got.nrows(); ++row) {
            EXPECT_EQ(got.indices(row), expected.indices(row)) << what << " row " << row;
            EXPECT_EQ(got.pvalue(row), expected.pvalue(row)) << what << " row " << row;
          }
        }
      }
    }
  }
}

}  // namespace

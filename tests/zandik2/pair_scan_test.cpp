// zandik2's screened, multi-threaded pairwise scan against the sequential
// exact scan it replaces: the same toplist2, rows, ties and their order and all
// five real columns bit for bit, at 1, 3 and all threads, on one-record
// families (screened) and on families of several records (tested exactly).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scan/parallel_scan.hpp"
#include "zandik2/block_pair_screen.hpp"
#include "zandik2/block_tests.hpp"
#include "zandik2/family_data.hpp"
#include "zandik2/scans.hpp"

namespace {

using z2test::kMiss;
using zandik2::TopList2;

// The scan as it was before the screen: every pair, trait and contrast, in scan
// order, through the one top-list update; then the sort.
void sequential_pairwise_scan(const zandik2::BlockScanInputs& in, TopList2& toplist2) {
  for (int isnp1 = 1; isnp1 < in.nsnp(); ++isnp1) {
    for (int isnp2 = isnp1 + 1; isnp2 <= in.nsnp(); ++isnp2) {
      const int sexonly = in.sexonly(in.data_file_of(isnp1), in.data_file_of(isnp2));
      for (int itrait = 1; itrait <= in.ntrait(); ++itrait) {
        double pval2[5], pairest[8];
        zandik2::TWO_SNP_TEST_SEX(in.trait(itrait), in.geno(isnp1), in.geno(isnp2), in.nfixdf, sexonly, pval2, pairest);
        for (int k = 1; k <= 4; ++k)
          toplist2.offer({pval2[k], pval2[0], pval2[k], pairest[k - 1], pairest[k + 3]}, {k + 1, itrait, isnp1, isnp2});
      }
    }
  }
  toplist2.sort_by_keys();
}

struct Options {
  int nind = 300;
  int nsnp = 36;
  int max_family = 1;      // families of 1 .. max_family records
  double miss_geno = 0.03;
  double miss_trait = 0.05;
  double effect = 0.0;     // a cell pattern of SNPs 1 and 2 on trait 1 (near-perfect when large)
  double mean = 0.0;
  int nfixdf = 2;
  double varfam3 = 0.4;    // trait 3's family variance (1e8: too far above varres to screen)
};

struct Data {
  zandik::scan::GenotypeMatrix genotypes;
  std::vector<zandik2::WhitenedTrait> traits;
  std::vector<int> nsnpfile;
  int nfixdf = 0;
  zandik2::BlockScanInputs inputs(int xchrom) const { return {genotypes, traits, nsnpfile, xchrom, nfixdf}; }
};

// Three traits: trait 2 equals trait 1 (tied p-values), trait 3 other values;
// SNP 9 repeats SNP 2 and SNP 17 repeats SNP 5 (tied pairs); two data files.
Data make_data(const Options& o, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  std::normal_distribution<double> gauss(0.0, 1.0);
  Data d;
  d.nfixdf = o.nfixdf;
  d.genotypes.nind = o.nind;
  d.genotypes.nsnp = o.nsnp;
  EXPECT_TRUE(d.genotypes.snp.try_allocate(static_cast<std::uint64_t>(o.nind) * static_cast<std::uint64_t>(o.nsnp)));
  d.genotypes.snpname.assign(static_cast<std::size_t>(o.nsnp) * zandik::scan::kSnpNameLength, ' ');
  for (int s = 1; s <= o.nsnp; ++s) {
    const double q = 0.15 + 0.5 * unif(rng);
    for (int i = 0; i < o.nind; ++i) {
      int g = (unif(rng) < q) + (unif(rng) < q);
      if (unif(rng) < o.miss_geno) g = i % 2 ? 5 : -1;
      d.genotypes.column(s)[i] = zandik::stored_code(g);
    }
  }
  for (const auto& [from, to] : {std::pair{2, 9}, {5, 17}})
    if (to <= o.nsnp) std::copy_n(d.genotypes.column(from), o.nind, d.genotypes.column(to));
  std::vector<int> famsize;
  for (int i = 0; i < o.nind;) {
    const int s = std::min(o.nind - i, 1 + static_cast<int>(unif(rng) * o.max_family));
    famsize.push_back(s);
    i += s;
  }
  std::vector<int> sex;
  for (int i = 0; i < o.nind; ++i) sex.push_back(1 + (unif(rng) < 0.5));
  std::vector<std::vector<double>> y(2);
  for (int i = 0; i < o.nind; ++i) {
    const int g1 = d.genotypes.column(1)[i], g2 = d.genotypes.column(2)[i];
    double v = o.mean + gauss(rng);
    if (g1 >= 0 && g1 <= 2 && g2 >= 0 && g2 <= 2) v += o.effect * std::sin(1.3 * (3 * g1 + g2));
    y[0].push_back(unif(rng) < o.miss_trait ? kMiss : v);
    y[1].push_back(unif(rng) < o.miss_trait ? z2test::kNaN : o.mean + gauss(rng));
  }
  const int maxblock = *std::max_element(famsize.begin(), famsize.end());
  for (const std::vector<double>* trait : {&y[0], &y[0], &y[1]}) {
    const double varfam = trait == &y[1] ? o.varfam3 : 0.4;
    std::vector<int> blocks;
    std::size_t i = 0;
    for (const int s : famsize) {
      int n = 0;
      for (int m = 0; m < s; ++m, ++i) n += z2test::present((*trait)[i]);
      blocks.push_back(n);
    }
    d.traits.emplace_back(o.nind, trait->data(), kMiss, sex.data(), 1, static_cast<int>(blocks.size()), blocks.data(),
                          zandik2::MYL(maxblock, varfam, 1.1));
  }
  d.nsnpfile = {o.nsnp - o.nsnp / 4, o.nsnp / 4};
  return d;
}

void expect_same_table(const TopList2& got, const TopList2& want, const std::string& what) {
  ASSERT_EQ(got.nrows(), want.nrows()) << what;
  for (int row = 1; row <= want.nrows(); ++row) {
    ASSERT_EQ(got.indices(row), want.indices(row)) << what << ", row " << row;
    for (int k = 1; k <= 5; ++k) ASSERT_EQ(got.real(row, k), want.real(row, k)) << what << ", row " << row << " real " << k;
  }
}

TEST(Zandik2PairwiseScanTest, SameTableAsTheSequentialExactScan) {
  struct Case {
    std::string name;
    Options o;
    int xchrom;
    bool screened;  // traits of one-record families
  };
  const std::vector<Case> cases = {
      {"one-record families", {}, 0, true},
      {"one-record families, sex-chromosome file", {}, 2, true},
      {"one-record families, many missing values", {.miss_geno = 0.3, .miss_trait = 0.25}, 2, true},
      {"one-record families, near-perfect fit, large mean", {.effect = 40.0, .mean = 1e6, .nfixdf = 4}, 0, true},
      {"one-record families, 24 records", {.nind = 24, .nsnp = 20}, 0, true},
      {"one-record families, trait 3 not screened", {.varfam3 = 1e8}, 2, true},
      {"families of up to 6 records", {.max_family = 6}, 2, false},
  };
  for (const Case& c : cases) {
    const Data d = make_data(c.o, 41);
    const zandik2::BlockScanInputs in = d.inputs(c.xchrom);
    EXPECT_EQ(zandik2::one_record_screenable(d.traits[0]), c.screened) << c.name;
    EXPECT_EQ(zandik2::one_record_screenable(d.traits[2]), c.screened && c.o.varfam3 < 1e3) << c.name;
    for (const int ntop2 : {1, 10, 3000}) {
      TopList2 want(ntop2);
      sequential_pairwise_scan(in, want);
      for (const int threads : {1, 3, zandik::scan::scan_threads()}) {
        TopList2 got(ntop2);
        zandik2::pairwise_scan(in, got, threads);
        expect_same_table(got, want, c.name + ", ntop2 " + std::to_string(ntop2) + ", threads " + std::to_string(threads));
      }
    }
  }
}

}  // namespace

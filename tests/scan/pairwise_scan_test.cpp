#include "scan/pairwise_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "common/conventions.hpp"
#include "common/two_locus.hpp"

namespace {

using zandik::scan::AdjustedTraits;
using zandik::scan::GenotypeMatrix;
using zandik::scan::ScanInputs;
using zandik::scan::TopList2;

constexpr int kMiss = -9;

// An in-memory data set: genotype columns, one or more trait columns, sex codes.
struct Data {
  GenotypeMatrix genotypes;
  AdjustedTraits traits;
  std::vector<int> sex;
  std::vector<int> nsnpfile;

  Data(const std::vector<std::vector<int>>& snp, const std::vector<std::vector<double>>& trait,
       std::vector<int> sex_codes, std::vector<int> snps_per_file)
      : sex(std::move(sex_codes)), nsnpfile(std::move(snps_per_file)) {
    const int nind = static_cast<int>(sex.size());
    genotypes.nind = nind;
    genotypes.nsnp = static_cast<int>(snp.size());
    EXPECT_TRUE(genotypes.snp.try_allocate(static_cast<std::uint64_t>(nind) * snp.size()));
    for (std::size_t s = 0; s < snp.size(); ++s)
      for (int i = 0; i < nind; ++i) genotypes.column(static_cast<int>(s) + 1)[i] = snp[s][static_cast<std::size_t>(i)];
    genotypes.snpname.assign(snp.size() * zandik::scan::kSnpNameLength, ' ');
    traits.nind = nind;
    traits.ntrait = static_cast<int>(trait.size());
    for (const auto& t : trait) traits.yadj.insert(traits.yadj.end(), t.begin(), t.end());
  }
  ScanInputs inputs(int xchrom, int sexcode = 2) const {
    return ScanInputs{genotypes, traits, sex, nsnpfile, xchrom, sexcode, kMiss};
  }
};

// Seeded genotypes of nsnp SNPs (every two-locus cell filled at 400 individuals),
// a trait with noise, sex codes 1 and 2.
Data random_data(int nsnp, int ntrait, std::vector<int> nsnpfile, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 1.0);
  const int nind = 400;
  std::vector<std::vector<int>> snp(static_cast<std::size_t>(nsnp));
  for (auto& col : snp)
    for (int i = 0; i < nind; ++i) col.push_back((unif(rng) < 0.5) + (unif(rng) < 0.5));
  std::vector<std::vector<double>> trait(static_cast<std::size_t>(ntrait));
  for (auto& col : trait)
    for (int i = 0; i < nind; ++i) col.push_back(noise(rng) + 0.2 * snp[0][static_cast<std::size_t>(i)]);
  std::vector<int> sex;
  for (int i = 0; i < nind; ++i) sex.push_back(1 + (unif(rng) < 0.5));
  return Data(snp, trait, sex, std::move(nsnpfile));
}

using Visit = std::tuple<int, int, bool>;

std::vector<Visit> visits(const ScanInputs& in) {
  std::vector<Visit> seen;
  zandik::scan::for_each_pair(in, [&](int a, int b, bool one_sex) { seen.emplace_back(a, b, one_sex); });
  return seen;
}

// Every pair once, the smaller SNP number first, across the data files; the
// one-sex test for a pair with at least one SNP in file xchrom.
TEST(PairwiseScanTest, PairsInOrderWithTheOneSexRule) {
  const Data d = random_data(3, 1, {2, 0, 1}, 1);  // SNPs 1 and 2 in file 1, SNP 3 in file 3
  EXPECT_EQ(visits(d.inputs(0)), (std::vector<Visit>{{1, 2, false}, {1, 3, false}, {2, 3, false}}));
  EXPECT_EQ(visits(d.inputs(3)), (std::vector<Visit>{{1, 2, false}, {1, 3, true}, {2, 3, true}}));
  EXPECT_EQ(visits(d.inputs(1)), (std::vector<Visit>{{1, 2, true}, {1, 3, true}, {2, 3, true}}));
  EXPECT_EQ(visits(d.inputs(4)), (std::vector<Visit>{{1, 2, false}, {1, 3, false}, {2, 3, false}}));

  const Data one = random_data(1, 1, {1}, 2);
  EXPECT_TRUE(visits(one.inputs(0)).empty());
}

// A table of four rows and a single pair and trait holds that pair's four
// contrasts, after the sort in ascending p-value, each p-value exactly the one
// of the scan routine that the one-sex rule selects.
TEST(PairwiseScanTest, SinglePairKeepsItsFourContrastsInAscendingOrder) {
  const Data d = random_data(2, 1, {1, 1}, 3);
  const int nind = d.genotypes.nind;
  for (const int xchrom : {0, 2}) {
    const ScanInputs in = d.inputs(xchrom);
    TopList2 toplist2(4);
    zandik::scan::pairwise_scan(in, toplist2);
    toplist2.sort_by_keys();

    std::array<double, 5> pval2{};
    if (xchrom == 2) {
      zandik::TWO_SNP_TEST_SEX(nind, d.traits.column(1), d.genotypes.column(1), d.genotypes.column(2), 0, kMiss,
                               d.sex.data(), 2, pval2.data());
    } else {
      zandik::TWO_SNP_TEST(nind, d.traits.column(1), d.genotypes.column(1), d.genotypes.column(2), 0, kMiss,
                           pval2.data());
    }
    std::vector<std::pair<double, int>> expected;
    for (int k = 2; k <= 5; ++k) expected.emplace_back(pval2[static_cast<std::size_t>(k - 1)], k);
    std::sort(expected.begin(), expected.end());
    for (int row = 1; row <= 4; ++row) {
      SCOPED_TRACE(testing::Message() << "xchrom " << xchrom << " row " << row);
      EXPECT_EQ(toplist2.indices(row), (TopList2::Indices{expected[static_cast<std::size_t>(row - 1)].second, 1, 1, 2}));
      EXPECT_EQ(toplist2.pvalue(row), expected[static_cast<std::size_t>(row - 1)].first);
    }
  }
}

// Pairs with an empty cell give 0.999 for all four contrasts: the first rows
// enter while the last row holds 1.0, and once every row holds 0.999 each
// later 0.999 still enters, at the row MYSORT finds, and pushes the last row
// out. Here the twelve results of three pairs meet a table of five rows.
TEST(PairwiseScanTest, NotTestableResultsEnterAndPushTheLastRowOut) {
  // No individual has genotype "22" at SNP 1, so no pair is testable.
  std::vector<std::vector<int>> snp = {{0, 1, 0, 1, 1, 0}, {0, 1, 2, 2, 1, 0}, {2, 1, 0, 1, 2, 0}};
  const Data d(snp, {{1.0, 2.0, 3.0, 4.0, 5.0, 6.0}}, {1, 1, 1, 1, 1, 1}, {3});
  TopList2 toplist2(5);
  zandik::scan::pairwise_scan(d.inputs(0), toplist2);
  const std::vector<TopList2::Indices> expected = {
      {2, 1, 1, 2}, {4, 1, 1, 2}, {5, 1, 2, 3}, {4, 1, 2, 3}, {3, 1, 2, 3}};
  for (int row = 1; row <= 5; ++row) {
    EXPECT_EQ(toplist2.indices(row), expected[static_cast<std::size_t>(row - 1)]) << "row " << row;
    EXPECT_EQ(toplist2.pvalue(row), zandik::kNotTestable);
  }
}

// Every trait of a pair is tested with the same genotype columns; the rows
// carry their own trait number.
TEST(PairwiseScanTest, EveryTraitOfEveryPair) {
  const Data d = random_data(3, 2, {3}, 4);
  TopList2 toplist2(24);  // every result: 3 pairs x 2 traits x 4 contrasts
  zandik::scan::pairwise_scan(d.inputs(0), toplist2);
  toplist2.sort_by_keys();
  int row = 0;
  for (const auto& [isnp1, isnp2] : {std::pair{1, 2}, {1, 3}, {2, 3}}) {
    for (int itrait = 1; itrait <= 2; ++itrait) {
      std::array<double, 5> pval2{};
      zandik::TWO_SNP_TEST(d.genotypes.nind, d.traits.column(itrait), d.genotypes.column(isnp1),
                           d.genotypes.column(isnp2), 0, kMiss, pval2.data());
      std::vector<double> kept;
      for (int k = 0; k < 4; ++k) {
        ++row;
        EXPECT_EQ(toplist2.itrait(row), itrait);
        EXPECT_EQ(toplist2.isnp1(row), isnp1);
        EXPECT_EQ(toplist2.isnp2(row), isnp2);
        EXPECT_EQ(toplist2.pvalue(row), pval2[static_cast<std::size_t>(toplist2.itest(row) - 1)]);
        kept.push_back(toplist2.pvalue(row));
      }
      EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
    }
  }
}

}  // namespace

#include "scan/single_locus_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include "common/single_locus.hpp"
#include "common/conventions.hpp"
#include "scan/genotype_input.hpp"

namespace {

using zandik::scan::AdjustedTraits;
using zandik::scan::GenotypeStorage;
using zandik::scan::ScanInputs;
using zandik::scan::TopList1;

constexpr int kNind = 60;
constexpr int kMisscode = -9;
const std::vector<int> kNsnpfile = {4, 3};  // SNPs 1-4 in file 1, 5-7 in file 2

// Seeded data: codes 0 to 2 with a few 5 (missing), SNP 3 without "22"; two
// traits with a few missing values; sex 1 or 2.
struct ScanData {
  GenotypeStorage storage;
  AdjustedTraits traits;
  std::vector<int> sex;

  ScanData()
      : storage(zandik::scan::allocate_genotype_storage(kNind, 7, 4, std::numeric_limits<std::uint64_t>::max())) {
    std::mt19937 rng(31337);
    std::discrete_distribution<int> code({30, 45, 20, 5});
    std::normal_distribution<double> noise(0.0, 1.0);
    for (int isnp = 1; isnp <= 7; ++isnp) {
      std::int32_t* g = storage.genotypes.column(isnp);
      for (int i = 0; i < kNind; ++i) {
        const int c = code(rng);
        g[i] = c == 3 ? 5 : c;
        if (isnp == 3 && g[i] == 2) g[i] = 1;
      }
    }
    traits.nind = kNind;
    traits.ntrait = 2;
    traits.nfixdf = 2;
    for (int k = 0; k < 2 * kNind; ++k) traits.yadj.push_back(k % 17 == 5 ? kMisscode : noise(rng));
    for (int i = 0; i < kNind; ++i) sex.push_back(1 + (i % 3 == 0));
  }

  ScanInputs inputs(int xchrom) const {
    return ScanInputs{storage.genotypes, traits, sex, kNsnpfile, xchrom, 1, kMisscode};
  }

  // p-value of test itest from the scan routine the scan must use.
  double expected_p(int xchrom, int itest, int itrait, int isnp) const {
    double pval1[3];
    const int nfixdf = traits.nfixdf;
    const int* geno = storage.genotypes.column(isnp);
    if ((isnp > 4 ? 2 : 1) == xchrom) {
      zandik::ONE_SNP_TEST_SEX(kNind, traits.column(itrait), geno, nfixdf, kMisscode, sex.data(), 1, pval1);
    } else {
      zandik::ONE_SNP_TEST(kNind, geno, traits.column(itrait), nfixdf, kMisscode, pval1);
    }
    return pval1[itest - 1];
  }
};

TEST(SingleLocusScanTest, KeepsTheScanRoutinesPValuesInAscendingOrder) {
  const ScanData data;
  for (const int xchrom : {2, 0}) {
    SCOPED_TRACE(xchrom);
    // Every result (7 SNPs x 2 traits x a and d) fits in the table.
    TopList1 all(28);
    zandik::scan::single_locus_scan(data.inputs(xchrom), all);
    std::vector<double> offered;
    for (int isnp = 1; isnp <= 7; ++isnp)
      for (int itrait = 1; itrait <= 2; ++itrait)
        for (int itest = 2; itest <= 3; ++itest) offered.push_back(data.expected_p(xchrom, itest, itrait, isnp));
    std::sort(offered.begin(), offered.end());
    for (int row = 1; row <= 28; ++row) {
      ASSERT_TRUE(all.filled(row)) << row;
      EXPECT_EQ(all.pvalue(row), data.expected_p(xchrom, all.itest(row), all.itrait(row), all.isnp(row))) << row;
      EXPECT_EQ(all.pvalue(row), offered[static_cast<std::size_t>(row - 1)]) << row;
    }
    // SNP 3 has no "22": its four results are the not-testable value.
    EXPECT_EQ(std::count(offered.begin(), offered.end(), zandik::kNotTestable), 4);

    // A table of 5 rows keeps the 5 smallest.
    TopList1 five(5);
    zandik::scan::single_locus_scan(data.inputs(xchrom), five);
    for (int row = 1; row <= 5; ++row) EXPECT_EQ(five.pvalue(row), offered[static_cast<std::size_t>(row - 1)]);
  }
  // The one-sex rule matters for this data: file 2's SNPs give other p-values
  // in sex 1 than on everyone.
  int differ = 0;
  for (int isnp = 5; isnp <= 7; ++isnp) differ += data.expected_p(2, 2, 1, isnp) != data.expected_p(0, 2, 1, isnp);
  EXPECT_EQ(differ, 3);
}

}  // namespace

// The screened pairwise scan on a trait measured in an extreme unit, next to
// an ordinary one: the exact routine's sums of squares overflow or underflow
// there (p = 1 for every pair of it) while the screen's rescaled copy looks
// ordinary, and the table must still be the sequential scan's, rows, order and
// p-values bit for bit, at 1, 3 and all threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/genotype_code.hpp"
#include "common/two_locus.hpp"
#include "scan/pairwise_scan.hpp"
#include "scan/parallel_scan.hpp"

namespace {

using zandik::scan::ScanInputs;
using zandik::scan::TopList2;

constexpr int kMiss = -9;

// Every pair, trait and contrast offered in scan order through the one
// top-list update.
void sequential_pairwise_scan(const ScanInputs& in, TopList2& toplist2) {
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

struct Data {
  zandik::scan::GenotypeMatrix genotypes;
  zandik::scan::AdjustedTraits traits;
  std::vector<int> sex;
  std::vector<int> nsnpfile;
};

// Trait 1 about N(10, 1) with an AA effect of SNPs 1 and 2, trait 2 about
// unit times N(1, 0.1); the second file is the sex chromosome.
Data make_data(double unit, unsigned seed) {
  constexpr int nind = 120, nsnp = 12;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 1.0);
  Data d;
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
    const Data d = make_data(unit, 7);
    for (const int xchrom : {0, 2}) {
      const ScanInputs in{d.genotypes, d.traits, d.sex, d.nsnpfile, xchrom, 1, kMiss};
      for (const int ntop2 : {1, 4, 40}) {
        TopList2 expected(ntop2);
        sequential_pairwise_scan(in, expected);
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

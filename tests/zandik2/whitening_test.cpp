/*
 * Checks the whitening of family blocks and the one- and two-SNP tests that run on a whitened
 * trait. A WhitenedTrait is built from trait values already whitened, sex codes, block sizes and a
 * BlockWhitening, then passed with genotype columns to the SNP tests. Block sizes count present
 * records, so they must add up to the number of trait values that are not missing. Where two
 * inputs mean the same thing, results are compared bit by bit; values worked out by hand get a
 * small tolerance.
 */
#include "zandik2/whitening.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/conventions.hpp"
#include "common/family.hpp"
#include "zandik2/block_tests.hpp"
#include "zandik2/family_data.hpp"

namespace {

using z2test::FamilyData;
using z2test::kMiss;
using zandik2::WhitenedTrait;

// Unlike ==, this tells 0.0 from -0.0 and accepts two NaNs with the same bits.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

TEST(BlockWhiteningTest, HoldsMylExactly) {
  for (const int n : {1, 2, 5, 9}) {
    for (const double f : {0.0, 0.35, 4.0}) {
      for (const double r : {1.0, 0.2, 7.5}) {
        // The dense matrix is stored by columns, entry (i, j) at i + j * n, while BlockWhitening
        // is indexed by the number of records that follow in the family.
        std::vector<double> lmat(static_cast<std::size_t>(n * n));
        zandik::MYL(n, f, r, lmat.data());
        const zandik2::BlockWhitening w = zandik2::MYL(n, f, r);
        ASSERT_EQ(w.maxblock(), n);
        for (int i = 0; i < n; ++i) {
          const int k = n - 1 - i;  // later records of row i (0-based)
          EXPECT_TRUE(same_bits(w.diag(k), lmat[static_cast<std::size_t>(i + i * n)])) << n << " " << f << " " << r;
          // One above(k) can stand for a whole row because all entries right of the diagonal are
          // equal. The last row has k = 0 and no such entry, so above(0) is not read here.
          for (int j = i + 1; j < n; ++j)
            EXPECT_TRUE(same_bits(w.above(k), lmat[static_cast<std::size_t>(i + j * n)])) << n << " " << f << " " << r;
        }
      }
    }
  }
  // A size of zero or below gives an empty whitening, not an exception.
  EXPECT_EQ(zandik2::MYL(0, 1.0, 1.0).maxblock(), 0);
  EXPECT_EQ(zandik2::MYL(-3, 1.0, 1.0).maxblock(), 0);
}

// A small trait: nine records in families of 3, 1, 0 and 5 present records.
struct Small {
  std::vector<double> pheno = {0.3, -1.2, 0.8, 2.1, -0.4, 1.7, 0.2, -0.9, 0.5};
  std::vector<int> sex = {1, 2, 1, 1, 2, 2, 1, 2, 1};
  std::vector<int> blocks = {3, 1, 0, 5};
};

TEST(WhitenedTraitTest, RefusesABrokenBlockSizeContract) {
  const Small s;
  const zandik2::BlockWhitening lmat = zandik2::MYL(5, 0.5, 1.0);
  struct Case {
    std::string name;
    int nind;
    std::vector<int> blocks;
  };
  // The first two lists add up to 9, so a check of the total alone would let them through; the
  // next two add up to 8 and 10.
  const std::vector<Case> cases = {
      {"a negative entry", 9, {3, 1, -1, 5, 1}},
      {"an entry above maxblock", 9, {3, 6}},
      {"fewer records than present", 9, {3, 1, 4}},
      {"more records than present", 9, {3, 1, 5, 1}},
      {"a negative nind", -1, {}},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(WhitenedTrait(c.nind, s.pheno.data(), kMiss, s.sex.data(), 1, static_cast<int>(c.blocks.size()),
                               c.blocks.data(), lmat),
                 zandik2::BlockSizeError)
        << c.name;
  }
  EXPECT_THROW(WhitenedTrait(9, s.pheno.data(), kMiss, s.sex.data(), 1, -1, s.blocks.data(), lmat),
               zandik2::BlockSizeError);
  EXPECT_NO_THROW(WhitenedTrait(9, s.pheno.data(), kMiss, s.sex.data(), 1, 4, s.blocks.data(), lmat));
  // With no records and no blocks, null pointers are accepted.
  EXPECT_NO_THROW(WhitenedTrait(0, nullptr, kMiss, nullptr, 1, 0, nullptr, lmat));
}

// All outputs of both tests on a trait, for one sex setting.
struct Outputs {
  // Starts at -1, which no count can be, so an expected 0 must have been written by the test.
  int nused = -1;
  std::array<double, 7> snpres{};
  std::array<double, 5> pval2{};
  std::array<double, 8> pairest{};
};

Outputs run_tests(const WhitenedTrait& t, const std::vector<int>& g1, const std::vector<int>& g2, int sexonly) {
  Outputs o;
  zandik2::ONE_SNP_TEST_SEX(t, g1.data(), 1, sexonly, o.nused, o.snpres.data());
  zandik2::TWO_SNP_TEST_SEX(t, g1.data(), g2.data(), 0, sexonly, o.pval2.data(), o.pairest.data());
  return o;
}

void expect_same(const Outputs& a, const Outputs& b, const std::string& what) {
  EXPECT_EQ(a.nused, b.nused) << what;
  for (std::size_t k = 0; k < 7; ++k) EXPECT_TRUE(same_bits(a.snpres[k], b.snpres[k])) << what << " snpres " << k;
  for (std::size_t k = 0; k < 5; ++k) EXPECT_TRUE(same_bits(a.pval2[k], b.pval2[k])) << what << " pval2 " << k;
  for (std::size_t k = 0; k < 8; ++k) EXPECT_TRUE(same_bits(a.pairest[k], b.pairest[k])) << what << " pairest " << k;
}

TEST(WhitenedTraitTest, EmptyBlocksNanTraitsAndSexSettings) {
  FamilyData d = z2test::make_family_data(7, {.repeats = 5, .missing_geno = 0.0});
  const std::vector<double> pheno = z2test::whitened_pheno(d);
  const WhitenedTrait base = z2test::make_trait(d, pheno);

  // Blocks of size 0 anywhere change nothing.
  std::vector<int> bs = z2test::block_sizes(d);
  // Sizes {3, 1} would become {0, 3, 0, 1, 0}: zeros at the start, between families and at the
  // end.
  std::vector<int> with_zeros = {0};
  for (const int s : bs) {
    with_zeros.push_back(s);
    with_zeros.push_back(0);
  }
  const WhitenedTrait zeros(d.nind(), pheno.data(), kMiss, d.sex.data(), 1, static_cast<int>(with_zeros.size()),
                            with_zeros.data(), zandik2::MYL(z2test::largest_family(d), d.varfam, d.varres));
  // A trait value that is not a number is missing, like misscode.
  std::vector<double> nan_for_miss = pheno;
  for (double& y : nan_for_miss)
    if (y == kMiss) y = z2test::kNaN;
  const WhitenedTrait nans = z2test::make_trait(d, nan_for_miss);

  for (const int sexonly : {0, 1}) {
    const Outputs ref = run_tests(base, d.geno1, d.geno2, sexonly);
    // Without these two checks the comparisons below could pass on results that are all
    // kNotTestable.
    ASSERT_NE(ref.snpres[0], zandik::kNotTestable);
    ASSERT_NE(ref.pval2[0], zandik::kNotTestable);
    expect_same(run_tests(zeros, d.geno1, d.geno2, sexonly), ref, "blocks of size 0");
    expect_same(run_tests(nans, d.geno1, d.geno2, sexonly), ref, "NaN for misscode");
  }
  // sexonly other than 1 keeps every record; 1 keeps sexcode's only.
  const Outputs all = run_tests(base, d.geno1, d.geno2, 0);
  for (const int sexonly : {2, -1, 7}) expect_same(run_tests(base, d.geno1, d.geno2, sexonly), all, "sexonly");
  EXPECT_LT(run_tests(base, d.geno1, d.geno2, 1).nused, all.nused);
}

TEST(WhitenedTraitTest, NoRecordOfSexcodeIsNotTestable) {
  const FamilyData d = z2test::make_family_data(3);
  const std::vector<double> pheno = z2test::whitened_pheno(d);
  const WhitenedTrait t = z2test::make_trait(d, pheno, 9);
  EXPECT_EQ(t.selection(1).nkept, 0);
  const Outputs o = run_tests(t, d.geno1, d.geno2, 1);
  EXPECT_EQ(o.nused, 0);
  for (const double v : o.snpres) EXPECT_EQ(v, zandik::kNotTestable);
  for (const double v : o.pval2) EXPECT_EQ(v, zandik::kNotTestable);
  for (const double v : o.pairest) EXPECT_EQ(v, zandik::kNotTestable);
  // The same trait still has used records when every sex is kept, so the sex selection alone
  // emptied the run above.
  EXPECT_GT(run_tests(t, d.geno1, d.geno2, 0).nused, 0);
}

TEST(WhitenedTraitTest, SingleRecordBlocksAreOnlyScaled) {
  // Families of one record: the whitened design rows are 1 / sqrt(varfam +
  // varres) times the rows, so the GLS class means are the plain class means
  // of the trait on its own scale.
  const std::vector<int> geno = {0, 1, 2, 1, 0, 2, 1, 1, 5};
  const std::vector<double> y = {1.0, 2.5, 4.0, 3.5, 2.0, 5.0, 1.5, 0.5, 9.0};
  const double f = 0.7, r = 1.3;
  std::vector<double> pheno;
  // The constructor takes whitened values, so each trait value is first scaled here by 1 /
  // sqrt(0.7 + 1.3).
  for (const double v : y) pheno.push_back(v / std::sqrt(f + r));
  const std::vector<int> sex(9, 1), blocks(9, 1);
  const WhitenedTrait t(9, pheno.data(), kMiss, sex.data(), 1, 9, blocks.data(), zandik2::MYL(4, f, r));
  EXPECT_DOUBLE_EQ(t.records()[0].d, 1.0 / std::sqrt(f + r));
  const zandik2::OneSnpTestDetail det = zandik2::one_snp_test_detail(t, geno.data(), 0, 0);
  ASSERT_TRUE(det.testable);
  // The ninth record has genotype 5, which counts as missing, so its trait value 9.0 enters no
  // mean.
  EXPECT_EQ(det.nused, 8);
  // Class 0 holds 1.0 and 2.0; class 1 holds 2.5, 3.5, 1.5 and 0.5; class 2 holds 4.0 and 5.0.
  EXPECT_NEAR(det.mean[0], 1.5, 1e-14);
  EXPECT_NEAR(det.mean[1], 2.0, 1e-14);
  EXPECT_NEAR(det.mean[2], 4.5, 1e-14);
}

TEST(WhitenedTraitTest, MissingGenotypeEntersTheFitButNoCount) {
  // Family of two: the first record misses its genotype, the second has 1. The
  // first record's whitened class row is c_1 e(1), not zero, so its trait
  // value moves the GLS mean of class 1; it counts nowhere.
  const std::vector<int> geno = {5, 1, 0, 0, 2, 2, 1};
  std::vector<double> pheno = {0.8, 1.1, -0.3, 0.4, 1.9, 1.2, 0.6};
  const std::vector<int> sex(7, 1), blocks = {2, 1, 1, 1, 1, 1};
  // The values go in as whitened ones, so changing pheno[0] between runs changes the first
  // record's value alone.
  auto run = [&](const std::vector<double>& y) {
    const WhitenedTrait t(7, y.data(), kMiss, sex.data(), 1, 6, blocks.data(), zandik2::MYL(2, 0.8, 1.0));
    return zandik2::one_snp_test_detail(t, geno.data(), 0, 0);
  };
  const zandik2::OneSnpTestDetail a = run(pheno);
  pheno[0] = -2.0;
  const zandik2::OneSnpTestDetail b = run(pheno);
  EXPECT_EQ(a.nused, 6);
  EXPECT_EQ(b.nused, 6);
  EXPECT_EQ(a.df, b.df);
  EXPECT_GT(std::fabs(a.mean[1] - b.mean[1]), 0.1);
  // Class 0 comes from two families of one record, untouched by the change, so its mean must be
  // exactly equal.
  EXPECT_EQ(a.mean[0], b.mean[0]);
  EXPECT_NE(a.sse, b.sse);
}

}  // namespace

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/conventions.hpp"
#include "zandik2/block_tests.hpp"
#include "zandik2/family_data.hpp"

namespace {

using z2test::FamilyData;
using z2test::kMiss;
using zandik::kNotTestable;

// Families of the given sizes over the records geno / y, the second SNP a copy
// of the first.
FamilyData hand_data(const std::vector<int>& famsize, const std::vector<zandik::GenotypeCode>& geno, const std::vector<double>& y) {
  return z2test::records(famsize, geno, geno, y, 0.5, 1.0);
}

struct Result {
  int nused = -1;
  std::array<double, 7> snpres{};
  zandik2::OneSnpTestDetail detail;
};

// The slots start at -5 and the count at -1, so an output that the call leaves unwritten shows up
// as a wrong value instead of passing as a plausible zero.
Result run(const FamilyData& d, int nfixdf, int sexonly = 0, int sexcode = 1) {
  const std::vector<double> pheno = z2test::whitened_pheno(d);
  const zandik2::WhitenedTrait t = z2test::make_trait(d, pheno, sexcode);
  Result r;
  r.snpres.fill(-5.0);
  zandik2::ONE_SNP_TEST_SEX(t, d.geno1.data(), nfixdf, sexonly, r.nused, r.snpres.data());
  r.detail = zandik2::one_snp_test_detail(t, d.geno1.data(), nfixdf, sexonly);
  return r;
}

TEST(OneSnpTestSexTest, NotTestableInAllSevenSlotsWithTheCount) {
  struct Case {
    std::string name;
    FamilyData d;
    int sexonly;
    int nused;
  };
  std::vector<Case> cases;
  // Code 5 is no genotype class, so its record keeps its trait value but does not count: five
  // records give 4. In the next case only records 0, 2 and 4 have a trait, which gives 3.
  cases.push_back({"no code 2", hand_data({3, 2}, {0, 1, 1, 0, 5}, {1, 2, 3, 4, 5}), 0, 4});
  cases.push_back({"code 2 only missing traits", hand_data({2, 3}, {0, 2, 1, 2, 1}, {1, kMiss, 3, z2test::kNaN, 5}), 0, 3});
  FamilyData other_sex = hand_data({2, 3}, {0, 2, 1, 1, 0}, {1, 2, 3, 4, 5});
  other_sex.sex = {1, 2, 1, 1, 1};
  cases.push_back({"code 2 only in the other sex", other_sex, 1, 4});
  cases.push_back({"every trait missing", hand_data({2}, {0, 1}, {kMiss, kMiss}), 0, 0});
  cases.push_back({"no record", hand_data({}, {}, {}), 0, 0});
  for (const Case& c : cases) {
    const Result r = run(c.d, 1, c.sexonly);
    EXPECT_EQ(r.nused, c.nused) << c.name;
    for (const double v : r.snpres) EXPECT_EQ(v, kNotTestable) << c.name;
  }
}

TEST(OneSnpTestSexTest, ContrastRowsOfTheClassFrequenciesAndTwoSidedSlots) {
  // Counts 2, 4, 2: frequencies (0.25, 0.5, 0.25), a row (0.5, 0, -0.5).
  // Counts 4, 2, 2: (0.5, 0.25, 0.25), a row (4/5, -2/15, -2/3).
  struct Case {
    std::vector<zandik::GenotypeCode> geno;
    std::array<double, 3> arow;
  };
  const std::vector<Case> cases = {
      {{0, 1, 2, 1, 1, 0, 2, 1}, {0.5, 0.0, -0.5}},
      {{0, 1, 2, 0, 0, 0, 2, 1}, {4.0 / 5.0, -2.0 / 15.0, -2.0 / 3.0}},
  };
  const std::vector<double> y = {0.3, 1.9, 2.2, -0.4, 1.1, 0.8, 3.0, 1.4};
  for (const Case& c : cases) {
    const Result r = run(hand_data({3, 1, 4}, c.geno, y), 1);
    ASSERT_TRUE(r.detail.testable);
    const std::array<double, 3>& b = r.detail.mean;
    EXPECT_NEAR(r.snpres[3], c.arow[0] * b[0] + c.arow[1] * b[1] + c.arow[2] * b[2], 1e-13);
    EXPECT_NEAR(r.snpres[4], b[1] - (b[0] + b[2]) / 2.0, 1e-13);
    // Slots 2, 3: twice the upper tail of the absolute t value.
    for (std::size_t i = 0; i < 2; ++i) {
      const double t = r.snpres[5 + i];
      EXPECT_GT(t, 0.0);
      EXPECT_NEAR(r.snpres[1 + i], z2test::t_two_sided(t, r.detail.df), 1e-14);
    }
  }
}

TEST(OneSnpTestSexTest, NoProbabilityGivesOneAndNoT) {
  const std::vector<zandik::GenotypeCode> geno = {0, 1, 2, 1, 0, 2, 1, 1};
  const std::vector<double> y = {0.3, 1.9, 2.2, -0.4, 1.1, 0.8, 3.0, 1.4};
  const std::vector<int> fams = {3, 1, 4};
  // The trait exactly its class means: residuals are rounding noise.
  std::vector<double> exact;
  for (const int g : geno) exact.push_back(std::array<double, 3>{1.5, -0.5, 2.0}[static_cast<std::size_t>(g)]);
  struct Case {
    std::string name;
    FamilyData d;
    int nfixdf;
  };
  const std::vector<Case> cases = {
      {"df 0", hand_data(fams, geno, y), 6},
      {"df below 0", hand_data(fams, geno, y), 9},
  };
  for (const Case& c : cases) {
    const Result r = run(c.d, c.nfixdf);
    ASSERT_TRUE(r.detail.testable) << c.name;
    for (std::size_t k : {0u, 1u, 2u}) EXPECT_EQ(r.snpres[k], 1.0) << c.name;
    EXPECT_EQ(r.snpres[5], 0.0) << c.name;
    EXPECT_EQ(r.snpres[6], 0.0) << c.name;
    EXPECT_TRUE(std::isfinite(r.snpres[3]) && std::isfinite(r.snpres[4])) << c.name;
  }
  // The exact trait's contrasts are those of its class means (1.5, -0.5, 2.0):
  // no error variance, while the class means and both contrasts lie far beyond
  // rounding, so every p-value is 0 and both t values are infinite.
  const Result ex = run(hand_data(fams, geno, exact), 1);
  EXPECT_NEAR(ex.snpres[4], -0.5 - 1.75, 1e-12);
  for (std::size_t k : {0u, 1u, 2u}) EXPECT_EQ(ex.snpres[k], 0.0) << k;
  EXPECT_EQ(ex.snpres[5], std::numeric_limits<double>::infinity());
  EXPECT_EQ(ex.snpres[6], std::numeric_limits<double>::infinity());
  // A trait constant over the records: nothing beyond rounding, p 1 and t 0.
  const Result flat = run(hand_data(fams, geno, std::vector<double>(geno.size(), 0.1)), 1);
  for (std::size_t k : {0u, 1u, 2u}) EXPECT_EQ(flat.snpres[k], 1.0) << k;
  EXPECT_EQ(flat.snpres[5], 0.0);
  EXPECT_EQ(flat.snpres[6], 0.0);

  // A missing genotype with a far trait value: the intercept of the reduced
  // model takes it, the class model cannot, so SSG < 0: P_m = 1, and the
  // contrast tests still run.
  std::vector<zandik::GenotypeCode> g_missing = geno;
  std::vector<double> y_far = y;
  g_missing.push_back(5);
  y_far.push_back(60.0);
  const Result neg = run(hand_data({3, 1, 4, 1}, g_missing, y_far), 1);
  EXPECT_LT(neg.detail.f, 0.0);
  EXPECT_EQ(neg.snpres[0], 1.0);
  for (std::size_t k : {1u, 2u}) EXPECT_TRUE(neg.snpres[k] > 0.0 && neg.snpres[k] <= 1.0);
}

// A trait in units of 2^500 or 2^-400 gives what it gives in unit 1, an exact
// fit included; in units of 2^516 (about 1E155: the squares overflow) or
// 2^-565 (about 1E-170: every square underflows to 0) no judgement can be
// made: every p-value 1 and every t 0, with finite estimates.
TEST(OneSnpTestSexTest, TraitUnitsBeyondTheRangeGiveNothingToTest) {
  const std::vector<zandik::GenotypeCode> geno = {0, 1, 2, 1, 0, 2, 1, 1};
  const std::vector<double> y = {0.3, 1.9, 2.2, -0.4, 1.1, 0.8, 3.0, 1.4};
  std::vector<double> exact;
  for (const int g : geno) exact.push_back(std::array<double, 3>{1.5, -0.5, 2.0}[static_cast<std::size_t>(g)]);
  for (const std::vector<double>& base : {y, exact}) {
    const Result unit = run(hand_data({3, 1, 4}, geno, base), 1);
    for (const double factor : {0x1p500, 0x1p-400, 0x1p516, 0x1p-565}) {
      const bool in_range = factor == 0x1p500 || factor == 0x1p-400;
      std::vector<double> scaled = base;
      for (double& v : scaled) v *= factor;
      const Result r = run(hand_data({3, 1, 4}, geno, scaled), 1);
      for (std::size_t k : {0u, 1u, 2u}) EXPECT_EQ(r.snpres[k], in_range ? unit.snpres[k] : 1.0) << factor << " " << k;
      for (std::size_t k : {5u, 6u}) EXPECT_EQ(r.snpres[k], in_range ? unit.snpres[k] : 0.0) << factor << " " << k;
      for (std::size_t k : {3u, 4u}) {
        EXPECT_TRUE(std::isfinite(r.snpres[k])) << factor << " " << k;
        EXPECT_NEAR(r.snpres[k], unit.snpres[k] * factor, 1e-12 * factor) << factor << " " << k;
      }
    }
  }
}

TEST(OneSnpTestSexTest, NestedWithoutMissingGenotypes) {
  for (const unsigned seed : {51u, 52u, 53u, 54u}) {
    const FamilyData d = z2test::make_family_data(seed, {.missing_geno = 0.0});
    for (const int sexonly : {0, 1}) {
      const Result r = run(d, 1, sexonly);
      ASSERT_TRUE(r.detail.testable);
      // With every genotype known, the three class columns sum to the intercept column, before and
      // after whitening and for any choice of rows. The reduced model then lies inside the class
      // model, and SSG can fall below zero only by rounding.
      EXPECT_GE(r.detail.ssg, -1e-12 * r.detail.sse) << seed;
    }
  }
}

}  // namespace

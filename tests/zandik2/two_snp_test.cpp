#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/conventions.hpp"
#include "zandik2/block_tests.hpp"
#include "zandik2/family_data.hpp"

namespace {

using z2test::FamilyData;
using z2test::kMiss;
using zandik::kNotTestable;

// pval2[0] belongs to the interaction F test and pval2[1..4] to the four contrasts. pairest holds
// the four estimates first, then their t values.
struct Result {
  std::array<double, 5> pval2{};
  std::array<double, 8> pairest{};
  zandik2::TwoSnpTestDetail detail;
};

Result run(const FamilyData& d, int nfixdf, int sexonly = 0) {
  const std::vector<double> pheno = z2test::whitened_pheno(d);
  const zandik2::WhitenedTrait t = z2test::make_trait(d, pheno);
  Result r;
  // -5 lies outside [0, 1], so a p-value slot left unwritten fails the checks for 1 or for that
  // range.
  r.pval2.fill(-5.0);
  r.pairest.fill(-5.0);
  zandik2::TWO_SNP_TEST_SEX(t, d.geno1.data(), d.geno2.data(), nfixdf, sexonly, r.pval2.data(), r.pairest.data());
  r.detail = zandik2::two_snp_test_detail(t, d.geno1.data(), d.geno2.data(), nfixdf, sexonly);
  return r;
}

// Two records per cell in cell order, in families of sizes 4, 1, 3, 5, 2, 3.
FamilyData two_per_cell(const std::vector<double>& cell_value) {
  FamilyData d;
  // The sizes add up to the 18 records, and families cross cell borders: the first holds both
  // records of cells 0 and 1.
  d.famsize = {4, 1, 3, 5, 2, 3};
  for (int k = 0; k < 18; ++k) {
    const int cell = k / 2;
    d.geno1.push_back(cell / 3);
    d.geno2.push_back(cell % 3);
    // The sine term separates the two records of a cell, which leaves residual variance.
    d.yraw.push_back(cell_value[static_cast<std::size_t>(cell)] + 0.3 * std::sin(1.3 * k));
    // Every cell gets one record of each sex, so restricting to sex 1 still fills all nine.
    d.sex.push_back(1 + k % 2);
  }
  return d;
}

// Indexed by 3 * g1 + g2: 2.0 at index 4 is the value for genotypes 1 and 1.
const std::vector<double> kCellValues = {0.2, 1.1, -0.5, 0.9, 2.0, 0.1, -0.3, 0.6, 1.4};

TEST(TwoSnpTestSexTest, EmptyCellIsNotTestableInAllThirteenSlots) {
  struct Case {
    std::string name;
    FamilyData d;
    int sexonly;
  };
  std::vector<Case> cases;
  FamilyData trait_missing = two_per_cell(kCellValues);
  // Records 16 and 17 are all of cell 8; one is missing by code, the other by NaN.
  trait_missing.yraw[16] = kMiss;
  trait_missing.yraw[17] = z2test::kNaN;
  cases.push_back({"cell 22_22 without a trait value", trait_missing, 0});
  FamilyData code_missing = two_per_cell(kCellValues);
  // Records 6 and 7 are all of cell 3, each losing a different SNP.
  code_missing.geno2[6] = 5;
  code_missing.geno1[7] = -1;
  cases.push_back({"cell 12_11 with missing codes", code_missing, 0});
  FamilyData one_sex = two_per_cell(kCellValues);
  one_sex.sex[8] = one_sex.sex[9] = 2;
  cases.push_back({"cell 12_12 only in sex 2", one_sex, 1});
  cases.push_back({"no record", FamilyData{}, 0});
  for (const Case& c : cases) {
    const Result r = run(c.d, 0, c.sexonly);
    for (const double v : r.pval2) EXPECT_EQ(v, kNotTestable) << c.name;
    for (const double v : r.pairest) EXPECT_EQ(v, kNotTestable) << c.name;
  }
  // The same data with both sexes is testable, so the sex filter alone emptied the cell.
  EXPECT_NE(run(one_sex, 0, 0).pval2[0], kNotTestable);
}

TEST(TwoSnpTestSexTest, MissingCodesInTheReducedDesign) {
  // g1 = 1, g2 = 5: reduced row (1, 0, 0, 0, 0), no cell. A negative code with
  // 1 or 2 at the other SNP: the intercept and that code's indicator, no cell.
  // The oracle builds those rows from the rules; the sums of squares agree.
  FamilyData d = z2test::make_family_data(61, {.repeats = 10, .missing_geno = 0.0});
  const std::vector<std::array<int, 2>> odd = {{1, 5}, {-1, 1}, {2, -3}, {-2, -2}, {5, 1}, {0, -1}, {-7, 2}, {1, 3}};
  int changed = 0;
  for (std::size_t i = 0; i < d.yraw.size() && changed < static_cast<int>(odd.size()); i += 5) {
    // A record without a trait value enters neither fit, so an odd code there would test nothing.
    if (!z2test::present(d.yraw[i])) continue;
    d.geno1[i] = odd[static_cast<std::size_t>(changed)][0];
    d.geno2[i] = odd[static_cast<std::size_t>(changed)][1];
    ++changed;
  }
  ASSERT_EQ(changed, static_cast<int>(odd.size()));
  for (const int sexonly : {0, 1}) {
    const Result r = run(d, 1, sexonly);
    const z2test::DenseDesign dd = z2test::dense_design(d, true, sexonly == 1);
    ASSERT_TRUE(r.detail.testable);
    EXPECT_EQ(r.detail.nused, dd.nused);
    EXPECT_NEAR(r.detail.sse_full, z2test::ols(dd.xs, dd.ys).sse, 1e-9);
    EXPECT_NEAR(r.detail.sse_reduced, z2test::ols(dd.zs, dd.ys).sse, 1e-9);
  }
}

TEST(TwoSnpTestSexTest, NestedWithoutMissingGenotypes) {
  for (const unsigned seed : {71u, 72u, 73u, 74u}) {
    const FamilyData d = z2test::make_family_data(seed, {.repeats = 10, .missing_geno = 0.0});
    for (const int sexonly : {0, 1}) {
      const Result r = run(d, 1, sexonly);
      ASSERT_TRUE(r.detail.testable) << seed;
      // With the same records in both fits, the additive columns are sums of cell columns, so
      // dropping the interaction cannot lower the residual; the slack is for rounding.
      EXPECT_GE(r.detail.sse_reduced - r.detail.sse_full, -1e-12 * r.detail.sse_full) << seed;
      EXPECT_GE(r.pval2[0], 0.0);
      EXPECT_LE(r.pval2[0], 1.0);
    }
  }
}

TEST(TwoSnpTestSexTest, NoProbabilityGivesOneAndNoT) {
  struct Case {
    std::string name;
    FamilyData d;
    int nfixdf;
  };
  // Additive values plus one interaction, every record at its cell's value.
  FamilyData exact_data = two_per_cell(kCellValues);
  for (int k = 0; k < 18; ++k) {
    const int cell = k / 2;
    exact_data.yraw[static_cast<std::size_t>(k)] = 0.4 * (cell / 3) - 0.2 * (cell % 3) + (cell == 4 ? 1.0 : 0.0);
  }
  const std::vector<Case> cases = {
      {"df 0", two_per_cell(kCellValues), 9},
      {"df below 0", two_per_cell(kCellValues), 15},
  };
  for (const Case& c : cases) {
    const Result r = run(c.d, c.nfixdf);
    ASSERT_TRUE(r.detail.testable) << c.name;
    for (const double p : r.pval2) EXPECT_EQ(p, 1.0) << c.name;
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_TRUE(std::isfinite(r.pairest[k])) << c.name;
      EXPECT_EQ(r.pairest[k + 4], 0.0) << c.name;
    }
  }

  // No residual variance while the interaction lies far beyond rounding: P_I
  // 0, and each contrast either beyond its rounding (p 0, t infinite) or not
  // (p 1, t 0); DD carries the interaction of the centre cell.
  const Result ex = run(exact_data, 0);
  EXPECT_EQ(ex.pval2[0], 0.0);
  EXPECT_EQ(ex.pval2[4], 0.0);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_TRUE(std::isfinite(ex.pairest[k]));
    EXPECT_TRUE((ex.pval2[k + 1] == 0.0 && std::isinf(ex.pairest[k + 4])) ||
                (ex.pval2[k + 1] == 1.0 && ex.pairest[k + 4] == 0.0))
        << k << ": p " << ex.pval2[k + 1] << ", t " << ex.pairest[k + 4];
  }
  // A trait constant over the records: nothing beyond rounding, p 1 and t 0.
  FamilyData flat = two_per_cell(kCellValues);
  for (double& y : flat.yraw) y = 0.1;
  const Result fl = run(flat, 0);
  for (const double p : fl.pval2) EXPECT_EQ(p, 1.0);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(fl.pairest[k + 4], 0.0);

  // A missing genotype with a far trait value: the reduced model's intercept
  // takes it, the cell model cannot; F < 0 gives P_I = 1.
  FamilyData far = two_per_cell(kCellValues);
  far.famsize.push_back(1);
  far.geno1.push_back(1);
  far.geno2.push_back(5);
  far.yraw.push_back(80.0);
  far.sex.push_back(1);
  const Result neg = run(far, 0);
  EXPECT_LT(neg.detail.f, 0.0);
  EXPECT_EQ(neg.pval2[0], 1.0);
  for (std::size_t k = 1; k < 5; ++k) EXPECT_TRUE(neg.pval2[k] > 0.0 && neg.pval2[k] <= 1.0);
}

// A trait in units of 2^500 or 2^-400 gives what it gives in unit 1, an exact
// fit included; in units of 2^516 (about 1E155: the squares overflow) or
// 2^-565 (about 1E-170: every square underflows to 0) no judgement can be
// made: every p-value 1 and every t 0, with finite estimates.
TEST(TwoSnpTestSexTest, TraitUnitsBeyondTheRangeGiveNothingToTest) {
  FamilyData exact_data = two_per_cell(kCellValues);
  for (int k = 0; k < 18; ++k) {
    const int cell = k / 2;
    exact_data.yraw[static_cast<std::size_t>(k)] = 0.4 * (cell / 3) - 0.2 * (cell % 3) + (cell == 4 ? 1.0 : 0.0);
  }
  for (const FamilyData& base : {two_per_cell(kCellValues), exact_data}) {
    const Result unit = run(base, 0);
    for (const double factor : {0x1p500, 0x1p-400, 0x1p516, 0x1p-565}) {
      const bool in_range = factor == 0x1p500 || factor == 0x1p-400;
      FamilyData d = base;
      for (double& v : d.yraw) v *= factor;
      const Result r = run(d, 0);
      for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(r.pval2[k], in_range ? unit.pval2[k] : 1.0) << factor << " " << k;
      for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(r.pairest[k + 4], in_range ? unit.pairest[k + 4] : 0.0) << factor << " " << k;
        EXPECT_TRUE(std::isfinite(r.pairest[k])) << factor << " " << k;
        EXPECT_NEAR(r.pairest[k], unit.pairest[k] * factor, 1e-12 * factor) << factor << " " << k;
      }
    }
  }
}

}  // namespace

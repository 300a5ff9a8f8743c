/*
 * Checks how class factors, covariates and an optional intercept become the columns of a
 * fixed-effect design, and which requests are refused. Each test writes a small phenotype table by
 * columns, passes build_design the 1-based table columns to use and a missing-value code, then
 * compares the resulting columns or the parts of the refusal message. The code -9 occurs in none
 * of these tables, so those calls exercise the layout without any value counting as missing.
 */
#include "scan/design.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "scan/design_support.hpp"

namespace {

using zandik::scan::FixedEffectDesign;
using zandik::scan::Intercept;
using zandik::scan::PhenotypeTable;
using zandik_test::Column;
using zandik_test::design_column;
using zandik_test::expect_refusal;
using zandik_test::kNaN;
using zandik_test::table_of;

TEST(DesignTest, LevelsInOrderOfFirstAppearance) {
  const Column v = {2, 1, 2, 3, -0.0, 0.0, kNaN, kNaN};
  const FixedEffectDesign d = zandik::scan::build_design(table_of({v}), std::vector<int>{1}, {}, -9);
  ASSERT_EQ(d.nx, 5);  // levels 2, 1, 3, 0 (-0.0 equals 0.0), one level for the not-a-number values
  EXPECT_EQ(d.nlevel, std::vector<int>{5});
  EXPECT_EQ(design_column(d, 1), (Column{1, 0, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(design_column(d, 2), (Column{0, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(design_column(d, 3), (Column{0, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(design_column(d, 4), (Column{0, 0, 0, 0, 1, 1, 0, 0}));
  EXPECT_EQ(design_column(d, 5), (Column{0, 0, 0, 0, 0, 0, 1, 1}));
}

TEST(DesignTest, InterceptColumnForFamilyScans) {
  const Column herd = {1, 2, 1};
  const Column cov = {1, 3, 4};
  const PhenotypeTable pheno = table_of({herd, cov});
  const FixedEffectDesign d = zandik::scan::build_design(pheno, std::vector<int>{1}, std::vector<int>{2}, -9,
                                                          Intercept::kFirstColumn);
  // Column 1 is the intercept, 2 and 3 are the herd levels 1 and 2, and 4 is the covariate. The
  // two herd columns sum to the intercept, so the degrees of freedom are one fewer than the
  // columns: 3.
  ASSERT_EQ(d.nx, 4);
  EXPECT_EQ(d.nfixdf, 3);
  EXPECT_EQ(design_column(d, 1), Column(3, 1.0));
  EXPECT_EQ(design_column(d, 2), (Column{1, 0, 1}));
  EXPECT_EQ(design_column(d, 4), cov);

  // misscode 1 clears the intercept too, unless the design is the intercept alone.
  const FixedEffectDesign cleared =
      zandik::scan::build_design(pheno, {}, std::vector<int>{2}, 1, Intercept::kFirstColumn);
  EXPECT_EQ(design_column(cleared, 1), Column(3, 0.0));
  const FixedEffectDesign alone = zandik::scan::build_design(pheno, {}, {}, 1, Intercept::kFirstColumn);
  ASSERT_EQ(alone.nx, 1);
  EXPECT_EQ(alone.nfixdf, 1);
  EXPECT_EQ(design_column(alone, 1), Column(3, 1.0));
}

TEST(DesignTest, RefusesDesignsBeyondTheLimits) {
  // The columns hold 1001, 600 and 500 distinct values, so only the first exceeds 1000 levels by
  // itself.
  Column many(1001), few(1001), half(1001);
  for (int i = 0; i < 1001; ++i) {
    many[static_cast<std::size_t>(i)] = i;
    few[static_cast<std::size_t>(i)] = i % 600;
    half[static_cast<std::size_t>(i)] = i % 500;
  }
  const PhenotypeTable pheno = table_of({few, many, half});
  expect_refusal([&] { zandik::scan::build_design(pheno, std::vector<int>{1, 2}, {}, -9); },
                 {"class factor 2", "column 2", "more than 1000 levels"});
  // Each factor is within the level limit here, but 600 + 500 levels make 1100 columns.
  expect_refusal([&] { zandik::scan::build_design(pheno, std::vector<int>{1, 3}, {}, -9); },
                 {"1100 columns", "1000"});
  // Covariates are numbered separately from class factors, so the message says covariate 1
  // although a class factor precedes it.
  expect_refusal([&] { zandik::scan::build_design(pheno, std::vector<int>{1}, std::vector<int>{4}, -9); },
                 {"covariate 1", "column 4", "1 to 3"});
  expect_refusal([&] { zandik::scan::build_design(pheno, std::vector<int>{0}, {}, -9); },
                 {"class factor 1", "column 0"});

  // Exactly at the limits the design is built; one intercept column more is refused.
  Column thousand(1000);
  for (int i = 0; i < 1000; ++i) thousand[static_cast<std::size_t>(i)] = i;
  const PhenotypeTable at_limit = table_of({thousand});
  EXPECT_EQ(zandik::scan::build_design(at_limit, std::vector<int>{1}, {}, -9).nx, 1000);
  expect_refusal([&] { zandik::scan::build_design(at_limit, std::vector<int>{1}, {}, -9, Intercept::kFirstColumn); },
                 {"1001 columns (the intercept included)", "more than 1000"});
}

}  // namespace

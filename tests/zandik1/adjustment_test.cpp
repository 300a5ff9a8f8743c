#include "zandik1/adjustment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "scan/design_support.hpp"

namespace {

using zandik::scan::AdjustedTraits;
using zandik::scan::FixedEffectDesign;
using zandik::scan::PhenotypeTable;
using zandik_test::Column;
using zandik_test::design_column;
using zandik_test::expect_refusal;
using zandik_test::kNaN;
using zandik_test::table_of;

Column flatten(const std::vector<Column>& traits) {
  Column y;
  for (const auto& c : traits) y.insert(y.end(), c.begin(), c.end());
  return y;
}

Column yadj_column(const AdjustedTraits& a, int t) {
  return Column(a.column(t), a.column(t) + a.nind);
}

// Same doubles bit for bit (not-a-number values included).
bool same_bits(const Column& a, const Column& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

void expect_near(const Column& actual, const Column& expected, double tol = 1e-12) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tol) << "record " << i + 1;
}

// Independent least-squares residuals: modified Gram-Schmidt over the given
// columns restricted to the rows in `use`; rows outside `use` keep y.
Column ols_residuals(const std::vector<Column>& xcols, const Column& y, const std::vector<bool>& use) {
  std::vector<Column> q;
  for (Column c : xcols) {
    for (std::size_t i = 0; i < c.size(); ++i)
      if (!use[i]) c[i] = 0.0;
    for (const Column& qk : q) {
      double d = 0.0;
      for (std::size_t i = 0; i < c.size(); ++i) d += qk[i] * c[i];
      for (std::size_t i = 0; i < c.size(); ++i) c[i] -= d * qk[i];
    }
    double norm = 0.0;
    for (double v : c) norm += v * v;
    if (norm < 1e-18) continue;  // dependent on the columns before it
    for (double& v : c) v /= std::sqrt(norm);
    q.push_back(c);
  }
  Column r = y;
  for (const Column& qk : q) {
    double d = 0.0;
    for (std::size_t i = 0; i < r.size(); ++i)
      if (use[i]) d += qk[i] * r[i];
    for (std::size_t i = 0; i < r.size(); ++i)
      if (use[i]) r[i] -= d * qk[i];
  }
  return r;
}

Column indicator(const Column& v, double level) {
  Column c(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) c[i] = (v[i] == level) ? 1.0 : 0.0;
  return c;
}

TEST(AdjustmentTest, NoFixedEffectCopiesTraitsExactly) {
  const Column y1 = {1.5, -9.0, 3.25, kNaN};
  const Column y2 = {0.1, 0.2, -9.0, 1e300};
  const PhenotypeTable pheno = table_of({y1, y2});
  const Column y = flatten({y1, y2});
  const AdjustedTraits a = zandik1::adjust_fixed_effects(pheno, {}, {}, y, 2, -9);
  EXPECT_EQ(a.nfixdf, 0);
  EXPECT_TRUE(same_bits(a.yadj, y));
}

TEST(AdjustmentTest, SingleLevelCentresOnPresentMean) {
  const Column herd = {4, 4, 4, 4, 4};
  const Column y = {1, 2, -9, 6, kNaN};  // present: 1, 2, 6, mean 3
  const AdjustedTraits a = zandik1::adjust_fixed_effects(table_of({herd}), std::vector<int>{1}, {}, y, 1, -9);
  EXPECT_EQ(a.nfixdf, 0);
  const Column r = yadj_column(a, 1);
  expect_near({r[0], r[1], r[3]}, {-2, -1, 3});
  EXPECT_EQ(r[2], -9.0);
  EXPECT_TRUE(std::isnan(r[4]));  // a not-a-number trait value is missing and stays as read
}

TEST(AdjustmentTest, ThreeLevelsGiveDeviationsFromLevelMeans) {
  const Column herd = {1, 2, 3, 1, 2, 3, 1, 2};
  const Column y = {1, 10, 100, 3, 14, -9, 8, 12};  // level means 4, 12, 100
  const AdjustedTraits a = zandik1::adjust_fixed_effects(table_of({herd}), std::vector<int>{1}, {}, y, 1, -9);
  EXPECT_EQ(a.nfixdf, 2);
  expect_near(yadj_column(a, 1), {-3, -2, 0, -1, 2, -9, 4, 0});
}

TEST(AdjustmentTest, TwoFactorsAndCovariateMatchIndependentFit) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> pick3(0, 2), pick4(0, 3);
  std::uniform_real_distribution<double> unif(-1.0, 1.0);
  const int nind = 40;
  Column fa(nind), fb(nind), cov(nind), y1(nind), y2(nind);
  for (int i = 0; i < nind; ++i) {
    fa[i] = 10.0 * (1 + pick3(rng));
    fb[i] = 0.5 * pick4(rng);
    cov[i] = unif(rng);
    y1[i] = fa[i] + 3 * fb[i] + 2 * cov[i] + unif(rng);
    y2[i] = (i % 7 == 3) ? -9.0 : unif(rng);
  }
  const PhenotypeTable pheno = table_of({y1, fa, fb, cov});
  const Column y = flatten({y1, y2});
  const std::vector<int> factors = {2, 3};

  const FixedEffectDesign two = zandik::scan::build_design(pheno, factors, {}, -9);
  EXPECT_EQ(two.nx, 7);
  EXPECT_EQ(two.nfixdf, 5);

  // Expected design: levels of each factor in order of first appearance, then the covariate.
  std::vector<Column> x;
  for (const Column* f : {&fa, &fb}) {
    std::vector<double> seen;
    for (double v : *f)
      if (std::find(seen.begin(), seen.end(), v) == seen.end()) seen.push_back(v);
    for (double level : seen) x.push_back(indicator(*f, level));
  }
  x.push_back(cov);
  const FixedEffectDesign full = zandik::scan::build_design(pheno, factors, std::vector<int>{4}, -9);
  ASSERT_EQ(full.nx, 8);
  EXPECT_EQ(full.nfixdf, 6);
  for (int j = 1; j <= 8; ++j) EXPECT_EQ(design_column(full, j), x[static_cast<std::size_t>(j - 1)]) << j;

  const AdjustedTraits a = zandik1::adjust_traits(full, y, 2, -9);
  std::vector<bool> all(nind, true), present2(nind);
  for (int i = 0; i < nind; ++i) present2[i] = y2[i] != -9.0;
  expect_near(yadj_column(a, 1), ols_residuals(x, y1, all), 1e-10);
  expect_near(yadj_column(a, 2), ols_residuals(x, y2, present2), 1e-10);

  const AdjustedTraits a7 = zandik1::adjust_traits(two, y, 2, -9);
  x.pop_back();
  expect_near(yadj_column(a7, 1), ols_residuals(x, y1, all), 1e-10);
}

TEST(AdjustmentTest, CovariateOnlyIsRegressionThroughOrigin) {
  const Column cov = {1, 2, -9, 3};  // the value -9 enters as 0
  const Column y = {2, 3, 5, 7};     // slope x'y / x'x = (2 + 6 + 21) / 14
  const PhenotypeTable pheno = table_of({cov});
  const FixedEffectDesign d = zandik::scan::build_design(pheno, {}, std::vector<int>{1}, -9);
  EXPECT_EQ(design_column(d, 1), (Column{1, 2, 0, 3}));
  const AdjustedTraits a = zandik1::adjust_traits(d, y, 1, -9);
  EXPECT_EQ(a.nfixdf, 1);
  const double b = 29.0 / 14.0;
  expect_near(yadj_column(a, 1), {2 - b, 3 - 2 * b, 5, 7 - 3 * b});
}

TEST(AdjustmentTest, LevelOnlyAtMissingRecordsDropsOutButCounts) {
  // Level 3 occurs only at record 5, where traits 1 and 3 are missing; trait 2
  // is present everywhere. Traits 1 and 3 share their present records.
  const Column herd = {1, 1, 2, 2, 3};
  const Column y1 = {1, 3, 10, 20, -9};
  const Column y2 = {1, 3, 10, 20, 7};
  const Column y3 = {5, 1, 0, 4, kNaN};
  const AdjustedTraits a =
      zandik1::adjust_fixed_effects(table_of({herd}), std::vector<int>{1}, {}, flatten({y1, y2, y3}), 3, -9);
  EXPECT_EQ(a.nfixdf, 2);
  expect_near(yadj_column(a, 1), {-1, 1, -5, 5, -9});
  expect_near(yadj_column(a, 2), {-1, 1, -5, 5, 0});
  const Column r3 = yadj_column(a, 3);
  expect_near({r3[0], r3[1], r3[2], r3[3]}, {2, -2, -2, 2});
  EXPECT_TRUE(std::isnan(r3[4]));
}

TEST(AdjustmentTest, MissingCodeOneClearsIndicatorsAndZeroChangesNothing) {
  const Column herd = {1, 2, 2, 3};
  const Column cov = {1, 0.5, 2, 1};
  const Column y = {4, 1, 3, 8};
  const PhenotypeTable pheno = table_of({herd, cov});

  // misscode 1: every indicator and every covariate value 1 becomes 0.
  const FixedEffectDesign d1 = zandik::scan::build_design(pheno, std::vector<int>{1}, std::vector<int>{2}, 1);
  ASSERT_EQ(d1.nx, 4);
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(design_column(d1, j), Column(4, 0.0));
  EXPECT_EQ(design_column(d1, 4), (Column{0, 0.5, 2, 0}));
  const AdjustedTraits classes_only = zandik1::adjust_fixed_effects(pheno, std::vector<int>{1}, {}, y, 1, 1);
  EXPECT_EQ(classes_only.nfixdf, 2);
  EXPECT_TRUE(same_bits(classes_only.yadj, y));

  // misscode 0: the zeros of the design stay zeros, nothing else changes.
  const FixedEffectDesign d0 = zandik::scan::build_design(pheno, std::vector<int>{1}, std::vector<int>{2}, 0);
  const FixedEffectDesign d9 = zandik::scan::build_design(pheno, std::vector<int>{1}, std::vector<int>{2}, -9);
  EXPECT_EQ(d0.xmat, d9.xmat);
  EXPECT_EQ(design_column(d0, 4), cov);
}

TEST(AdjustmentTest, NoRecordsGivesNoLevels) {
  const PhenotypeTable empty(0, 2);
  const FixedEffectDesign d = zandik::scan::build_design(empty, std::vector<int>{1}, {}, -9);
  EXPECT_EQ(d.nx, 0);
  EXPECT_EQ(d.nfixdf, 0);
  EXPECT_EQ(d.nlevel, std::vector<int>{0});
  const AdjustedTraits a = zandik1::adjust_traits(d, std::span<const double>{}, 3, -9);
  EXPECT_TRUE(a.yadj.empty());
}

// A trait constant within each herd, and a trait that is its own covariate:
// the fit leaves residuals of rounding noise (about 1E-16), which become
// exactly 0 so that no test reads them as variance; missing values stay as read.
TEST(AdjustmentTest, ExactlyExplainedTraitsBecomeZero) {
  const Column herd = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1};
  const Column cov = {0.3, 1.7, -2.9, 0.11, 5.3, 0.7, -1.3, 2.2, 0.9, 4.1};
  const double herd_value[] = {0.10, 0.37, 2.90};
  Column by_herd(herd.size());
  for (std::size_t i = 0; i < herd.size(); ++i) by_herd[i] = herd_value[static_cast<int>(herd[i]) - 1];
  by_herd[4] = -9.0;
  Column own = cov;
  own[2] = kNaN;
  const AdjustedTraits a = zandik1::adjust_fixed_effects(table_of({herd, cov}), std::vector<int>{1},
                                                         std::vector<int>{2}, flatten({by_herd, own}), 2, -9);
  Column expected_herd(herd.size(), 0.0);
  expected_herd[4] = -9.0;
  EXPECT_TRUE(same_bits(yadj_column(a, 1), expected_herd));
  const Column r = yadj_column(a, 2);
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (i == 2) {
      EXPECT_TRUE(std::isnan(r[i]));
    } else {
      EXPECT_TRUE(r[i] == 0.0 && !std::signbit(r[i])) << "record " << i + 1 << ": " << r[i];
    }
  }
}

// The rule judges the residuals against the rounding of the fit, not against
// the size of the values. A trait constant within each level (3000 records,
// so that the ordered sums of a level round by far more than a unit in the
// last place) is explained exactly at every magnitude; values c (1 + e),
// c (1 - e) alternating within the levels keep residuals of about c e, however
// small e is next to 1 (1E-12 is far below the 1E-10 share that a rule
// against the values' size would take for noise), also where the squares
// themselves would overflow or underflow a double.
TEST(AdjustmentTest, ExactFitRuleAtItsBoundary) {
  const std::size_t n = 3000;
  Column herd(n);
  for (std::size_t i = 0; i < n; ++i) herd[i] = static_cast<double>(1 + i % 3);
  const FixedEffectDesign d = zandik::scan::build_design(table_of({herd}), std::vector<int>{1}, {}, -9);
  const double level_value[3] = {0.1, 0.37, 2.9};
  for (const double c : {1.0, 1.0e6, 1.0e-6, 3.7e200, 2.1e-200}) {
    for (const double e : {0.0, 1.0e-12, 1.0e-9}) {
      SCOPED_TRACE("c " + std::to_string(c) + ", e " + std::to_string(e * 1e12) + "E-12");
      Column y(n);
      for (std::size_t i = 0; i < n; ++i) {
        const double v = c * (1.0 + level_value[i % 3] * 1e-3);
        y[i] = v * ((i / 3) % 2 == 0 ? 1.0 + e : 1.0 - e);
      }
      std::vector<int> explained;
      const Column r = yadj_column(zandik1::adjust_traits(d, y, 1, -9, &explained), 1);
      EXPECT_EQ(explained, e == 0.0 ? std::vector<int>{1} : std::vector<int>{});
      for (std::size_t i = 0; i < r.size(); ++i) {
        if (e == 0.0) {
          EXPECT_EQ(r[i], 0.0) << "record " << i + 1;
        } else {
          const double v = c * (1.0 + level_value[i % 3] * 1e-3);
          EXPECT_NEAR(r[i] / (v * e), (i / 3) % 2 == 0 ? 1.0 : -1.0, 1e-3) << "record " << i + 1;
        }
      }
    }
  }
}

TEST(AdjustmentTest, RefusesTraitTableOfWrongSize) {
  const FixedEffectDesign d = zandik::scan::build_design(table_of({{1, 2, 3}}), std::vector<int>{1}, {}, -9);
  const Column y = {1, 2};
  expect_refusal([&] { zandik1::adjust_traits(d, y, 1, -9); }, {"2 values"});
}

}  // namespace

#include "common/two_locus.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/students_t.hpp>

#include "common/conventions.hpp"
#include "common/distributions.hpp"
#include "common/effects.hpp"
#include "common/pair_data.hpp"
#include "common/partition.hpp"

namespace {

using zandik::kNotTestable;
using zandik_test::make_pair_data;
using zandik_test::PairData;
using zandik_test::PairDataOptions;
using zandik_test::subset;

constexpr int kMiss = -9;
constexpr double kUntouched = -123.5;  // caller's value in entries a routine must not write

struct AllOutputs {
  std::array<double, 5> scan{};
  // A detail record has four entries: interaction p-value, contrast p-value, estimate and absolute
  // t. The fifth is a guard that catches a write past the end.
  std::array<std::array<double, 5>, 4> detail{};  // itest 2 .. 5, five entries passed
  std::array<double, 5> fast{};
  std::array<double, 5> tails{};  // two_snp_contrast_t and the tail of each t
};

// Every entry point on d: the plain routines when sexcode is 0, else the
// one-sex routines for that sex code.
AllOutputs run_all(const PairData& d, int nfixdf, int sexcode = 0) {
  AllOutputs out;
  // The two routines that serve both modes take a null sex pointer together with sexcode 0 to mean
  // that everyone counts.
  const int* sex = sexcode != 0 ? d.sex.data() : nullptr;
  // The contrasts-only scan fills entries 1 to 4, so entry 0 must still hold the marker
  // afterwards.
  out.fast.fill(kUntouched);
  if (sexcode == 0)
    zandik::TWO_SNP_TEST(d.nind(), d.pheno.data(), d.geno1.data(), d.geno2.data(), nfixdf, kMiss, out.scan.data());
  else
    zandik::TWO_SNP_TEST_SEX(d.nind(), d.pheno.data(), d.geno1.data(), d.geno2.data(), nfixdf, kMiss, sex, sexcode,
                             out.scan.data());
  for (int itest = 2; itest <= 5; ++itest) {
    auto& t = out.detail[static_cast<std::size_t>(itest - 2)];
    t.fill(kUntouched);
    if (sexcode == 0)
      zandik::TWO_SNP_TEST1(d.nind(), d.pheno.data(), d.geno1.data(), d.geno2.data(), nfixdf, kMiss, itest, t.data());
    else
      zandik::TWO_SNP_TEST_SEX1(d.nind(), d.pheno.data(), d.geno1.data(), d.geno2.data(), nfixdf, kMiss, sex,
                                sexcode, itest, t.data());
  }
  zandik::two_snp_scan_contrasts(d.nind(), d.pheno.data(), d.geno1.data(), d.geno2.data(), nfixdf, kMiss, sex,
                                 sexcode, out.fast.data());
  out.tails.fill(kUntouched);
  zandik::ContrastT ct;
  const bool testable = zandik::two_snp_contrast_t(d.nind(), d.pheno.data(), d.geno1.data(), d.geno2.data(), nfixdf,
                                                   kMiss, sex, sexcode, ct);
  // Slot 0 is skipped so that contrast j lands at j + 1, as in scan; tails can then be compared
  // with fast entry by entry, marker included. ct is read only when the pair is testable.
  for (int j = 0; j < 4; ++j) out.tails[j + 1] = testable ? zandik::t_test_two_sided(ct.t[j], ct.df, ct.mse) : kNotTestable;
  return out;
}

void expect_identical(const AllOutputs& a, const AllOutputs& b, const std::string& what) {
  // Comparison is exact, with no tolerance. A NaN in both records would fail too, since NaN is
  // unequal to itself.
  for (int u = 0; u < 5; ++u) {
    EXPECT_EQ(a.scan[u], b.scan[u]) << what << " pval2 " << u + 1;
    EXPECT_EQ(a.fast[u], b.fast[u]) << what << " fast " << u + 1;
    EXPECT_EQ(a.tails[u], b.tails[u]) << what << " tails " << u + 1;
    for (int j = 0; j < 4; ++j) EXPECT_EQ(a.detail[j][u], b.detail[j][u]) << what << " itest " << j + 2;
  }
}

// One individual per cell, in cell order, plus `extra`
// more in cell 5 ("12_12").
PairData one_per_cell(int extra) {
  PairData d;
  for (int k = 0; k < 9 + extra; ++k) {
    // The first nine individuals fill cells 0 to 8 and the rest go to cell 4, so only that cell
    // can have any residual. With extra = 0 the nine cell means fit the data perfectly.
    const int cell = k < 9 ? k : 4;
    d.geno1.push_back(cell / 3);
    d.geno2.push_back(cell % 3);
    d.pheno.push_back(std::sin(1.7 * k + 0.3) + 0.1 * cell);
    d.sex.push_back(1);
  }
  return d;
}

TEST(TwoLocusTest, EmptyCellIsNotTestableEverywhere) {
  struct Case {
    std::string name;
    PairData d;
    int sexcode;
  };
  const PairData base = make_pair_data(11, {});
  std::vector<Case> cases;
  // Cell "22_22" emptied in three ways: trait missing, trait not a number, the
  // other SNP's code missing.
  for (int how = 0; how < 3; ++how) {
    PairData d = base;
    for (std::size_t i = 0; i < d.pheno.size(); ++i) {
      if (d.geno1[i] != 2 || d.geno2[i] != 2) continue;
      if (how == 0) d.pheno[i] = kMiss;
      if (how == 1) d.pheno[i] = std::numeric_limits<double>::quiet_NaN();
      // Alternates a code above the range with one below it, so both bounds are exercised within
      // the same cell.
      if (how == 2) d.geno2[i] = (i % 2) ? 5 : -1;
    }
    cases.push_back({"cell 22_22 emptied, way " + std::to_string(how), d, 0});
  }
  cases.push_back({"nind 0", PairData{}, 0});
  PairData all_missing = base;
  for (double& y : all_missing.pheno) y = kMiss;
  cases.push_back({"every trait missing", all_missing, 0});
  PairData bad_codes = base;
  for (auto& g : bad_codes.geno1) g = 3;
  cases.push_back({"every code missing", bad_codes, 0});
  cases.push_back({"no individual of sex code 7", base, 7});
  PairData one_sex = base;
  // Across both sexes the cell is still occupied; it becomes empty only once the individuals of
  // sex code 1 are picked. Emptiness must therefore be judged after the sex selection.
  for (std::size_t i = 0; i < one_sex.sex.size(); ++i)
    if (one_sex.geno1[i] == 0 && one_sex.geno2[i] == 1) one_sex.sex[i] = 2;
  cases.push_back({"cell 11_12 holds only sex code 2", one_sex, 1});

  for (const Case& c : cases) {
    const AllOutputs out = run_all(c.d, 0, c.sexcode);
    for (int u = 0; u < 5; ++u) {
      EXPECT_EQ(out.scan[u], kNotTestable) << c.name;
      // Even for an untestable pair the contrasts-only scan leaves entry 0 alone, and the detail
      // record below keeps its fifth entry, while the full scan reports all five.
      EXPECT_EQ(out.fast[u], u == 0 ? kUntouched : kNotTestable) << c.name;
      EXPECT_EQ(out.tails[u], out.fast[u]) << c.name;
      for (int j = 0; j < 4; ++j) EXPECT_EQ(out.detail[j][u], u < 4 ? kNotTestable : kUntouched) << c.name;
    }
  }
}

TEST(TwoLocusTest, UnusedIndividualsTakeNoPart) {
  PairDataOptions o;
  o.missing_geno = 0.15;
  o.missing_trait = 0.1;
  PairData d = make_pair_data(23, o);
  d.pheno[7] = std::numeric_limits<double>::quiet_NaN();
  const auto used = [&d](int i) {
    const std::size_t u = static_cast<std::size_t>(i);
    // The NaN check is separate because NaN differs from kMiss as well and would pass the first
    // comparison.
    return d.pheno[u] != kMiss && !std::isnan(d.pheno[u]) && d.geno1[u] >= 0 && d.geno1[u] <= 2 &&
           d.geno2[u] >= 0 && d.geno2[u] <= 2;
  };
  const PairData kept = subset(d, used);
  // Demands that more than 40 individuals were dropped; with few or none missing, the two runs
  // would agree trivially.
  ASSERT_LT(kept.nind(), d.nind() - 40);
  expect_identical(run_all(d, 2), run_all(kept, 2), "missing values");

  // One sex: the other sex's individuals are dropped the same way.
  for (int sexcode = 1; sexcode <= 2; ++sexcode) {
    const PairData one_sex = subset(d, [&](int i) { return used(i) && d.sex[static_cast<std::size_t>(i)] == sexcode; });
    // The filtered sample goes through the plain routines, so this ties the one-sex routines to
    // the plain ones as well as testing the filter.
    expect_identical(run_all(d, 2, sexcode), run_all(one_sex, 2), "sex code " + std::to_string(sexcode));
  }

  // A trait value next to misscode is an ordinary value.
  PairData near = kept;
  near.pheno[3] = kMiss + 1e-9;
  EXPECT_NE(run_all(near, 2).scan[0], run_all(kept, 2).scan[0]);
}

TEST(TwoLocusTest, AdditiveCellMeansGiveInteractionPOne) {
  // Cell means 1 + a + 2 b exactly, deviations that cancel within each cell;
  // balanced and unbalanced cell sizes.
  for (const int unbalanced : {0, 1}) {
    PairData d;
    for (int k = 0; k < 9; ++k) {
      const int a = k / 3, b = k % 3;
      // Gives 1, 2, 3, 4, 1, 2, 3, 4, 1 repeats for cells 0 to 8. Each repeat adds four
      // individuals, so cell sizes run from 4 to 16.
      const int reps = unbalanced ? 1 + (k * 5) % 4 : 2;
      for (int r = 0; r < reps; ++r)
        for (const double dev : {-1.25, -0.5, 0.5, 1.25}) {
          d.geno1.push_back(a);
          d.geno2.push_back(b);
          d.pheno.push_back(1.0 + a + 2.0 * b + dev);
          d.sex.push_back(1);
        }
    }
    const AllOutputs out = run_all(d, 0);
    EXPECT_EQ(out.scan[0], 1.0) << "unbalanced " << unbalanced;
    EXPECT_EQ(out.detail[0][0], out.scan[0]);
  }
}

TEST(TwoLocusTest, SmallestSamplesAndNoErrorDegreesOfFreedom) {
  struct Case {
    int nfixdf;
    int extra;  // individuals beyond one per cell
    int df;
  };
  // The error degrees of freedom are individuals minus nine cells minus nfixdf, which here is
  // extra - nfixdf: 4 - 3 = 1 in the second case and 2 - 5 = -3 in the last.
  const Case cases[] = {{0, 1, 1}, {3, 4, 1}, {0, 0, 0}, {3, 3, 0}, {5, 2, -3}};
  for (const Case& c : cases) {
    const AllOutputs out = run_all(one_per_cell(c.extra), c.nfixdf);
    for (int u = 0; u < 5; ++u) {
      if (c.df > 0) {
        EXPECT_GT(out.scan[u], 0.0) << "df " << c.df << " entry " << u + 1;
        EXPECT_LT(out.scan[u], 1.0) << "df " << c.df << " entry " << u + 1;
        EXPECT_NE(out.scan[u], kNotTestable);
      } else {
        // Having no error degrees of freedom is a different outcome from an empty cell: all cells
        // are filled, so the p-value is 1 rather than kNotTestable.
        EXPECT_EQ(out.scan[u], 1.0) << "df " << c.df << " entry " << u + 1;
      }
    }
    for (int j = 0; j < 4; ++j) {
      const auto& t = out.detail[j];
      // The estimate needs only the cell means, so it exists even where no variance can be formed
      // and t is reported as 0.
      EXPECT_TRUE(std::isfinite(t[2]) && t[2] != 0.0) << "the estimate is kept, df " << c.df;
      if (c.df > 0) {
        EXPECT_GT(t[3], 0.0);
      } else {
        EXPECT_EQ(t[3], 0.0);
      }
    }
  }
}

TEST(TwoLocusTest, ZeroResidualVarianceGivesNoProbability) {
  // Three identical values per cell, cell means far from additive: no residual
  // variance, while the interaction and the DD estimate lie far beyond
  // rounding: P_I 0, and DD p 0 with t infinite. Each contrast is either
  // beyond its rounding (p 0, t infinite) or not (p 1, t 0).
  PairData exact;
  // A trait constant at 0.1: the cell means are not exactly 0.1, so the
  // residuals are rounding noise of about 1E-17, which is no variance either.
  PairData constant;
  for (int k = 0; k < 9; ++k)
    for (int r = 0; r < 3; ++r) {
      for (PairData* d : {&exact, &constant}) {
        d->geno1.push_back(k / 3);
        d->geno2.push_back(k % 3);
        d->sex.push_back(1);
      }
      exact.pheno.push_back(k == 4 ? 8.0 : static_cast<double>(k % 2));
      constant.pheno.push_back(0.1);
    }
  {
    const AllOutputs out = run_all(constant, 0);
    for (int u = 0; u < 5; ++u) EXPECT_EQ(out.scan[u], 1.0) << "pval2 " << u;
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(out.detail[j][0], 1.0);
      EXPECT_EQ(out.detail[j][1], 1.0);
      EXPECT_EQ(out.detail[j][3], 0.0);
    }
  }
  const AllOutputs out = run_all(exact, 0);
  EXPECT_EQ(out.scan[0], 0.0);
  EXPECT_EQ(out.scan[4], 0.0);
  EXPECT_EQ(out.detail[3][3], std::numeric_limits<double>::infinity());
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(out.detail[j][0], 0.0);
    EXPECT_EQ(out.detail[j][1], out.scan[j + 1]);
    EXPECT_TRUE((out.scan[j + 1] == 0.0 && std::isinf(out.detail[j][3])) ||
                (out.scan[j + 1] == 1.0 && out.detail[j][3] == 0.0))
        << "contrast " << j << ": p " << out.scan[j + 1] << ", t " << out.detail[j][3];
  }
  EXPECT_NEAR(out.detail[3][2], 8.0 - 4 * 0.5, 1e-12);  // DD estimate: centre 8, four edges 1 at -1/2
}

// A trait in units of 2^500 or 2^-400 gives what it gives in unit 1 (the
// estimates times the unit), an exact fit included; in units of 2^516 (about
// 1E155: the squares overflow) or 2^-565 (about 1E-170: every square
// underflows to 0) no judgement can be made: every p-value 1 and every t 0,
// the estimates still those of unit 1 times the unit.
TEST(TwoLocusTest, TraitUnitsBeyondTheRangeGiveNothingToTest) {
  PairData exact;
  for (int k = 0; k < 9; ++k)
    for (int r = 0; r < 3; ++r) {
      exact.geno1.push_back(k / 3);
      exact.geno2.push_back(k % 3);
      exact.sex.push_back(1);
      exact.pheno.push_back(k == 4 ? 8.0 : static_cast<double>(k % 2));
    }
  for (const PairData& base : {exact, one_per_cell(6)}) {
    const AllOutputs unit = run_all(base, 0);
    for (const double factor : {0x1p500, 0x1p-400, 0x1p516, 0x1p-565}) {
      const bool in_range = factor == 0x1p500 || factor == 0x1p-400;
      PairData d = base;
      for (double& y : d.pheno) y *= factor;
      const AllOutputs out = run_all(d, 0);
      for (int u = 0; u < 5; ++u) {
        const double p = in_range ? unit.scan[u] : 1.0;
        EXPECT_EQ(out.scan[u], p) << factor << " pval2 " << u + 1;
        if (u > 0) {
          EXPECT_EQ(out.fast[u], p) << factor << " fast " << u + 1;
          EXPECT_EQ(out.tails[u], p) << factor << " tails " << u + 1;
        }
      }
      for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(out.detail[j][0], in_range ? unit.detail[j][0] : 1.0) << factor << " itest " << j + 2;
        EXPECT_EQ(out.detail[j][1], in_range ? unit.detail[j][1] : 1.0) << factor << " itest " << j + 2;
        EXPECT_EQ(out.detail[j][2], unit.detail[j][2] * factor) << factor << " itest " << j + 2;
        EXPECT_EQ(out.detail[j][3], in_range ? unit.detail[j][3] : 0.0) << factor << " itest " << j + 2;
      }
    }
  }
}

TEST(TwoLocusTest, DetailAndContrastsOnlyEqualScanOnRandomData) {
  for (unsigned seed = 1; seed <= 25; ++seed) {
    PairDataOptions o;
    // Runs from 440 individuals at seed 1 to 1400 at seed 25, enough to keep all nine cells filled
    // even after one sex is picked, as the assertion below requires.
    o.nind = 400 + static_cast<int>(seed) * 40;
    o.missing_geno = 0.05;
    o.missing_trait = 0.05;
    o.interaction = seed % 3 == 0 ? 0.8 : 0.0;
    const PairData d = make_pair_data(seed, o);
    for (const int sexcode : {0, 1, 2}) {
      const AllOutputs out = run_all(d, static_cast<int>(seed % 4), sexcode);
      const std::string what = "seed " + std::to_string(seed) + " sex " + std::to_string(sexcode);
      // An empty cell would make the routines agree on kNotTestable without comparing any
      // arithmetic, so the test stops here if that happens.
      ASSERT_NE(out.scan[0], kNotTestable) << what;
      EXPECT_EQ(out.fast[0], kUntouched) << what;
      for (int u = 1; u < 5; ++u) EXPECT_EQ(out.fast[u], out.scan[u]) << what;
      for (int u = 1; u < 5; ++u) EXPECT_EQ(out.tails[u], out.scan[u]) << what;
      for (int j = 0; j < 4; ++j) {
        const auto& t = out.detail[j];
        EXPECT_EQ(t[0], out.scan[0]) << what;
        EXPECT_EQ(t[1], out.scan[j + 1]) << what;
        EXPECT_GE(t[3], 0.0) << what;
        EXPECT_EQ(t[4], kUntouched) << what;
      }
    }
    // The estimate is signed: a negated trait negates it exactly and leaves
    // every p-value and t value as it was.
    PairData neg = d;
    for (double& y : neg.pheno)
      if (y != kMiss) y = -y;
    const AllOutputs a = run_all(d, 0), b = run_all(neg, 0);
    for (int j = 0; j < 4; ++j) {
      // Exact negation is a fair demand because rounding to nearest is symmetric in sign: sums and
      // products of negated values are the negated results.
      EXPECT_EQ(b.detail[j][2], -a.detail[j][2]);
      EXPECT_EQ(b.detail[j][0], a.detail[j][0]);
      EXPECT_EQ(b.detail[j][1], a.detail[j][1]);
      EXPECT_EQ(b.detail[j][3], a.detail[j][3]);
    }
  }
}

// Plain least squares for the independent check: normal equations solved by
// Gaussian elimination with partial pivoting; returns the residual sum of
// squares of y on the columns of x (rows of x are individuals).
double least_squares_sse(const std::vector<std::vector<double>>& x, const std::vector<double>& y) {
  const std::size_t p = x.front().size();
  // Each row holds p coefficients of X'X followed by the right-hand side X'y in column p, so row
  // swaps and eliminations carry both along.
  std::vector<std::vector<double>> a(p, std::vector<double>(p + 1, 0.0));
  for (std::size_t i = 0; i < x.size(); ++i)
    for (std::size_t r = 0; r < p; ++r) {
      for (std::size_t c = 0; c < p; ++c) a[r][c] += x[i][r] * x[i][c];
      a[r][p] += x[i][r] * y[i];
    }
  for (std::size_t col = 0; col < p; ++col) {
    std::size_t best = col;
    for (std::size_t r = col + 1; r < p; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[best][col])) best = r;
    std::swap(a[col], a[best]);
    // Clears the column above the pivot as well as below it. Only the diagonal is left at the end,
    // so each coefficient is a[r][p] / a[r][r] and no back substitution is needed.
    for (std::size_t r = 0; r < p; ++r) {
      if (r == col) continue;
      // The factor is computed before the inner loop because that loop's first step overwrites
      // a[r][col]. Starting at col is enough, as the pivot row is already zero in the earlier
      // columns.
      const double f = a[r][col] / a[col][col];
      for (std::size_t c = col; c <= p; ++c) a[r][c] -= f * a[col][c];
    }
  }
  double sse = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    double fit = 0.0;
    for (std::size_t r = 0; r < p; ++r) fit += x[i][r] * (a[r][p] / a[r][r]);
    sse += (y[i] - fit) * (y[i] - fit);
  }
  return sse;
}

TEST(TwoLocusTest, InteractionMatchesNestedTwoWayAnalysis) {
  for (const double interaction : {0.0, 0.6}) {
    PairDataOptions o;
    o.nind = 400;
    o.interaction = interaction;
    const PairData d = make_pair_data(77, o);
    // The full model has one indicator per cell, nine columns. The additive one has an intercept
    // and two indicators per SNP, five columns, with code 0 as the baseline.
    std::vector<std::vector<double>> cells, additive;
    for (std::size_t i = 0; i < d.pheno.size(); ++i) {
      const int g1 = d.geno1[i], g2 = d.geno2[i];
      std::vector<double> row(9, 0.0);
      row[static_cast<std::size_t>(3 * g1 + g2)] = 1.0;
      cells.push_back(row);
      additive.push_back({1.0, g1 == 1 ? 1.0 : 0.0, g1 == 2 ? 1.0 : 0.0, g2 == 1 ? 1.0 : 0.0, g2 == 2 ? 1.0 : 0.0});
    }
    const double sse_full = least_squares_sse(cells, d.pheno);
    const double sse_add = least_squares_sse(additive, d.pheno);
    const double df = d.nind() - 9;
    // The additive model is nested in the full one, so its residual sum is at least as large. The
    // excess is spread over 9 - 5 = 4 degrees of freedom and divided by the residual mean square
    // of the full model; with 400 individuals df is 391.
    const double f = ((sse_add - sse_full) / 4) / (sse_full / df);
    const double expected = boost::math::cdf(boost::math::complement(boost::math::fisher_f_distribution<>(4, df), f));

    std::array<double, 5> pval2{};
    zandik::TWO_SNP_TEST(d.nind(), d.pheno.data(), d.geno1.data(), d.geno2.data(), 0, kMiss, pval2.data());
    EXPECT_NEAR(pval2[0], expected, 1e-10) << "interaction " << interaction;
    if (interaction > 0.0) {
      EXPECT_LT(expected, 0.01);  // the check covers a small p-value too
    }
  }
}

TEST(TwoLocusTest, ContrastTestsMatchDirectComputation) {
  // Cell statistics computed here, contrast coefficients from PARTITION on the
  // cell shares, t tests with nfixdf = 2 taken out of the error df.
  zandik_test::PairDataOptions o;
  o.nind = 350;
  o.interaction = 0.7;
  const PairData d = make_pair_data(41, o);
  const int nfixdf = 2;
  std::array<double, 9> n{}, sum{}, mean{};
  // The second SNP's code runs fastest here: codes 1 and 2 give cell 5. There is no range check,
  // so the sample must have no missing codes.
  const auto cell = [&d](std::size_t i) { return static_cast<std::size_t>(3 * d.geno1[i] + d.geno2[i]); };
  for (std::size_t i = 0; i < d.pheno.size(); ++i) {
    n[cell(i)] += 1.0;
    sum[cell(i)] += d.pheno[i];
  }
  std::array<double, 9> gfrq{};
  for (std::size_t k = 0; k < 9; ++k) {
    mean[k] = sum[k] / n[k];
    // PARTITION's input runs fastest over the first SNP, unlike the cell number. Cell 5 (codes 1
    // and 2) therefore goes to entry 1 + 3 * 2 = 7; using k directly would exchange the two SNPs.
    gfrq[k / 3 + 3 * (k % 3)] = n[k] / d.nind();
  }
  double sse = 0.0;
  for (std::size_t i = 0; i < d.pheno.size(); ++i) sse += std::pow(d.pheno[i] - mean[cell(i)], 2);
  // Nine cell means and two further fixed effects are taken off: 350 - 2 - 9 = 339.
  const double df = d.nind() - nfixdf - 9;
  std::array<double, 36> concoef{};
  zandik::PARTITION(gfrq.data(), concoef.data());
  for (int itest = 2; itest <= 5; ++itest) {
    double est = 0.0, var = 0.0;
    for (std::size_t k = 0; k < 9; ++k) {
      // The coefficients form a table of 4 contrasts by 9 cells stored cell after cell, and the
      // cells are back in k order. For itest 4 and cell 5 the index is 2 + 4 * 5 = 22.
      const double c = concoef[static_cast<std::size_t>(itest - 2) + 4 * k];
      est += c * mean[k];
      var += c * c / n[k];
    }
    // The variance of the estimate is the residual mean square sse / df times the sum of c * c /
    // n. The absolute value matches the unsigned t in the detail record, and the upper tail is
    // doubled for a two-sided test.
    const double t = std::fabs(est) / std::sqrt(var * sse / df);
    const double p = 2 * boost::math::cdf(boost::math::complement(boost::math::students_t_distribution<>(df), t));
    std::array<double, 4> testres{};
    zandik::TWO_SNP_TEST1(d.nind(), d.pheno.data(), d.geno1.data(), d.geno2.data(), nfixdf, kMiss, itest,
                          testres.data());
    EXPECT_NEAR(testres[1], p, 1e-10) << "itest " << itest;
    EXPECT_NEAR(testres[2], est, 1e-10 * std::fabs(est)) << "itest " << itest;
    EXPECT_NEAR(testres[3], t, 1e-10 * t) << "itest " << itest;
  }
}

// The shared fit of a kept pair's rows: every contrast asked for gets the
// detail record of TWO_SNP_TEST1 and the effects of TWO_EFFECT bit for bit,
// on testable pairs and on pairs with an empty cell; the others stay unwritten.
// A fit kept from the scan gives the same records and effects, and the same
// contrast t values as two_snp_contrast_t.
TEST(TwoLocusTest, DetailAndEffectsOfAKeptPairEqualTheSeparateRoutines) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    PairDataOptions o;
    // Seeds 4, 8 and 12 spread 14 individuals over nine cells, before missing values and the sex
    // selection thin them further. The others have 330 to 630.
    o.nind = seed % 4 == 0 ? 14 : 300 + static_cast<int>(seed) * 30;  // small samples leave cells empty
    o.missing_geno = 0.05;
    o.missing_trait = 0.05;
    o.interaction = seed % 3 == 0 ? 0.8 : 0.0;
    const PairData d = make_pair_data(seed, o);
    for (const int sexcode : {0, 1}) {
      const int* sex = sexcode != 0 ? d.sex.data() : nullptr;
      // Contrasts 0 and 2 are always asked for; contrast 1 on even seeds and contrast 3 on odd
      // ones. Each run thus has exactly one unwanted contrast.
      const bool wanted[4] = {true, seed % 2 == 0, true, seed % 2 == 1};
      zandik::PairDetailEffects out[4]{};  // entries not written stay 0 on both sides
      for (auto& e : out) std::fill(std::begin(e.testres), std::end(e.testres), kUntouched);
      zandik::two_snp_detail_effects(d.nind(), d.pheno.data(), d.geno1.data(), d.geno2.data(), 1, kMiss, sex, sexcode,
                                     wanted, out);
      zandik::TwoLocusFit fit;
      zandik::two_snp_fit(d.nind(), d.pheno.data(), d.geno1.data(), d.geno2.data(), 1, kMiss, sex, sexcode, fit);
      zandik::PairDetailEffects of_fit[4]{};
      // Needs the same marker as out, because the bitwise comparison below also covers the
      // contrast that was not asked for.
      for (auto& e : of_fit) std::fill(std::begin(e.testres), std::end(e.testres), kUntouched);
      zandik::two_snp_detail_effects_of(fit, wanted, of_fit);
      // Comparing bytes is stricter than ==, as it tells 0.0 from -0.0, and it accepts a NaN if
      // the bits agree. Members are compared one at a time so that padding in the record cannot
      // matter.
      const auto same_bits = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
      for (std::size_t j = 0; j < 4; ++j) {
        EXPECT_TRUE(same_bits(of_fit[j].testres, out[j].testres)) << "seed " << seed << " sex " << sexcode;
        EXPECT_TRUE(same_bits(of_fit[j].ageff2, out[j].ageff2)) << "seed " << seed << " sex " << sexcode;
        EXPECT_TRUE(same_bits(of_fit[j].agord2, out[j].agord2)) << "seed " << seed << " sex " << sexcode;
        EXPECT_TRUE(same_bits(of_fit[j].agfrq2, out[j].agfrq2)) << "seed " << seed << " sex " << sexcode;
      }
      zandik::ContrastT ct{}, ct_of_fit{};
      const bool testable = zandik::two_snp_contrast_t(d.nind(), d.pheno.data(), d.geno1.data(), d.geno2.data(), 1,
                                                       kMiss, sex, sexcode, ct);
      // Both must agree on testability first; for an untestable pair the contents of the two
      // ContrastT objects are not compared.
      ASSERT_EQ(zandik::two_snp_contrast_t_of(fit, ct_of_fit), testable);
      if (testable) {
        EXPECT_TRUE(same_bits(ct.t, ct_of_fit.t) && ct.df == ct_of_fit.df && same_bits(ct.mse, ct_of_fit.mse))
            << "seed " << seed << " sex " << sexcode;
      }
      for (int itest = 2; itest <= 5; ++itest) {
        const auto j = static_cast<std::size_t>(itest - 2);
        const std::string what = "seed " + std::to_string(seed) + " sex " + std::to_string(sexcode) + " itest " +
                                 std::to_string(itest);
        if (!wanted[j]) {
          EXPECT_EQ(out[j].testres[0], kUntouched) << what;
          continue;
        }
        std::array<double, 4> testres{};
        // Zeros here match the zeros in out. This matters for an untestable pair, where the effect
        // routine leaves the frequencies as the caller set them.
        std::array<double, 9> ageff2{}, agfrq2{};
        std::array<int, 9> agord2{};
        if (sexcode == 0) {
          // The fixed-effect count 1 goes to the test routine but not to TWO_EFFECT, which has no
          // such argument: effects do not depend on the error degrees of freedom.
          zandik::TWO_SNP_TEST1(d.nind(), d.pheno.data(), d.geno1.data(), d.geno2.data(), 1, kMiss, itest,
                                testres.data());
          zandik::TWO_EFFECT(d.nind(), d.pheno.data(), d.geno1.data(), d.geno2.data(), kMiss, itest, ageff2.data(),
                             agord2.data(), agfrq2.data());
        } else {
          zandik::TWO_SNP_TEST_SEX1(d.nind(), d.pheno.data(), d.geno1.data(), d.geno2.data(), 1, kMiss, sex, sexcode,
                                    itest, testres.data());
          zandik::TWO_EFFECT_SEX(d.nind(), d.pheno.data(), d.geno1.data(), d.geno2.data(), kMiss, sex, sexcode, itest,
                                 ageff2.data(), agord2.data(), agfrq2.data());
        }
        for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(out[j].testres[k], testres[k]) << what;
        for (std::size_t m = 0; m < 9; ++m) {
          EXPECT_EQ(out[j].ageff2[m], ageff2[m]) << what;
          EXPECT_EQ(out[j].agord2[m], agord2[m]) << what;
          EXPECT_EQ(out[j].agfrq2[m], agfrq2[m]) << what;
        }
      }
    }
  }
}

}  // namespace

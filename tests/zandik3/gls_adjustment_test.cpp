#include "zandik3/gls_adjustment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "common/family.hpp"
#include "gls_test_support.hpp"

namespace {

using gls_test::Column;
using gls_test::Data;
using gls_test::kMiss;
using gls_test::Matrix;
using zandik3::TraitFit;
using zandik3::TraitOutcome;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool same_bits(const Column& a, const Column& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

Column column_of(const double* p, int n) { return Column(p, p + n); }

// rw = L e family by family with L the dense matrix MYL makes for each size.
Column whiten_dense(const Column& e, const std::vector<int>& blocks, double f, double r) {
  Column rw;
  std::size_t p = 0;
  for (const int s : blocks) {
    std::vector<double> l(static_cast<std::size_t>(s * s));
    zandik::MYL(s, f, r, l.data());
    for (int i = 0; i < s; ++i) {
      double v = 0.0;
      for (int j = 0; j < s; ++j) v += l[static_cast<std::size_t>(i + j * s)] * e[p + static_cast<std::size_t>(j)];
      rw.push_back(v);
    }
    p += static_cast<std::size_t>(s);
  }
  return rw;
}

// e(i) - f / ((s-i) f + r) (e(i+1) + ... + e(s)) within each family.
Column adjusted_by_formula(const Column& e, const std::vector<int>& blocks, double f, double r) {
  Column out;
  std::size_t p = 0;
  for (const int s : blocks) {
    for (int i = 0; i < s; ++i) {
      double later = 0.0;
      for (int j = i + 1; j < s; ++j) later += e[p + static_cast<std::size_t>(j)];
      out.push_back(e[p + static_cast<std::size_t>(i)] - f / ((s - 1 - i) * f + r) * later);
    }
    p += static_cast<std::size_t>(s);
  }
  return out;
}

TEST(AdjustedValuesTest, ResidualMinusItsPredictionFromTheLaterRecords) {
  struct Case {
    const char* what;
    std::vector<int> blocks;
    Column e;
    double f, r, scale;
    Column expected;
  };
  const double e1 = 0.7, e2 = -1.3, e3 = 2.1, f = 0.5, r = 2.0;
  const std::vector<Case> cases = {
      {"three records", {3}, {e1, e2, e3}, f, r, 1.0,
       {e1 - f / (2 * f + r) * (e2 + e3), e2 - f / (f + r) * e3, e3}},
      {"a family of one record gives its residual", {1, 2}, {e1, e2, e3}, f, r, 1.0,
       {e1, e2 - f / (f + r) * e3, e3}},
      {"varfam 0 gives the residuals", {3}, {e1, e2, e3}, 0.0, r, 1.0, {e1, e2, e3}},
      {"a scaled run multiplies back", {3}, {e1, e2, e3}, f, r, 8.0,
       {8 * (e1 - f / (2 * f + r) * (e2 + e3)), 8 * (e2 - f / (f + r) * e3), 8 * e3}},
      {"a diagonal element below 1.0E-7 gives 0", {1}, {e1}, 0.0, 1e15, 1.0, {0.0}},
      {"components of 1.0E14: every element below the bound", {2}, {e1, e2}, 1e14, 1e14, 1.0, {0.0, 0.0}},
  };
  for (const Case& c : cases) {
    TraitFit fit;
    fit.scale = c.scale;
    fit.wvarfam = c.f;
    fit.wvarres = c.r;
    fit.rw = whiten_dense(c.e, c.blocks, c.f, c.r);
    fit.summary.nobs = static_cast<int>(c.e.size());
    // One record without the trait between the families.
    Column y(c.e.size(), 1.0);
    y.insert(y.begin() + 1, kMiss);
    std::vector<double> out(y.size(), -1.0);
    zandik3::place_adjusted_values(fit, y, c.blocks, kMiss, out);
    Column expected = c.expected;
    expected.insert(expected.begin() + 1, kMiss);
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], expected[i], 1e-13) << c.what << ", record " << i;
  }
}

// Families of the given sizes, intercept, a class factor of three levels and a
// covariate; the trait has family effects of variance vf and residuals of variance vr.
struct Simulated {
  Data data;
  Column y;
};

Simulated simulate(const std::vector<int>& famsize, unsigned seed, double vf, double vr) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> z(0.0, 1.0);
  Simulated s;
  s.data.famsize = famsize;
  const int n = s.data.nind();
  Column one(static_cast<std::size_t>(n), 1.0), lev[3], cov(static_cast<std::size_t>(n));
  for (Column& c : lev) c.assign(static_cast<std::size_t>(n), 0.0);
  int i = 0;
  for (const int size : famsize) {
    const double fam = std::sqrt(vf) * z(rng);
    for (int k = 0; k < size; ++k, ++i) {
      const std::size_t u = static_cast<std::size_t>(i);
      lev[i % 3][u] = 1.0;
      cov[u] = z(rng);
      s.y.push_back(5.0 + 0.8 * (i % 3) + 0.5 * cov[u] + fam + std::sqrt(vr) * z(rng));
    }
  }
  // All three levels with the intercept: a rank-deficient design for GINV.
  s.data.xcols = {one, lev[0], lev[1], lev[2], cov};
  return s;
}

TEST(VarianceIterationTest, FamiliesOfOneRecordKeepBothComponentsEqual) {
  const Simulated s = simulate(std::vector<int>(25, 1), 11u, 0.0, 2.0);
  const Column x = s.data.design();
  const TraitFit fit = zandik3::fit_trait(s.data.view(x), s.y, s.data.famsize, kMiss);
  // m = mean squared OLS residual, by the dense route with V = I.
  Matrix rows;
  for (std::size_t i = 0; i < s.y.size(); ++i)
    rows.push_back({1.0, s.data.xcols[1][i], s.data.xcols[2][i], s.data.xcols[4][i]});
  const gls_test::DenseGls ols = gls_test::dense_gls(rows, s.y, s.data.famsize, 0.0, 1.0);
  double m = 0.0;
  for (const double v : ols.e) m += v * v / static_cast<double>(s.y.size());
  ASSERT_EQ(fit.summary.outcome, TraitOutcome::kEstimated);
  EXPECT_NEAR(fit.summary.varfam / (m / 2), 1.0, 1e-12);
  EXPECT_NEAR(fit.summary.varres / (m / 2), 1.0, 1e-12);
  EXPECT_EQ(fit.summary.cycles, 2);
  Column yadj(s.y.size()), ywres(s.y.size());
  zandik3::place_adjusted_values(fit, s.y, s.data.famsize, kMiss, yadj);
  zandik3::place_whitened_residuals(fit, s.y, kMiss, ywres);
  const double sd = std::sqrt((fit.wvarfam + fit.wvarres) * fit.scale * fit.scale);
  for (std::size_t i = 0; i < s.y.size(); ++i) {
    EXPECT_NEAR(yadj[i], ols.e[i], 1e-12) << i;
    EXPECT_NEAR(ywres[i], ols.e[i] / sd, 1e-12) << i;
  }
}

TEST(VarianceIterationTest, BalancedOneWayGivesTheMaximumLikelihoodEstimates) {
  // k families of n records, intercept only: ML has the closed form
  // varres = SSW / (k (n-1)), varfam = (SSB / k - varres) / n.
  const int k = 12, n = 5;
  Simulated s = simulate(std::vector<int>(k, n), 5u, 1.5, 1.0);
  s.data.xcols.resize(1);
  double grand = 0.0;
  for (const double v : s.y) grand += v / (k * n);
  double ssw = 0.0, ssb = 0.0;
  for (int b = 0; b < k; ++b) {
    double mean = 0.0;
    for (int i = 0; i < n; ++i) mean += s.y[static_cast<std::size_t>(b * n + i)] / n;
    for (int i = 0; i < n; ++i) ssw += std::pow(s.y[static_cast<std::size_t>(b * n + i)] - mean, 2);
    ssb += n * (mean - grand) * (mean - grand);
  }
  const double varres = ssw / (k * (n - 1));
  const double varfam = (ssb / k - varres) / n;
  ASSERT_GT(varfam, 0.1);
  const Column x = s.data.design();
  const TraitFit fit = zandik3::fit_trait(s.data.view(x), s.y, s.data.famsize, kMiss);
  ASSERT_EQ(fit.summary.outcome, TraitOutcome::kEstimated);
  EXPECT_LT(fit.summary.cycles, zandik3::kMaxVcIter);
  EXPECT_NEAR(fit.summary.varfam, varfam, 1e-6);
  EXPECT_NEAR(fit.summary.varres, varres, 1e-6);
}

TEST(VarianceIterationTest, UnbalancedFamiliesAgainstDenseGls) {
  const std::vector<int> famsize = {1, 4, 2, 6, 3, 1, 5, 2, 3, 4, 2, 7};
  Simulated s = simulate(famsize, 3u, 1.2, 0.8);
  s.y[3] = kMiss;  // family 2 has three used records
  std::vector<int> blocks = famsize;
  blocks[1] = 3;
  const Column x = s.data.design();
  const TraitFit fit = zandik3::fit_trait(s.data.view(x), s.y, blocks, kMiss);
  ASSERT_EQ(fit.summary.outcome, TraitOutcome::kEstimated);
  // The last cycle's whitening, in the units of the trait.
  const double f = fit.wvarfam * fit.scale * fit.scale;
  const double r = fit.wvarres * fit.scale * fit.scale;
  EXPECT_NEAR(f / fit.summary.varfam, 1.0, 1e-7);
  EXPECT_NEAR(r / fit.summary.varres, 1.0, 1e-7);

  // Full-rank design (intercept, two levels, covariate) over the used records.
  Matrix rows;
  Column yobs;
  for (std::size_t i = 0; i < s.y.size(); ++i) {
    if (s.y[i] == kMiss) continue;
    rows.push_back({1.0, s.data.xcols[1][i], s.data.xcols[2][i], s.data.xcols[4][i]});
    yobs.push_back(s.y[i]);
  }
  const gls_test::DenseGls g = gls_test::dense_gls(rows, yobs, blocks, f, r);
  const Column rw = whiten_dense(g.e, blocks, f, r);
  ASSERT_EQ(fit.rw.size(), rw.size());
  for (std::size_t i = 0; i < rw.size(); ++i) EXPECT_NEAR(fit.rw[i], rw[i], 1e-10) << i;

  Column yadj(s.y.size());
  zandik3::place_adjusted_values(fit, s.y, blocks, kMiss, yadj);
  const Column expected = adjusted_by_formula(g.e, blocks, f, r);
  for (std::size_t i = 0, k = 0; i < s.y.size(); ++i) {
    if (s.y[i] == kMiss) {
      EXPECT_EQ(yadj[i], kMiss);
    } else {
      EXPECT_NEAR(yadj[i], expected[k++], 1e-10) << i;
    }
  }

  // At the converged components the two ML score equations hold:
  // e'V^-1 J V^-1 e = tr(V^-1 J) and e'V^-2 e = tr(V^-1).
  const gls_test::DenseGls at = gls_test::dense_gls(rows, yobs, blocks, fit.summary.varfam, fit.summary.varres);
  const std::size_t nobs = yobs.size();
  Column ve(nobs, 0.0);
  for (std::size_t i = 0; i < nobs; ++i)
    for (std::size_t j = 0; j < nobs; ++j) ve[i] += at.vinv[i][j] * at.e[j];
  double qfam = 0.0, tfam = 0.0, qres = 0.0, tres = 0.0;
  std::size_t p = 0;
  for (const int b : blocks) {
    double sum_ve = 0.0;
    for (std::size_t i = p; i < p + static_cast<std::size_t>(b); ++i) {
      sum_ve += ve[i];
      for (std::size_t j = p; j < p + static_cast<std::size_t>(b); ++j) tfam += at.vinv[i][j];
    }
    qfam += sum_ve * sum_ve;
    p += static_cast<std::size_t>(b);
  }
  for (std::size_t i = 0; i < nobs; ++i) {
    qres += ve[i] * ve[i];
    tres += at.vinv[i][i];
  }
  EXPECT_NEAR(qfam / tfam, 1.0, 1e-6);
  EXPECT_NEAR(qres / tres, 1.0, 1e-6);
}

TEST(VarianceIterationTest, StopsSilentlyAfter500Cycles) {
  // Four pairs whose residuals give a between-family variance whose maximum
  // lies exactly on 0: varfam falls like 1 / (2 cycles), so its change stays
  // far above 1.0E-9 for 500 cycles.
  Data d;
  d.famsize = {2, 2, 2, 2};
  d.xcols = {Column(8, 1.0)};
  const Column y = {11, 11, 11, 9, 9, 9, 9, 11};
  const Column x = d.design();
  const TraitFit fit = zandik3::fit_trait(d.view(x), y, d.famsize, kMiss);
  EXPECT_EQ(fit.summary.outcome, TraitOutcome::kEstimated);
  EXPECT_EQ(fit.summary.cycles, 500);
  EXPECT_GT(fit.summary.varfam, 0.0);
  EXPECT_LT(fit.summary.varfam, 2e-3);
  EXPECT_NEAR(fit.summary.varres, 1.0, 2e-3);
  // The 500th cycle's residuals and whitening, not those of its update.
  EXPECT_NE(fit.wvarfam, fit.summary.varfam);
  const Column rw = whiten_dense({1, 1, 1, -1, -1, -1, -1, 1}, d.famsize, fit.wvarfam, fit.wvarres);
  for (std::size_t i = 0; i < rw.size(); ++i) EXPECT_NEAR(fit.rw[i], rw[i], 1e-12);
}

TEST(VarianceIterationTest, FamilySumsThatCancelLeaveNoFamilyVariance) {
  // Every family's residuals add up to 0: the first cycle takes varfam to 0
  // (but for rounding), the second takes varres to the mean square m of the
  // residuals, the third reproduces both. Both changes count for the stop.
  Data d;
  d.famsize = {2, 3, 2, 2};
  d.xcols = {Column(9, 1.0)};
  const Column e = {1, -1, 1, 1, -2, 0.5, -0.5, 3, -3};
  Column y = e;
  double m = 0.0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    y[i] += 10.0;
    m += e[i] * e[i] / 9.0;
  }
  const Column x = d.design();
  const TraitFit fit = zandik3::fit_trait(d.view(x), y, d.famsize, kMiss);
  EXPECT_EQ(fit.summary.outcome, TraitOutcome::kEstimated);
  EXPECT_EQ(fit.summary.cycles, 3);
  EXPECT_LT(fit.summary.varfam, 1e-20);
  EXPECT_NEAR(fit.summary.varres / m, 1.0, 1e-12);
  Column yadj(y.size());
  zandik3::place_adjusted_values(fit, y, d.famsize, kMiss, yadj);
  for (std::size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(yadj[i], e[i], 1e-12) << i;
}

TEST(VarianceIterationTest, TheUnitOfTheTraitChangesNothingButTheUnit) {
  const Simulated s = simulate({3, 1, 4, 2, 5, 2, 6, 1, 3, 3}, 17u, 1.0, 1.0);
  const Column x = s.data.design();
  auto fit_scaled = [&](double unit) {
    Column y = s.y;
    for (double& v : y) v *= unit;
    const TraitFit fit = zandik3::fit_trait(s.data.view(x), y, s.data.famsize, kMiss);
    Column yadj(y.size()), ywres(y.size());
    zandik3::place_adjusted_values(fit, y, s.data.famsize, kMiss, yadj);
    zandik3::place_whitened_residuals(fit, y, kMiss, ywres);
    return std::make_tuple(fit.summary, yadj, ywres);
  };
  const auto [base, yadj, ywres] = fit_scaled(1.0);
  ASSERT_EQ(base.outcome, TraitOutcome::kEstimated);
  // A power of two changes no bit; components far above 8388608 (2^23) converge
  // in the same cycles as those near 1.
  for (const int e : {-30, 10, 30}) {
    const double unit = std::ldexp(1.0, e);
    const auto [sum, adj, wres] = fit_scaled(unit);
    EXPECT_EQ(sum.cycles, base.cycles) << e;
    EXPECT_EQ(sum.varfam, base.varfam * unit * unit) << e;
    EXPECT_EQ(sum.varres, base.varres * unit * unit) << e;
    Column expect = yadj;
    for (double& v : expect) v *= unit;
    EXPECT_TRUE(same_bits(adj, expect)) << e;
    EXPECT_TRUE(same_bits(wres, ywres)) << e;
  }
  // Grams for kilograms, and back: the same values but for rounding.
  for (const double unit : {1000.0, 1e-3, 1e7}) {
    const auto [sum, adj, wres] = fit_scaled(unit);
    EXPECT_NEAR(sum.varfam / (base.varfam * unit * unit), 1.0, 1e-7) << unit;
    EXPECT_NEAR(sum.varres / (base.varres * unit * unit), 1.0, 1e-7) << unit;
    for (std::size_t i = 0; i < adj.size(); ++i) {
      EXPECT_NEAR(adj[i] / unit, yadj[i], 1e-7) << unit << ", record " << i;
      EXPECT_NEAR(wres[i], ywres[i], 1e-7) << unit << ", record " << i;
    }
  }
}

// gls_adjust over a few traits of one data set.
zandik3::GlsAdjustment adjust(const Data& d, const Column& ytrait, int ntrait, int nfactor = 1) {
  const Column x = d.design();
  return zandik3::gls_adjust(d.view(x), ytrait, ntrait, gls_test::families_of(d.famsize, ytrait, ntrait), kMiss,
                             nfactor);
}

TEST(GlsAdjustTest, TraitsWithoutComponentsAreMissingEverywhere) {
  // Trait 1 missing everywhere (misscode or not a number); trait 2 on one
  // record only; trait 3 on as many records as independent design columns
  // (intercept, one more level, covariate: 3); trait 4 an ordinary trait.
  const Simulated s = simulate({2, 3, 1, 2}, 23u, 1.0, 1.0);
  const int n = s.data.nind();
  Column y(static_cast<std::size_t>(n) * 4, kMiss);
  y[1] = kNaN;
  y[static_cast<std::size_t>(n) + 4] = 2.5;
  for (const int i : {0, 1, 5}) y[static_cast<std::size_t>(2 * n + i)] = s.y[static_cast<std::size_t>(i)] * 3.0;
  std::copy(s.y.begin(), s.y.end(), y.begin() + 3 * n);
  Data d = s.data;
  d.xcols.erase(d.xcols.begin() + 3);  // intercept, levels 1 and 2, covariate
  // Records 0, 1, 5 hold levels 1, 2, 3: the three columns are independent there.
  const zandik3::GlsAdjustment a = adjust(d, y, 4);
  EXPECT_EQ(a.unestimated(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(a.traits[0].outcome, TraitOutcome::kNoRecords);
  EXPECT_EQ(a.traits[0].nobs, 0);
  EXPECT_EQ(a.traits[1].outcome, TraitOutcome::kNotEstimable);
  EXPECT_EQ(a.traits[2].outcome, TraitOutcome::kNotEstimable);
  for (int t = 1; t <= 3; ++t) {
    EXPECT_TRUE(std::isnan(a.traits[static_cast<std::size_t>(t - 1)].varfam)) << t;
    EXPECT_TRUE(std::isnan(a.traits[static_cast<std::size_t>(t - 1)].varres)) << t;
    EXPECT_EQ(column_of(a.yadj_column(t), n), Column(static_cast<std::size_t>(n), kMiss)) << t;
    EXPECT_EQ(column_of(a.ywres_column(t), n), Column(static_cast<std::size_t>(n), kMiss)) << t;
  }
  EXPECT_EQ(a.traits[3].outcome, TraitOutcome::kEstimated);
  for (int i = 0; i < n; ++i) EXPECT_TRUE(std::isfinite(a.yadj_column(4)[i]));

  // An infinite value gives components that are not numbers: no value at all.
  Column infinite = s.y;
  infinite[2] = std::numeric_limits<double>::infinity();
  const Column x = d.design();
  const TraitFit fit = zandik3::fit_trait(d.view(x), infinite, d.famsize, kMiss);
  EXPECT_EQ(fit.summary.outcome, TraitOutcome::kNotEstimable);
  Column yadj(infinite.size());
  zandik3::place_adjusted_values(fit, infinite, d.famsize, kMiss, yadj);
  EXPECT_EQ(yadj, Column(infinite.size(), kMiss));
}

TEST(GlsAdjustTest, TraitExplainedByTheFixedEffectsGivesZeros) {
  // Constant within the levels of the class factor, at values no mean holds exactly.
  const Simulated s = simulate({3, 2, 4, 1, 3, 2}, 29u, 1.0, 1.0);
  const int n = s.data.nind();
  Column y(static_cast<std::size_t>(n));
  const double level_value[3] = {0.1, 1.0 / 3.0, 1e6 / 7.0};
  for (int i = 0; i < n; ++i) y[static_cast<std::size_t>(i)] = level_value[i % 3];
  y[4] = kMiss;
  Data d = s.data;
  d.xcols.pop_back();  // no covariate
  const zandik3::GlsAdjustment a = adjust(d, y, 1);
  ASSERT_EQ(a.traits[0].outcome, TraitOutcome::kExplained);
  EXPECT_EQ(a.traits[0].cycles, 1);
  EXPECT_EQ(a.traits[0].varfam, 1.0);
  EXPECT_EQ(a.traits[0].varres, 1.0);
  for (int i = 0; i < n; ++i) {
    const double expected = i == 4 ? kMiss : 0.0;
    EXPECT_EQ(a.yadj_column(1)[i], expected) << i;
    EXPECT_EQ(a.ywres_column(1)[i], expected) << i;
  }
  EXPECT_TRUE(a.unestimated().empty());
}

TEST(GlsAdjustTest, EachTraitOnItsOwn) {
  // Traits 2 and 3 identical, after a different trait 1: identical components,
  // cycles and columns, and the same as trait 2 adjusted alone.
  const Simulated s = simulate({4, 1, 3, 5, 2, 2, 3}, 31u, 0.7, 1.3);
  const Simulated other = simulate({4, 1, 3, 5, 2, 2, 3}, 37u, 3.0, 0.2);
  const int n = s.data.nind();
  Column y = other.y;
  y.insert(y.end(), s.y.begin(), s.y.end());
  y.insert(y.end(), s.y.begin(), s.y.end());
  y[static_cast<std::size_t>(n)] = kMiss;
  y[static_cast<std::size_t>(2 * n)] = kMiss;
  const zandik3::GlsAdjustment a = adjust(s.data, y, 3);
  Column alone_y(y.begin() + n, y.begin() + 2 * n);
  const zandik3::GlsAdjustment alone = adjust(s.data, alone_y, 1);
  EXPECT_EQ(a.nx, 5);
  EXPECT_EQ(a.nfixdf, 4);
  for (const zandik3::GlsAdjustment* b : {&a, &alone}) {
    const int t = b == &a ? 3 : 1;
    EXPECT_EQ(b->traits[static_cast<std::size_t>(t - 1)].cycles, a.traits[1].cycles);
    EXPECT_EQ(b->traits[static_cast<std::size_t>(t - 1)].varfam, a.traits[1].varfam);
    EXPECT_EQ(b->traits[static_cast<std::size_t>(t - 1)].varres, a.traits[1].varres);
    EXPECT_TRUE(same_bits(column_of(b->yadj_column(t), n), column_of(a.yadj_column(2), n)));
    EXPECT_TRUE(same_bits(column_of(b->ywres_column(t), n), column_of(a.ywres_column(2), n)));
  }
  EXPECT_NE(a.traits[0].varfam, a.traits[1].varfam);
}

TEST(GlsAdjustTest, FileOrderInAndOut) {
  // Records given in a scrambled file order: sorted into family order by their
  // keys, adjusted, and restored, each record gets the value it gets when the
  // records come in family order.
  const std::vector<int> famsize = {3, 2, 4, 1, 3};
  const Simulated s = simulate(famsize, 41u, 1.0, 1.0);
  const int n = s.data.nind();
  Column key1, key2;
  for (std::size_t b = 0; b < famsize.size(); ++b)
    for (int k = 0; k < famsize[b]; ++k) {
      key1.push_back(10.0 * static_cast<double>(b + 1) + 0.25 * k);  // the same integer part in a family
      key2.push_back(static_cast<double>(b));
    }
  const Column x = s.data.design();
  const zandik3::GlsAdjustment direct = adjust(s.data, s.y, 1);

  // File record i holds family-order record perm[i].
  std::vector<std::size_t> perm(static_cast<std::size_t>(n));
  std::iota(perm.begin(), perm.end(), 0u);
  std::shuffle(perm.begin(), perm.end(), std::mt19937(43u));
  Column fk1, fk2, fy;
  for (const std::size_t p : perm) {
    fk1.push_back(key1[p]);
    fk2.push_back(key2[p]);
    fy.push_back(s.y[p]);
  }
  const std::vector<std::size_t> order = zandik3::family_order(fk1, fk2);
  const Column ytrait = zandik3::to_family_order(order, fy, 1);
  EXPECT_TRUE(same_bits(ytrait, s.y));
  const Column k1 = zandik3::to_family_order(order, fk1, 1);
  const Column k2 = zandik3::to_family_order(order, fk2, 1);
  const zandik3::Families fam =
      zandik3::group_families(zandik3::family_keys(k1, 1), zandik3::family_keys(k2, 2), ytrait, 1, kMiss);
  EXPECT_EQ(fam.famsize, famsize);
  const zandik3::GlsAdjustment a = zandik3::gls_adjust(s.data.view(x), ytrait, 1, fam, kMiss, 1);
  const Column yadj = zandik3::to_file_order(order, a.yadj, 1);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(yadj[static_cast<std::size_t>(i)], direct.yadj_column(1)[perm[static_cast<std::size_t>(i)]]) << i;
  }
}

}  // namespace

#include "common/distributions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using zandik::f_test_pvalue;
using zandik::f_upper_tail;
using zandik::t_test_two_sided;
using zandik::t_upper_tail;

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(DistributionsTest, UpperTailsMatchClosedForms) {
  for (const int df : {1, 2, 5, 30, 500}) {
    for (const double f : {0.1, 1.0, 20.0 / 7.0, 10.0, 1.0e4}) {
      // F(2, df): (1 + 2F/df)^(-df/2).
      const double exact = std::pow(1.0 + 2.0 * f / df, -df / 2.0);
      EXPECT_NEAR(f_upper_tail(f, 2.0, df), exact, 1e-12 * exact) << "F " << f << " df " << df;
      EXPECT_EQ(f_test_pvalue(f, 2.0, df, 1.0), f_upper_tail(f, 2.0, df));
    }
    for (const double t : {0.25, 1.0, 2.3904572, 8.0}) {
      // F(1, df) at t^2 is the two-sided t tail.
      double tt = t;
      const double two_sided = t_test_two_sided(tt, df, 1.0);
      EXPECT_EQ(tt, t);
      EXPECT_NEAR(f_upper_tail(t * t, 1.0, df), two_sided, 1e-12 * two_sided) << "t " << t << " df " << df;
    }
  }
  for (const double t : {0.0, 0.5, 1.0, 3.0, 50.0}) {
    // df 1: the Cauchy tail; df 2: 1/2 - t / (2 sqrt(2 + t^2)).
    EXPECT_NEAR(t_upper_tail(t, 1.0), 0.5 - std::atan(t) / std::numbers::pi, 1e-15) << t;
    EXPECT_NEAR(t_upper_tail(t, 2.0), 0.5 - t / (2.0 * std::sqrt(2.0 + t * t)), 1e-15) << t;
    EXPECT_NEAR(t_upper_tail(-t, 1.0), 0.5 + std::atan(t) / std::numbers::pi, 1e-15) << t;
  }
  // The worked single-locus example: F = 20/7 on 2 and 5 df, t = 1/sqrt(0.175) on 5 df.
  EXPECT_NEAR(f_test_pvalue(20.0 / 7.0, 2.0, 5, 0.7), 0.1487705, 5e-8);
  double t = 1.0 / std::sqrt(0.175);
  EXPECT_NEAR(t_test_two_sided(t, 5, 0.7), 0.0623524, 5e-8);
}

TEST(DistributionsTest, NoProbabilityCases) {
  struct FCase {
    double f;
    int df;
    double mse;
    double p;
  };
  const FCase f_cases[] = {
      {2.0, 0, 1.0, 1.0},      {2.0, -3, 1.0, 1.0}, {-1.0e-17, 5, 1.0, 1.0}, {0.0, 5, 1.0, 1.0},
      {kNaN, 5, 1.0, 1.0},     {kInf, 5, 1.0, 0.0}, {-kInf, 5, 1.0, 1.0},    {kInf, 0, 1.0, 1.0},
      {kInf, 5, 0.0, 1.0},     // x / 0: zero mean square carries no evidence
      {kNaN, 5, 0.0, 1.0},     {2.0, 5, -1.0, 1.0}, {2.0, 5, kInf, 1.0},     {2.0, 5, kNaN, 1.0},
  };
  for (const auto& c : f_cases)
    EXPECT_EQ(f_test_pvalue(c.f, 2.0, c.df, c.mse), c.p) << "F " << c.f << " df " << c.df << " mse " << c.mse;
  EXPECT_EQ(f_upper_tail(3.0, 0.0, 5.0), 1.0);
  EXPECT_EQ(f_upper_tail(3.0, 2.0, -1.0), 1.0);

  struct TCase {
    double t;
    int df;
    double mse;
    double t_after;
    double p;
  };
  const TCase t_cases[] = {
      {kNaN, 5, 1.0, 0.0, 1.0},  // not a number: no t value
      {2.0, 0, 1.0, 0.0, 1.0},   {2.0, -4, 1.0, 0.0, 1.0}, {kInf, 0, 1.0, 0.0, 1.0},
      {kInf, 5, 1.0, kInf, 0.0},  // overflow of a huge but finite ratio
      {kInf, 5, 0.0, 0.0, 1.0},   // zero mean square
      {0.0, 5, 1.0, 0.0, 1.0},
  };
  for (const auto& c : t_cases) {
    double t = c.t;
    EXPECT_EQ(t_test_two_sided(t, c.df, c.mse), c.p) << "t " << c.t << " df " << c.df << " mse " << c.mse;
    EXPECT_EQ(t, c.t_after) << "t " << c.t << " df " << c.df;
  }
  EXPECT_EQ(t_upper_tail(-kInf, 3.0), 1.0);
  EXPECT_EQ(t_upper_tail(kInf, 3.0), 0.0);
}

// Residuals of a fit judged against the values fitted: at most 1E-20 of their
// sum of squares is noise; values all 0 leave only zero residuals as noise; a
// value or residual that is not a finite number is never noise.
TEST(DistributionsTest, ResidualsAreNoiseAgainstTheValues) {
  struct Case {
    std::vector<double> values;
    std::vector<double> residuals;
    bool noise;
  };
  const Case cases[] = {
      {{}, {}, true},
      {{0.0, 0.0}, {0.0, 0.0}, true},
      {{0.0, 0.0}, {1e-300, 0.0}, false},
      {{3.0, 4.0}, {0.0, 4.9e-10}, true},  // 2.4E-19 of 25 is below 1E-20 x 25
      {{3.0, 4.0}, {0.0, 5.1e-10}, false},
      {{3.0, kInf}, {0.0, 0.0}, false},
      {{3.0, 4.0}, {kNaN, 0.0}, false},
      {{-1e300, 1e300}, {1e289, 1e289}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zandik::residuals_are_noise(c.values, c.residuals), c.noise)
        << c.values.size() << " values, first residual " << (c.residuals.empty() ? 0.0 : c.residuals[0]);
  }
}

TEST(DistributionsTest, EveryPValueIsAProbability) {
  for (const int df : {1, 3, 100, 100000}) {
    for (const double x : {1.0e-300, 1.0e-8, 0.5, 4.0, 1.0e3, 1.0e150}) {
      const double pf = f_test_pvalue(x, 2.0, df, 1.0);
      double t = x;
      const double pt = t_test_two_sided(t, df, 1.0);
      EXPECT_GE(pf, 0.0);
      EXPECT_LE(pf, 1.0);
      EXPECT_GE(pt, 0.0);
      EXPECT_LE(pt, 1.0);
    }
  }
}

}  // namespace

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
      {kInf, 5, 0.0, 0.0},     // no error variance, a numerator beyond its rounding
      {0.0, 5, 0.0, 1.0},      // no error variance, nothing beyond rounding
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
      {kInf, 5, 0.0, kInf, 0.0},  // no error variance, an estimate beyond its rounding
      {3.0, 5, 0.0, 0.0, 1.0},    // no error variance: only +infinity counts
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

// The tests' rule at its boundary: every used value of magnitude m carries a
// residual of c u m; the bound is 16 u m per value (about 8 to 16 units in the
// last place), whatever m is, so a trait far from 0 keeps its spread.
TEST(DistributionsTest, TestResidualsAreNoiseOnlyWithinTheirRounding) {
  const double u = zandik::kUnitRoundoff;
  for (const double m : {1.0, 1.0e6, 1.0e-6, 0.7}) {
    for (const double c : {0.0, 14.0, 15.5, 16.5, 20.0, 1.0e6}) {
      const int n = 4;
      const double r = c * u * m;
      const double sse = n * r * r;
      const double sum_squares = n * m * m;
      const double mse = zandik::error_mean_square(sse, sum_squares, n, 1);
      EXPECT_EQ(mse, c < 16.0 ? 0.0 : sse) << "magnitude " << m << ", residual " << c << " u";
    }
  }
  // A spread of 1E-11 of the values (far below the old 1E-10 share) is variance.
  EXPECT_GT(zandik::error_mean_square(4 * 1e-5 * 1e-5, 4 * 1e6 * 1e6, 4, 2), 0.0);
  // Never above the ceiling kResidualNoise x the sum of squares, whatever nused.
  for (const int n : {1, 1000, 1 << 30, 2147483647}) {
    EXPECT_LE(zandik::residual_noise_threshold(zandik::test_noise_bound(1.0, n), 1.0), zandik::kResidualNoise);
  }
  EXPECT_EQ(zandik::error_mean_square(2.0, 9.0, 3, 0), 0.0);      // no error df
}

// Sums outside the range of doubles judge nothing: no mean square (p 1 and
// t 0 in the tests), where the same sums within it give 0 or sse / df.
TEST(DistributionsTest, NoMeanSquareFromSumsOutsideTheRange) {
  const double kMin = std::numeric_limits<double>::min();
  struct Case {
    double sse, sum_squares;
    double mse;  // kNaN: no mean square
  };
  const Case cases[] = {
      {0.0, 0.0, kNaN},           // every value 0, or every square underflowed to 0
      {kInf, kInf, kNaN},         // the squares overflowed
      {1.0e300, kInf, kNaN},      // the sum of squares alone overflowed
      {kNaN, 1.0, kNaN},
      {0.0, 1.0e-300, kNaN},      // a threshold that underflowed: an exact fit cannot be told
      {0.0, 1.0e-250, 0.0},       // a normal threshold: the exact fit is judged
      {1.0e-310, 1.0e-300, kNaN}, // above the threshold but subnormal
      {1.0e-200, 1.0e-190, 0.5e-200},
      {1.0e300, 1.0e307, 0.5e300},
  };
  for (const auto& c : cases) {
    const double mse = zandik::error_mean_square(c.sse, c.sum_squares, 4, 2);
    if (std::isnan(c.mse))
      EXPECT_TRUE(std::isnan(mse)) << "sse " << c.sse << " sum of squares " << c.sum_squares << ": " << mse;
    else
      EXPECT_EQ(mse, c.mse) << "sse " << c.sse << " sum of squares " << c.sum_squares;
    // A numerator beyond its rounding: p 0 for an exact fit, 1 with no mean square.
    double t = kInf;
    const double p = t_test_two_sided(t, 2, mse);
    if (std::isnan(c.mse)) {
      EXPECT_EQ(p, 1.0);
      EXPECT_EQ(t, 0.0);
      EXPECT_EQ(f_test_pvalue(kInf, 2.0, 2, mse), 1.0);
    } else {
      EXPECT_EQ(p, 0.0);
    }
  }
  // A contrast variance w mse that is not finite or below the normal range
  // gives no t value.
  EXPECT_TRUE(std::isnan(zandik::contrast_t_value(1.0, 0.5, kMin, 1.0, 0.0)));
  EXPECT_TRUE(std::isnan(zandik::contrast_t_value(1.0, 4.0, 1.0e308, 1.0, 0.0)));
  EXPECT_EQ(zandik::contrast_t_value(1.0, 0.5, 4.0 * kMin, 1.0, 0.0), 1.0 / std::sqrt(2.0 * kMin));
}

// A fit's residuals against the rounding of forming them: (units u)^2 x sum
// (|value| + magnitude)^2, capped at kResidualNoise x the sum of squares of the
// ceiling values; not-finite values or residuals are never noise.
TEST(DistributionsTest, FitResidualsAreNoiseAgainstTheirRounding) {
  const double u = zandik::kUnitRoundoff;
  struct Case {
    std::vector<double> values, magnitudes, residuals, ceiling;
    double units;
    bool noise;
  };
  const Case cases[] = {
      {{}, {}, {}, {}, 8.0, true},
      {{0.0, 0.0}, {}, {0.0, 0.0}, {0.0, 0.0}, 8.0, true},
      {{0.0, 0.0}, {}, {1e-300, 0.0}, {0.0, 0.0}, 8.0, false},
      // one value 3, magnitude 3: bound (8 u x 6)^2 on the residual's square
      {{3.0}, {3.0}, {47.0 * u}, {3.0}, 8.0, true},
      {{3.0}, {3.0}, {49.0 * u}, {3.0}, 8.0, false},
      {{3.0e6}, {3.0e6}, {47.0 * u * 1e6}, {3.0e6}, 8.0, true},
      {{3.0e6}, {3.0e6}, {49.0 * u * 1e6}, {3.0e6}, 8.0, false},
      {{3.0e-6}, {3.0e-6}, {47.0 * u * 1e-6}, {3.0e-6}, 8.0, true},
      {{3.0e-6}, {3.0e-6}, {49.0 * u * 1e-6}, {3.0e-6}, 8.0, false},
      // no magnitudes: |value| again
      {{3.0}, {}, {47.0 * u}, {3.0}, 8.0, true},
      // the bound would allow it, the ceiling does not
      {{1.0}, {1.0}, {1e-9}, {1.0}, 1.0e8, false},
      {{3.0, kInf}, {}, {0.0, 0.0}, {3.0, 4.0}, 8.0, false},
      {{3.0, 4.0}, {}, {kNaN, 0.0}, {3.0, 4.0}, 8.0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zandik::residuals_are_noise(c.values, c.magnitudes, c.residuals, c.ceiling, c.units), c.noise)
        << c.values.size() << " values, first residual " << (c.residuals.empty() ? 0.0 : c.residuals[0]);
  }
}

// Without error variance a contrast's t value is +infinity where its
// differences lie beyond their rounding and 0 within it (whatever the
// estimate itself); with a mean square it is |e| / sqrt(w mse).
TEST(DistributionsTest, ContrastTValueWithoutErrorVariance) {
  EXPECT_EQ(zandik::contrast_t_value(1e-12, 0.5, 0.0, 1e-12, 1e-13), kInf);
  EXPECT_EQ(zandik::contrast_t_value(-1e-12, 0.5, 0.0, -1e-12, 1e-13), kInf);
  EXPECT_EQ(zandik::contrast_t_value(1e-14, 0.5, 0.0, 1e-14, 1e-13), 0.0);
  EXPECT_EQ(zandik::contrast_t_value(7e-5, 0.5, 0.0, 1e-16, 1e-13), 0.0);  // coefficients' sum times the mean
  EXPECT_EQ(zandik::contrast_t_value(0.0, 0.5, 0.0, 0.0, 0.0), 0.0);
  EXPECT_EQ(zandik::contrast_t_value(kNaN, 0.5, 0.0, kNaN, 1.0), 0.0);
  EXPECT_EQ(zandik::contrast_t_value(-1.0, 0.25, 1.0, -1.0, 1.0), 2.0);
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

/*
 * Turns sums of squares and test statistics into p-values. Sums pass through corrected_sse and
 * error_mean_square, whose result also carries a verdict: positive for a usable error variance, 0
 * for rounding-noise residuals, not a number for no evidence. contrast_t_value, t_test_two_sided
 * and f_test_pvalue branch on that verdict, so a statistic and its p-value need the same mse. No
 * state is kept between calls.
 */
#include "common/distributions.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/students_t.hpp>

namespace zandik {
namespace {

namespace bp = boost::math::policies;
// Never throw, never set errno-based traps; keep double arithmetic (no long
// double promotion) for speed in the scans.
using quiet_policy = bp::policy<bp::domain_error<bp::ignore_error>, bp::pole_error<bp::ignore_error>,
                                bp::overflow_error<bp::ignore_error>, bp::underflow_error<bp::ignore_error>,
                                bp::denorm_error<bp::ignore_error>, bp::evaluation_error<bp::ignore_error>,
                                bp::rounding_error<bp::ignore_error>, bp::indeterminate_result_error<bp::ignore_error>,
                                bp::promote_double<false>>;

// A probability from Boost, forced into [0, 1]; not-a-number (which the
// argument checks below rule out) would count as no evidence.
double as_probability(double q) {
  // std::clamp would hand a not-a-number back unchanged, so it is caught first.
  if (std::isnan(q)) return 1.0;
  return std::clamp(q, 0.0, 1.0);
}

}  // namespace

double f_upper_tail(double f, double dfn, double dfd) {
  // The negated comparisons also reject a not-a-number df, which dfn <= 0.0 would let through.
  if (!(dfn > 0.0) || !(dfd > 0.0)) return 1.0;
  // Negative infinity leaves here, so the next line sees only positive infinity.
  if (std::isnan(f) || f <= 0.0) return 1.0;
  if (std::isinf(f)) return 0.0;
  if (std::isinf(dfn) || std::isinf(dfd)) return 1.0;
  const boost::math::fisher_f_distribution<double, quiet_policy> dist(dfn, dfd);
  return as_probability(boost::math::cdf(boost::math::complement(dist, f)));
}

double t_upper_tail(double t, double df) {
  if (!(df > 0.0) || std::isnan(t)) return 0.5;
  if (std::isinf(t)) return t > 0.0 ? 0.0 : 1.0;
  if (std::isinf(df)) df = 1.0e300;  // the normal limit; Boost wants a finite df
  const boost::math::students_t_distribution<double, quiet_policy> dist(df);
  return as_probability(boost::math::cdf(boost::math::complement(dist, t)));
}

double t_two_sided_critical(double p, double df) {
  if (!(p > 0.0) || !(df > 0.0) || std::isinf(df)) return std::numeric_limits<double>::infinity();
  if (p >= 1.0) return 0.0;
  const boost::math::students_t_distribution<double, quiet_policy> dist(df);
  // Half of p lies in each tail: p 0.05 asks for the point with 0.025 above it, about 2.228 at df
  // 10.
  const double t = boost::math::quantile(boost::math::complement(dist, p / 2.0));
  return std::isnan(t) ? std::numeric_limits<double>::infinity() : t;
}

int error_df(int nused, int nfixdf, int nparam) {
  // Widening the first operand makes both subtractions 64-bit; 100 used, 2 fixed and 3 parameters
  // give 95.
  const std::int64_t df = std::int64_t{nused} - nfixdf - nparam;
  return static_cast<int>(
      std::clamp<std::int64_t>(df, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

double test_noise_bound(double sum_squares, int nused) {
  const double nu = static_cast<double>(nused) * kUnitRoundoff;
  // The fixed term dominates up to nused 2^20, where both terms equal 2^-98; beyond that the cubic
  // term takes over.
  return ((16.0 * kUnitRoundoff) * (16.0 * kUnitRoundoff) + 2.0 * nu * nu * nu) * sum_squares;
}

// Values 1, 2, 3 about a provisional mean of 1.9 give sse_about 2.03 and dev_sum 0.3, so the
// result is 2.03 - 0.09 / 3 = 2.
double corrected_sse(double sse_about, const double* dev_sum, const double* count, int nclass) {
  double correction = 0.0;
  for (int c = 0; c < nclass; ++c) {
    // An empty class adds nothing; dividing by its count would give 0 / 0 and spoil the sum.
    if (count[c] > 0.0) correction += dev_sum[c] * dev_sum[c] / count[c];
  }
  const double sse = sse_about - correction;
  // A not-a-number is passed on rather than turned into 0, which error_mean_square_above could
  // take for an exact fit.
  return sse > 0.0 ? sse : (sse == sse ? 0.0 : sse);
}

double error_mean_square(double sse, double sum_squares, int nused, int df) {
  return error_mean_square_above(sse, residual_noise_threshold(test_noise_bound(sum_squares, nused), sum_squares), df);
}

double error_mean_square_above(double sse, double noise_threshold, int df) {
  constexpr double kNormal = std::numeric_limits<double>::min();
  if (!std::isfinite(sse) || !std::isfinite(noise_threshold)) return kNoMeanSquare;
  if (sse <= noise_threshold) return noise_threshold >= kNormal ? 0.0 : kNoMeanSquare;
  if (sse < kNormal) return kNoMeanSquare;
  // Avoids dividing by 0; test_has_error_df still rejects the test by its df.
  if (df == 0) return 0.0;
  return sse / static_cast<double>(df);
}

bool residuals_are_noise(std::span<const double> values, std::span<const double> magnitudes,
                         std::span<const double> residuals, std::span<const double> ceiling_values, double units) {
  // A power of two at or above the largest magnitude of all, so that neither
  // sum overflows or underflows and a power-of-two unit changes no bit.
  double largest = 0.0;
  for (const double v : values) largest = std::max(largest, std::fabs(v));
  for (const double m : magnitudes) largest = std::max(largest, std::fabs(m));
  for (const double r : residuals) largest = std::max(largest, std::fabs(r));
  for (const double c : ceiling_values) largest = std::max(largest, std::fabs(c));
  if (!std::isfinite(largest)) return false;
  // std::max drops a not-a-number second argument, so largest does not reveal such a residual.
  for (const double r : residuals)
    if (!std::isfinite(r)) return false;
  if (largest == 0.0) return true;  // every value and residual 0
  // A largest magnitude of 5 has exponent 2 and gives scale 8. Zero had to leave earlier because
  // it has no usable exponent.
  const double scale = std::ldexp(1.0, std::ilogb(largest) + 1);
  // A span of any other length, empty included, falls back to |values_i|, making the term (2
  // |values_i| / scale)^2.
  const bool with_magnitudes = magnitudes.size() == values.size();
  double bound = 0.0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double m = with_magnitudes ? std::fabs(magnitudes[i]) : std::fabs(values[i]);
    const double a = (std::fabs(values[i]) + m) / scale;
    bound += a * a;
  }
  const double per_value = units * kUnitRoundoff;
  bound *= per_value * per_value;
  double rss = 0.0;
  for (const double r : residuals) rss += (r / scale) * (r / scale);
  double ceiling = 0.0;
  for (const double c : ceiling_values) ceiling += (c / scale) * (c / scale);
  // All three sums carry the same factor 1 / scale^2, so they compare without scaling back.
  return rss <= residual_noise_threshold(bound, ceiling);
}

// mse >= 0.0 is false for kNoMeanSquare, which is how that verdict reaches both p-value functions.
bool test_has_error_df(int df, double mse) { return df > 0 && mse >= 0.0 && std::isfinite(mse); }

double f_test_pvalue(double f, double dfn, int df, double mse) {
  if (!test_has_error_df(df, mse)) return 1.0;
  if (mse == 0.0) return f == std::numeric_limits<double>::infinity() ? 0.0 : 1.0;
  return f_upper_tail(f, dfn, static_cast<double>(df));
}

double t_test_two_sided(double& t, int df, double mse) {
  const bool infinite = t == std::numeric_limits<double>::infinity();
  if (!test_has_error_df(df, mse) || std::isnan(t) || (mse == 0.0 && !infinite)) {
    t = 0.0;
    return 1.0;
  }
  // Only an infinite t gets this far with a mean square of 0.
  if (mse == 0.0) return 0.0;
  const double q = t_upper_tail(t, static_cast<double>(df));
  // A negative t has an upper tail above 0.5, so doubling it needs the cap at 1.
  return std::min(1.0, 2.0 * q);
}

double contrast_t_value(double estimate, double variance_factor, double mse, double centred, double rounding) {
  // Must come before the range check below, which would reject the zero variance.
  if (mse == 0.0) return std::fabs(centred) > rounding ? std::numeric_limits<double>::infinity() : 0.0;
  const double v = variance_factor * mse;
  // Negated so that a not-a-number variance, as from kNoMeanSquare, is refused too.
  if (!(v >= std::numeric_limits<double>::min() && v < std::numeric_limits<double>::infinity()))
    return std::numeric_limits<double>::quiet_NaN();
  // Estimate 3 with factor 0.5 and mse 4.5 has variance 2.25, hence t = 3 / 1.5 = 2.
  return std::fabs(estimate / std::sqrt(v));
}

}  // namespace zandik

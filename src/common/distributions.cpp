/*
 * Turns F and t statistics into p-values that stay within 0 and 1, answering degenerate input
 * before Boost is called. A test takes its degrees of freedom from error_df and its mean square
 * from error_mean_square, then passes both to f_test_pvalue or t_test_two_sided. Those two share
 * one gate, test_gives_probability, so a mean square set to 0 as rounding noise ends as a p-value
 * of 1. No state is kept between calls.
 */
#include "common/distributions.hpp"

#include <algorithm>
#include <cmath>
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
  if (std::isnan(q)) return 1.0;
  return std::clamp(q, 0.0, 1.0);
}

}  // namespace

double f_upper_tail(double f, double dfn, double dfd) {
  // The negated comparisons also catch a dfn or dfd that is not a number, which a plain <= 0.0
  // would let through.
  if (!(dfn > 0.0) || !(dfd > 0.0)) return 1.0;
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
  // Half of p goes to each tail: p = 0.05 asks for the t with 0.025 above it, about 1.96 when df
  // is large.
  const double t = boost::math::quantile(boost::math::complement(dist, p / 2.0));
  return std::isnan(t) ? std::numeric_limits<double>::infinity() : t;
}

int error_df(int nused, int nfixdf, int nparam) {
  // Widening before the subtraction avoids int overflow: nused 10, nfixdf -2147483648 and nparam 3
  // give 2147483655, which the clamp lowers to 2147483647.
  const std::int64_t df = std::int64_t{nused} - nfixdf - nparam;
  return static_cast<int>(
      std::clamp<std::int64_t>(df, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

double error_mean_square(double sse, double sum_squares, int df) {
  // A df of 0 must be caught before the division; a negative df passes, but its mean square is not
  // used because test_gives_probability rejects that df.
  if (within_residual_noise(sse, sum_squares) || df == 0) return 0.0;
  return sse / static_cast<double>(df);
}

bool residuals_are_noise(std::span<const double> values, std::span<const double> residuals) {
  // The largest magnitude of either, so that neither sum overflows or underflows.
  double scale = 0.0;
  for (const double v : values) scale = std::max(scale, std::fabs(v));
  for (const double r : residuals) scale = std::max(scale, std::fabs(r));
  if (!std::isfinite(scale)) return false;
  if (scale == 0.0) return true;  // every value and residual 0
  double sum_squares = 0.0;
  double rss = 0.0;
  // Each scaled term is at most 1: values 1E200 and 2E200, whose squares would overflow, become
  // 0.5 and 1 and sum to 1.25.
  for (const double v : values) sum_squares += (v / scale) * (v / scale);
  for (const double r : residuals) rss += (r / scale) * (r / scale);
  return within_residual_noise(rss, sum_squares);
}

bool test_gives_probability(int df, double mse) { return df > 0 && mse > 0.0 && std::isfinite(mse); }

double f_test_pvalue(double f, double dfn, int df, double mse) {
  if (!test_gives_probability(df, mse)) return 1.0;
  return f_upper_tail(f, dfn, static_cast<double>(df));
}

double t_test_two_sided(double& t, int df, double mse) {
  if (!test_gives_probability(df, mse) || std::isnan(t)) {
    t = 0.0;
    return 1.0;
  }
  const double q = t_upper_tail(t, static_cast<double>(df));
  // A negative t has an upper tail above 0.5, so doubling it would pass 1 without this cap.
  return std::min(1.0, 2.0 * q);
}

}  // namespace zandik

#pragma once
// Upper-tail probabilities of the F and Student t distributions, and the rules
// the tests apply when no probability can be formed.
//
// The raw tails are Boost.Math complements under a policy that never throws;
// arguments outside the domain are answered before Boost sees them, so no
// exception can leave this module.

#include <span>

namespace zandik {

// Q = P(F(dfn, dfd) > f), computed directly as an upper tail.
// Returns 1 for f <= 0 or f not a number (F = 0 has upper tail 1), 0 for
// f = +infinity, and 1 when dfn or dfd is not above 0 (no probability can be
// formed, so the test carries no evidence).
double f_upper_tail(double f, double dfn, double dfd);

// Q = P(T(df) > t), computed directly as an upper tail.
// Returns 0.5 for t not a number or df not above 0 (callers decide those cases
// themselves, see t_test_two_sided), 0 for t = +infinity, 1 for t = -infinity.
double t_upper_tail(double t, double df);

// The t value whose two-sided tail 2 P(T(df) > t) is p, from the quantile of
// the distribution: 0 for p of 1 or more, +infinity for p of 0 or less (or not
// a number) and for df not above 0. Callers that need a bound check the tail at
// the value they take from it.
double t_two_sided_critical(double p, double df);

// Error degrees of freedom nused - nfixdf - nparam of a test, without signed
// overflow: a value beyond the int range (only for an extreme nfixdf) is
// clamped; every df of 0 or less is handled alike by the helpers below.
int error_df(int nused, int nfixdf, int nparam);

// A residual sum of squares at most this share of the used trait values' sum of
// squares is rounding noise, not residual variance.
inline constexpr double kResidualNoise = 1.0e-20;

// Whether the residual sum of squares rss of a fit is rounding noise next to
// sum_squares, the sum of squares of the values that were fitted (both taken on
// the same scale): rss <= kResidualNoise x sum_squares.
inline bool within_residual_noise(double rss, double sum_squares) { return rss <= kResidualNoise * sum_squares; }

// Whether the residuals of a fit of values (paired by position) are rounding
// noise, so that the fit explains the values exactly (within_residual_noise).
// Both sums of squares are formed on the scale of the largest magnitude among
// the values and residuals, so the judgement does not change with the unit of
// the values and neither sum overflows or underflows. No values, or values that are all 0, count as
// explained; a residual or value that is not a finite number never does.
// A fixed-effect adjustment whose residuals are noise leaves no variance to
// test: the adjusted values are then set to exactly 0.
bool residuals_are_noise(std::span<const double> values, std::span<const double> residuals);

// Error mean square sse / df of a test whose used trait values have the sum of
// squares sum_squares; 0 when the residuals are rounding noise of the class or
// cell means (sse <= kResidualNoise x sum_squares): a trait that is constant over
// the used individuals leaves residuals of about 1E-17 when its value is not
// exactly representable as a mean, and those must not read as variance.
double error_mean_square(double sse, double sum_squares, int df);

// Whether a test's statistics can give a probability: the error degrees of
// freedom are above 0 and the error mean square is a positive finite number.
// With a mean square of exactly 0 the F and t statistics are x / 0 or 0 / 0;
// their numerators are then mostly rounding noise (a constant trait gives
// contrast estimates of about 1E-16), so such a test carries no evidence.
bool test_gives_probability(int df, double mse);

// P-value of an F test with dfn numerator and df error degrees of freedom,
// mse the error mean square the statistic was formed with. No probability
// (see test_gives_probability), an F that is not a number or below 0 (rounding,
// when the exact statistic is 0) gives 1; an infinite F gives 0.
double f_test_pvalue(double f, double dfn, int df, double mse);

// Two-sided p-value 2 Q of an absolute t value with df error degrees of freedom
// and error mean square mse. t is in and out: when no t value exists (no
// probability, see test_gives_probability, or a t that is not a number) t
// becomes 0 and the p-value is 1; an infinite t keeps its value and gives 0.
// The result is never above 1.
double t_test_two_sided(double& t, int df, double mse);

}  // namespace zandik

#pragma once
// Upper-tail probabilities of the F and Student t distributions, and the rules
// the tests apply when no probability can be formed.
//
// The raw tails are Boost.Math complements under a policy that never throws;
// arguments outside the domain are answered before Boost sees them, so no
// exception can leave this module.

#include <algorithm>
#include <limits>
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

// The ceiling of every rounding-noise rule: a residual sum of squares above
// this share of the used values' (uncentred) sum of squares is never taken for
// rounding noise, whatever a rule's own bound says.
inline constexpr double kResidualNoise = 1.0e-20;

// The unit roundoff of double.
inline constexpr double kUnitRoundoff = 0x1p-53;

// The threshold at or below which a residual sum of squares is rounding noise:
// rounding_bound, a bound on what the computation's rounding alone leaves in
// the sum when the exact residuals are 0, capped at kResidualNoise x
// sum_squares (both on one scale). Rounding is judged against the rounding of
// the computation, not against the size of the values: a trait of 1E6 plus a
// spread of 1E-5 keeps its spread.
inline double residual_noise_threshold(double rounding_bound, double sum_squares) {
  return std::min(rounding_bound, kResidualNoise * sum_squares);
}

// The rounding bound of the tests' residual sum of squares about class (cell)
// means, nused values whose sum of squares is sum_squares. The means are
// corrected by the mean deviation from them (corrected_sse), so a class whose
// values are all equal gets that value as its mean and deviations of 0; the
// correction's own rounding leaves at most 1.5 (n u)^3 x the class's sum of
// squares, and a few units in the last place of each value are allowed for:
// ((16 u)^2 + 2 (nused u)^3) x sum_squares, below the ceiling for nused up
// to about 1.5E9 (where 2 (nused u)^3 reaches 1E-20; beyond it the ceiling
// holds).
double test_noise_bound(double sum_squares, int nused);

// Sum of squares about means corrected by the mean deviation: sse_about, the
// sum of squared deviations d from provisional means, less sum_c (sum d)_c^2 /
// n_c over the classes (the shifted-data form of the variance; its rounding is
// at most about n u of sse_about). Never below 0.
double corrected_sse(double sse_about, const double* dev_sum, const double* count, int nclass);

// The range rule. Every judgement of a test (its residuals against their
// noise threshold, a numerator against its rounding, a quotient by the error
// mean square) needs sums that carry their relative accuracy. A test whose
// sums leave the finite range, or fall below the normal range of doubles so
// that the judgement is meaningless, carries no evidence and has nothing to
// test: every p-value is 1 and every t 0 (the estimates stay the computed
// contrasts; a test with an empty class keeps the not-testable value). That
// is the case when
//  - SSE or the noise threshold (hence the used values' sum of squares) is
//    not finite: the squares overflowed;
//  - SSE is at or below a threshold that lies below the normal range (0 or
//    subnormal, e.g. every square of the values underflowed to 0): residuals
//    whose squares underflowed cannot be told from an exact fit (with the
//    threshold of test_noise_bound, an exact fit is judged for a sum of
//    squares of at least about 1E-278);
//  - SSE is above the threshold but below the normal range: its few bits give
//    no mean square;
//  - a numerator (between-class or interaction sum of squares) or a
//    contrast's variance factor x mean square is not finite, or that variance
//    is below the normal range.
// The first three give the mean square kNoMeanSquare (not a number), with
// which f_test_pvalue and t_test_two_sided answer p 1 and t 0; the last is
// the caller's (its F or t becomes not a number or 0). A trait whose used
// values lie within 2^-300 .. 2^300 in magnitude (the range that the pair
// screens serve) meets the rule only where they are all 0, which it answers
// as it would without the rule.
inline constexpr double kNoMeanSquare = std::numeric_limits<double>::quiet_NaN();

// Error mean square sse / df of a test whose nused used trait values have the
// sum of squares sum_squares; 0 when the residuals are rounding noise of the
// class or cell means (sse at or below residual_noise_threshold of
// test_noise_bound): the test then has no error variance, and its statistics
// are decided by whether their numerators exceed their own rounding
// (f_test_pvalue, t_test_two_sided). kNoMeanSquare by the range rule.
double error_mean_square(double sse, double sum_squares, int nused, int df);

// The same for a test with a rounding noise threshold of its own
// (residual_noise_threshold): kNoMeanSquare by the range rule, else 0 when sse
// is at or below the threshold (or df is 0), else sse / df.
double error_mean_square_above(double sse, double noise_threshold, int df);

// Whether the residuals of a fit of values (paired by position) are rounding
// noise, against the rounding bound (units u)^2 x sum_i (|values_i| +
// magnitudes_i)^2 of forming them, magnitudes_i the sum of the magnitudes of
// the terms of the i-th fitted value (an empty span: |values_i| again), and
// never above kResidualNoise x the sum of squares of ceiling_values. All sums
// are formed on the scale of a power of two above the largest magnitude, so
// the judgement does not change with the unit of the values and no sum
// overflows or underflows. No values, or
// values and residuals that are all 0, count as explained; a residual or value
// that is not a finite number never does.
bool residuals_are_noise(std::span<const double> values, std::span<const double> magnitudes,
                         std::span<const double> residuals, std::span<const double> ceiling_values, double units);

// Whether a test has error degrees of freedom above 0 and an error mean
// square that is a finite number of at least 0 (0: residuals that are only
// rounding noise).
bool test_has_error_df(int df, double mse);

// P-value of an F test with dfn numerator and df error degrees of freedom,
// mse the error mean square the statistic was formed with. No error df, a mean
// square that is negative or not finite, an F that is not a number or below 0
// (rounding, when the exact statistic is 0) gives 1; an infinite F gives 0.
// With a mean square of 0 the caller passes F = +infinity when the numerator
// exceeds its rounding (the test then has p 0) and 0 otherwise (nothing to
// test: p 1).
double f_test_pvalue(double f, double dfn, int df, double mse);

// Two-sided p-value 2 Q of an absolute t value with df error degrees of freedom
// and error mean square mse. t is in and out: when no t value exists (no
// error df, a mean square that is negative or not finite, or a t that is not a
// number) t becomes 0 and the p-value is 1; an infinite t keeps its value and
// gives 0. With a mean square of 0 the caller passes t = +infinity for an
// estimate beyond its rounding and 0 otherwise; any other t becomes 0 with p 1.
// The result is never above 1.
double t_test_two_sided(double& t, int df, double mse);

// The absolute t value |estimate| / sqrt(variance factor x mse) of a contrast
// sum_k c_k m_k; not a number (t 0 and p 1 in t_test_two_sided) when the
// variance is not finite or below the normal range (the range rule). A mean
// square of 0 (rounding-noise residuals) gives +infinity
// when |centred| exceeds rounding (its rounding bound) and 0 otherwise, where
// centred is sum_k c_k (m_k - mbar) for a weighted mean mbar of the m_k: the
// coefficients sum to 0 only within their own error (PARTITION's rows by far
// more than rounding), so a trait constant over the used individuals must be
// judged by its differences, not by mbar sum_k c_k.
double contrast_t_value(double estimate, double variance_factor, double mse, double centred, double rounding);

}  // namespace zandik

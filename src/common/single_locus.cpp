#include "common/single_locus.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/conventions.hpp"
#include "common/distributions.hpp"
#include "common/single_locus_classes.hpp"

namespace zandik {
namespace {

// Everything one single-locus test computes; each public routine copies the
// part that its argument list carries. Index j: 0 = contrast a, 1 = contrast d.
struct OneSnpResult {
  int nused = 0;
  bool testable = false;
  double pm = kNotTestable;  // P_m, when the F test was asked for
  double estimate[2] = {kNotTestable, kNotTestable};
  double tvalue[2] = {kNotTestable, kNotTestable};
  double pvalue[2] = {kNotTestable, kNotTestable};
};

// The squared deviations of the used individuals from the provisional class
// means s_c / n_c, summed in increasing individual order, with (when asked) the deviations'
// sums per class (the means' correction) and the sum of squares of the trait
// values (the scale against which SSE is judged rounding noise). The class of
// each individual is found again rather than stored, so a call needs no work
// storage.
struct SquaredDeviations {
  double sse = 0.0;
  double dev[3] = {0.0, 0.0, 0.0};
  double sum_squares = 0.0;
};

template <bool kSexFilter, bool kWithDeviationSums>
SquaredDeviations squared_deviations(int nind, const GenotypeCode* geno, const double* pheno, int misscode, const int* sex,
                                     int sexcode, const double* m) {
  const double missing = static_cast<double>(misscode);
  // The running sums in locals (the result goes back through memory).
  double sse = 0.0, sum_squares = 0.0;
  double devs[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < nind; ++i) {
    const int c = single_locus_class<kSexFilter>(i, geno, pheno, missing, sex, sexcode);
    if (c < 0) continue;
    const double dev = pheno[i] - m[c];
    sse += dev * dev;
    if constexpr (kWithDeviationSums) devs[c] += dev;
    sum_squares += pheno[i] * pheno[i];
  }
  SquaredDeviations r;
  r.sse = sse;
  r.sum_squares = sum_squares;
  r.dev[0] = devs[0];
  r.dev[1] = devs[1];
  r.dev[2] = devs[2];
  return r;
}

// P_m from the between-class sum of squares about the weighted mean of the
// class means, SSG = sum_c n_c (m_c - mbar)^2 with mbar = sum_c n_c m_c / N
// (the same value as sum_c n_c m_c^2 - (sum_c n_c m_c)^2 / N in exact
// arithmetic, without its cancellation for a trait far from 0), and F = SSG /
// (2 MSE) on 2 and df degrees of freedom. Without error variance (MSE 0) F is
// +infinity when SSG exceeds its rounding, N (8 u max_c |m_c|)^2 (mbar and
// each difference carry at most a few u max |m_c|), and 0 otherwise. An SSG
// that is not finite gives no F (P_m 1, the range rule of distributions.hpp).
double genotypic_pvalue(const double* dn, const double* m, double dnused, double mse, int df) {
  const double mbar = ((dn[0] * m[0] + dn[1] * m[1]) + dn[2] * m[2]) / dnused;
  const double d[3] = {m[0] - mbar, m[1] - mbar, m[2] - mbar};
  const double ssg = (dn[0] * (d[0] * d[0]) + dn[1] * (d[1] * d[1])) + dn[2] * (d[2] * d[2]);
  double f;
  if (!std::isfinite(ssg)) {
    f = std::numeric_limits<double>::quiet_NaN();
  } else if (mse == 0.0) {
    const double largest = std::max(std::fabs(m[0]), std::max(std::fabs(m[1]), std::fabs(m[2])));
    const double rounding = 8.0 * kUnitRoundoff * largest;
    f = ssg > dnused * rounding * rounding ? std::numeric_limits<double>::infinity() : 0.0;
  } else {
    f = ssg / (2.0 * mse);
  }
  return f_test_pvalue(f, 2.0, df, mse);
}

// The a and d contrasts of the class means, their t values and two-sided
// p-values. Row 0 of k gives alpha_1 - alpha_2 (mean over the copies of allele
// 1 minus that over the copies of allele 2), row 1 gives m2 - (m1 + m3) / 2.
// Without error variance an estimate whose differences sum_c k(j,c) (m_c -
// mbar) lie beyond their rounding (16 u sum_c |k(j,c)| (|m_c - mbar| + |mbar|):
// the coefficients' few roundings, the differences, the products and the sum)
// has t +infinity and p 0.
void contrast_tests(const double* p, const double* dn, const double* m, double mse, int df, OneSnpResult& r) {
  const double mbar = (p[0] * m[0] + p[1] * m[1]) + p[2] * m[2];
  const double k[2][3] = {
      {p[0] / (p[1] / 2.0 + p[0]), p[1] / (2.0 * p[0] + p[1]) - p[1] / (2.0 * p[2] + p[1]),
       -(p[2] / (p[1] / 2.0 + p[2]))},
      {-0.5, 1.0, -0.5},
  };
  for (int j = 0; j < 2; ++j) {
    double e = 0.0;
    double centred = 0.0;
    double magnitude = 0.0;
    for (int c = 0; c < 3; ++c) {
      e += k[j][c] * m[c];
      centred += k[j][c] * (m[c] - mbar);
      magnitude += std::fabs(k[j][c]) * (std::fabs(m[c] - mbar) + std::fabs(mbar));
    }
    // var(e) = sum_c k(j,c)^2 / n_c x MSE
    const double w = (k[j][0] * k[j][0] / dn[0] + k[j][1] * k[j][1] / dn[1]) + k[j][2] * k[j][2] / dn[2];
    double t = contrast_t_value(e, w, mse, centred, 16.0 * kUnitRoundoff * magnitude);
    r.pvalue[j] = t_test_two_sided(t, df, mse);
    r.estimate[j] = e;
    r.tvalue[j] = t;
  }
}

// The one computation behind all single-locus routines. Kept out of line so
// that the scan routines, the detail routines and the fast scan path run the
// same machine code for every floating-point operation: their p-values must
// agree bit for bit whatever the compiler does with contractions.
template <bool kSexFilter>
[[gnu::noinline]] OneSnpResult one_snp_core(int nind, const GenotypeCode* geno, const double* pheno, int nfixdf,
                                            int misscode, const int* sex, int sexcode, bool with_f_test,
                                            ClassTotals* totals = nullptr) {
  OneSnpResult r;
  const ClassTotals tot = count_single_locus_classes<kSexFilter>(nind, geno, pheno, misscode, sex, sexcode);
  if (totals != nullptr) *totals = tot;
  r.nused = tot.used();
  // The not-testable rule p1 p2 p3 > 0: with every n_c >= 1 the proportions
  // are at least 1 / 2^31, so their product cannot underflow to 0.
  if (!tot.all_classes_filled()) return r;
  r.testable = true;

  const double dnused = static_cast<double>(r.nused);
  const double dn[3] = {static_cast<double>(tot.n[0]), static_cast<double>(tot.n[1]), static_cast<double>(tot.n[2])};
  const double p[3] = {dn[0] / dnused, dn[1] / dnused, dn[2] / dnused};
  const double provisional[3] = {tot.s[0] / dn[0], tot.s[1] / dn[1], tot.s[2] / dn[2]};
  const int df = error_df(r.nused, nfixdf, 3);
  SquaredDeviations dev =
      squared_deviations<kSexFilter, false>(nind, geno, pheno, misscode, sex, sexcode, provisional);
  double m[3] = {provisional[0], provisional[1], provisional[2]};
  double sse = dev.sse;
  // Where the spread is small next to the values (SSE at most 2^-24 of their
  // sum of squares, or not a number), the class means are corrected by their
  // mean deviation: the ordered sums s_c round by up to n_c u of their terms,
  // which then matters next to the spread; the correction leaves a few u of
  // the mean (a class of equal values gets exactly that value), and SSE is the
  // sum of squares about the corrected means, as the noise rule assumes. With
  // a larger spread the provisional means are off by at most n_c u |y| against
  // a spread above 2^-12 of |y|, far below what a report shows, and SSE lies
  // far above any noise threshold (at most 1E-20 of the sum of squares): the
  // pass of the deviation sums is then left out.
  if (!(dev.sse > 0x1p-24 * dev.sum_squares)) {
    dev = squared_deviations<kSexFilter, true>(nind, geno, pheno, misscode, sex, sexcode, provisional);
    for (int c = 0; c < 3; ++c) m[c] = provisional[c] + dev.dev[c] / dn[c];
    sse = corrected_sse(dev.sse, dev.dev, dn, 3);
  }
  const double mse = error_mean_square(sse, dev.sum_squares, r.nused, df);

  if (with_f_test) r.pm = genotypic_pvalue(dn, m, dnused, mse, df);
  contrast_tests(p, dn, m, mse, df, r);
  return r;
}

void write_pval1(const OneSnpResult& r, double* pval1) {
  pval1[0] = r.testable ? r.pm : kNotTestable;
  pval1[1] = r.testable ? r.pvalue[0] : kNotTestable;
  pval1[2] = r.testable ? r.pvalue[1] : kNotTestable;
}

void write_detail(const OneSnpResult& r, int itest, double* testres, int& nused, double* pval1) {
  nused = r.nused;
  write_pval1(r, pval1);
  if (!r.testable) {
    for (int k = 0; k < 4; ++k) testres[k] = kNotTestable;
    return;
  }
  const int j = (itest == 3) ? 1 : 0;
  testres[0] = r.pm;
  testres[1] = r.pvalue[j];
  testres[2] = r.estimate[j];
  testres[3] = r.tvalue[j];
}

}  // namespace

void ONE_SNP_TEST(int nind, const GenotypeCode* geno, const double* pheno, int nfixdf, int misscode, double* pval1) {
  write_pval1(one_snp_core<false>(nind, geno, pheno, nfixdf, misscode, nullptr, 0, true), pval1);
}

void ONE_SNP_TEST_SEX(int nind, const double* pheno, const GenotypeCode* geno, int nfixdf, int misscode, const int* sex,
                      int sexcode, double* pval1) {
  write_pval1(one_snp_core<true>(nind, geno, pheno, nfixdf, misscode, sex, sexcode, true), pval1);
}

void ONE_SNP_TEST1(int nind, const GenotypeCode* geno, const double* pheno, int nfixdf, int misscode, int itest,
                   double* testres, int& nused, double* pval1) {
  write_detail(one_snp_core<false>(nind, geno, pheno, nfixdf, misscode, nullptr, 0, true), itest, testres, nused,
               pval1);
}

void ONE_SNP_TEST_SEX1(int nind, const double* pheno, const GenotypeCode* geno, int nfixdf, int misscode, const int* sex,
                       int sexcode, int itest, double* testres, int& nused, double* pval1) {
  write_detail(one_snp_core<true>(nind, geno, pheno, nfixdf, misscode, sex, sexcode, true), itest, testres, nused,
               pval1);
}

void one_snp_detail_both(int nind, const GenotypeCode* geno, const double* pheno, int nfixdf, int misscode,
                         const int* sex, int sexcode, OneSnpDetailBoth& out) {
  ClassTotals tot;
  const OneSnpResult r =
      (sex == nullptr) ? one_snp_core<false>(nind, geno, pheno, nfixdf, misscode, nullptr, 0, true, &tot)
                       : one_snp_core<true>(nind, geno, pheno, nfixdf, misscode, sex, sexcode, true, &tot);
  for (int j = 0; j < 2; ++j) {
    write_detail(r, j + 2, out.testres[j], out.nused, out.pval1);
    one_effect_of_totals(tot, j + 2, out.ageff[j], out.agord[j]);
  }
}

void one_snp_scan_contrasts(int nind, const GenotypeCode* geno, const double* pheno, int nfixdf, int misscode,
                            const int* sex, int sexcode, double* pval1) {
  const OneSnpResult r = (sex == nullptr)
                             ? one_snp_core<false>(nind, geno, pheno, nfixdf, misscode, nullptr, 0, false)
                             : one_snp_core<true>(nind, geno, pheno, nfixdf, misscode, sex, sexcode, false);
  pval1[1] = r.testable ? r.pvalue[0] : kNotTestable;
  pval1[2] = r.testable ? r.pvalue[1] : kNotTestable;
}

}  // namespace zandik

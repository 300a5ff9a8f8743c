#pragma once
// zandik2's block-whitened tests of one SNP and of a SNP pair on one trait.
// They share their names with routines of the genotype test library but are
// other routines: the trait arrives whitened family by family (the whitened
// residuals in family order), and every test whitens its genotype-class design
// with the same family whitening, so that its least-squares fit is the
// generalized-least-squares fit under varfam J + varres I within each family.
//
// Arguments. The WhitenedTrait (whitening.hpp) stands for nind, pheno,
// misscode, sex, sexcode, nblock, blocksize, maxblock and lmat; the other
// arguments keep their order. geno, geno1 (the SNP with the smaller number)
// and geno2 hold nind genotype codes in the trait's record order. sexonly
// exactly 1 tests only the records of sexcode (after whitening, so a kept
// record's row still carries the later records of its family); any other
// value tests all.
//
// A present record with a missing genotype (a code other than 0, 1, 2; for a
// pair at either SNP) stays in the fit with an all-zero class row (in the
// reduced model with its intercept, and for a pair with the indicator of its
// valid code when both codes are at most 2) but counts in no class, in nused
// or in the degrees of freedom.
//
// An empty class or cell: the not-testable value 0.999 in every output slot.
// Every p-value is in [0, 1]. Error degrees of freedom of 0 or less give p = 1
// and t = 0. Residuals that are only rounding noise of the fit (a sum of
// squares at most ((64 + 4 nkept) u)^2 of the kept whitened values' sum of
// squares, never above kResidualNoise of it) leave no error variance: a test
// whose numerator (between-class or interaction sum of squares, contrast
// estimate) exceeds its own rounding then has p = 0 (t +infinity), any other
// p = 1 and t = 0. An F below 0 (possible here, since with a missing
// genotype the two models are not nested) gives P = 1; a contrast whose
// variance is not positive (a direction that GINV dropped) gets t = 0 and
// p = 1. Sums that overflow, or underflow so that none of these judgements
// can be made (the range rule of zandik::kNoMeanSquare, with the whitened
// values' sum of squares and this noise threshold), give p = 1 and t = 0. The
// estimates are always the computed contrasts.
//
// Contrast variances are those of the generalized-least-squares fit,
// MSE x k' A k with A the generalized inverse of the whitened normal matrix of
// the class or cell design, so t and p do not change with the unit of the
// trait (the estimates scale with it).
#include <array>

#include "zandik2/block_fit.hpp"
#include "zandik2/whitening.hpp"
#include "common/genotype_code.hpp"

namespace zandik2 {

// Everything one single-locus test computes.
struct OneSnpTestDetail {
  int nused = 0;  // kept records with genotype 0, 1 or 2
  bool testable = false;
  int df = 0;                    // nused - nfixdf - 2
  std::array<double, 3> mean{};  // GLS class means, genotypes 11, 12, 22
  double sse = 0.0;              // over all kept records
  double mse = 0.0;
  double ssg = 0.0;  // b'(Xs'ys) - b0 szy
  double f = 0.0;
  double pm = 0.0;
  std::array<double, 2> estimate{};  // a, d
  std::array<double, 2> tvalue{};    // absolute
  std::array<double, 2> pvalue{};    // two-sided
};

OneSnpTestDetail one_snp_test_detail(const WhitenedTrait& trait, const zandik::GenotypeCode* geno, int nfixdf, int sexonly);

// snpres (7): P_m; p of a; p of d (two-sided); estimate of a; of d; absolute t
// of a; of d. nused is written on every call.
void ONE_SNP_TEST_SEX(const WhitenedTrait& trait, const zandik::GenotypeCode* geno, int nfixdf, int sexonly, int& nused,
                      double* snpres);

// Everything one two-locus test computes.
struct TwoSnpTestDetail {
  int nused = 0;  // kept records in a cell
  bool testable = false;
  int df = 0;                    // nused - nfixdf - 9
  std::array<double, 9> mean{};  // GLS cell means in cell-number order
  double sse_full = 0.0;         // nine-cell model, over all kept records
  double sse_reduced = 0.0;      // additive model, over all kept records
  double mse = 0.0;
  double f = 0.0;
  double pi = 0.0;
  std::array<double, 4> estimate{};  // AA, AD, DA, DD
  std::array<double, 4> tvalue{};    // absolute
  std::array<double, 4> pvalue{};    // two-sided
};

TwoSnpTestDetail two_snp_test_detail(const WhitenedTrait& trait, const zandik::GenotypeCode* geno1, const zandik::GenotypeCode* geno2, int nfixdf,
                                     int sexonly);

// The two-locus test in steps, for a scan that needs the p-values of only the
// contrasts that can still enter its table and P_I of only the pairs it keeps:
// fit() fits the nine cells and the four contrasts up to their t values;
// contrast_pvalue() and interaction() then give what two_snp_test_detail
// gives, bit for bit (two_snp_test_detail is these steps). The trait and the
// genotype columns must outlive the object's use; it allocates nothing.
class TwoSnpTestSteps {
 public:
  // Fits the pair: false when a cell is empty (not testable; nothing else is
  // then set but nused). With interaction_too, the additive fit is made at
  // once and its residuals walked with the cell model's (the same values as
  // interaction() makes later, one walk fewer for a caller that will need P_I).
  bool fit(const WhitenedTrait& trait, const zandik::GenotypeCode* geno1, const zandik::GenotypeCode* geno2, int nfixdf,
           int sexonly, bool interaction_too = false);

  int nused() const { return fit_.nused; }
  int df() const { return df_; }
  double mse() const { return mse_; }
  double sse_full() const { return sse_full_; }
  const std::array<double, 9>& mean() const { return fit_.mean; }
  // Contrast i (0 AA .. 3 DD): its estimate and |estimate / sqrt(variance)|,
  // not a number when the variance is not positive (before the tail's rule).
  double estimate(int i) const { return estimate_[static_cast<std::size_t>(i)]; }
  double raw_t(int i) const { return raw_t_[static_cast<std::size_t>(i)]; }
  // The two-sided p-value of contrast i; t becomes its absolute t value as the
  // test reports it (0 when no probability can be formed).
  double contrast_pvalue(int i, double& t) const;
  // The additive fit and the interaction F test: SSE of the additive model, F
  // and P_I.
  void interaction(double& sse_reduced, double& f, double& pi);

 private:
  const WhitenedTrait* trait_ = nullptr;
  const zandik::GenotypeCode* geno1_ = nullptr;
  const zandik::GenotypeCode* geno2_ = nullptr;
  int sexonly_ = 0;
  block_fit::CellMeansFit fit_;
  int df_ = 0;
  double sse_full_ = 0.0;
  double mse_ = 0.0;
  double syy_ = 0.0;  // of the kept whitened values
  int nkept_ = 0;
  bool have_reduced_ = false;
  double sse_reduced_ = 0.0;
  std::array<double, 4> estimate_{};
  std::array<double, 4> raw_t_{};
};

// pval2 (5): P_I; p of AA, AD, DA, DD (two-sided). pairest (8): estimates of
// AA, AD, DA, DD; their absolute t values.
void TWO_SNP_TEST_SEX(const WhitenedTrait& trait, const zandik::GenotypeCode* geno1, const zandik::GenotypeCode* geno2, int nfixdf, int sexonly,
                      double* pval2, double* pairest);

}  // namespace zandik2

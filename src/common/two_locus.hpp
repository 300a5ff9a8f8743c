#pragma once
// Two-locus tests of one SNP pair on one trait: the interaction F test of the
// nine-cell model against the additive two-locus model, and the t tests of the
// epistasis contrasts AA, AD, DA and DD.
//
// geno1 holds the SNP with the smaller SNP number. pval2: 5 doubles out (P_I,
// p of AA, AD, DA, DD). testres: 4 doubles out (P_I, p of the contrast itest,
// its signed estimate, its absolute t value); exactly four entries are written,
// so a caller may pass its five-entry pval2. itest is 2 (AA) .. 5 (DD). An empty
// cell gives kNotTestable in every output entry.
//
// Every p-value is in [0, 1], by the same rules as the single-locus tests: an
// error df of 0 or less gives p = 1 and t = 0; residuals that are only
// rounding noise of the (corrected) cell means leave no error variance, and
// then P_I is 0 when the interaction sum of squares exceeds the rounding of
// the additive fit, a contrast whose differences exceed their rounding has
// t = +infinity and p = 0, and anything else p = 1 and t = 0. An F below 0
// by rounding gives P_I = 1. Sums that overflow, or underflow so that none of
// these judgements can be made (the range rule of zandik::kNoMeanSquare),
// give p = 1 and t = 0. The estimate is always the computed contrast.

#include <array>

#include "common/genotype_code.hpp"
#include "common/pair_cells.hpp"

namespace zandik {

void TWO_SNP_TEST(int nind, const double* pheno, const GenotypeCode* geno1, const GenotypeCode* geno2, int nfixdf,
                  int misscode, double* pval2);

void TWO_SNP_TEST_SEX(int nind, const double* pheno, const GenotypeCode* geno1, const GenotypeCode* geno2, int nfixdf,
                      int misscode, const int* sex, int sexcode, double* pval2);

void TWO_SNP_TEST1(int nind, const double* pheno, const GenotypeCode* geno1, const GenotypeCode* geno2, int nfixdf,
                   int misscode, int itest, double* testres);

void TWO_SNP_TEST_SEX1(int nind, const double* pheno, const GenotypeCode* geno1, const GenotypeCode* geno2, int nfixdf,
                       int misscode, const int* sex, int sexcode, int itest, double* testres);

// The detail record and effects of a kept pair for the contrasts wanted[j] (j =
// itest - 2), from one computation: out[j].testres is the testres of
// TWO_SNP_TEST1 (sex == nullptr) or TWO_SNP_TEST_SEX1 (sex given), and
// out[j].ageff2, agord2, agfrq2 those of TWO_EFFECT or TWO_EFFECT_SEX for that
// itest, bit for bit (agfrq2 keeps the caller's values for a pair with an empty
// cell). The entries not wanted are not written.
struct PairDetailEffects {
  double testres[4];
  double ageff2[9];
  int agord2[9];
  double agfrq2[9];
};
void two_snp_detail_effects(int nind, const double* pheno, const GenotypeCode* geno1, const GenotypeCode* geno2,
                            int nfixdf, int misscode, const int* sex, int sexcode, const bool* wanted,
                            PairDetailEffects* out);

// Contrasts only, for the pairwise scan: pval2[1..4] (p of AA, AD, DA, DD) equal
// those of TWO_SNP_TEST (sex == nullptr) or TWO_SNP_TEST_SEX (sex given, only
// individuals with sex(i) == sexcode) bit for bit, kNotTestable included. The
// additive fit and the interaction F test are skipped: pval2[0] is never
// written and keeps the caller's value.
void two_snp_scan_contrasts(int nind, const double* pheno, const GenotypeCode* geno1, const GenotypeCode* geno2,
                            int nfixdf, int misscode, const int* sex, int sexcode, double* pval2);

// two_snp_scan_contrasts up to its t values, for callers that need the tail of
// only some contrasts: false when a cell is empty (the p-values are then
// kNotTestable); else t[j] (AA, AD, DA, DD) with df and mse, and
// t_test_two_sided(t[j], df, mse) is pval2[j + 1] of two_snp_scan_contrasts bit
// for bit.
struct ContrastT {
  double t[4];
  int df;
  double mse;
};
bool two_snp_contrast_t(int nind, const double* pheno, const GenotypeCode* geno1, const GenotypeCode* geno2, int nfixdf,
                        int misscode, const int* sex, int sexcode, ContrastT& out);

// One fit of a pair on a trait: both passes over the individuals, the
// additive model's included. testable is false when a cell is empty (then only
// the cells are set). The contrasts' t values and the detail records and
// effects follow from it without another pass: two_snp_contrast_t_of gives what
// two_snp_contrast_t gives, and two_snp_detail_effects_of what
// two_snp_detail_effects gives, for the same pair, trait and individuals, bit
// for bit (the contrasts use only the cells' sums, which the additive model's
// sums beside them leave as they are).
struct TwoLocusFit {
  pair_cells::CellSums cells;
  std::array<double, 5> zty{};       // Z'y of the additive model
  std::array<double, 36> concoef{};  // 4 x 9, column by column
  std::array<double, 10> mean{};     // corrected cell means; slot kNoCell stays 0
  std::array<double, 10> fitted{};   // additive fitted value per cell
  int df = 0;
  bool testable = false;
  double sse_full = 0.0;       // about the corrected cell means
  double sse_add = 0.0;        // sse_full + interaction_ss
  double interaction_ss = 0.0;  // sum_k n_k (m_k - fitted_k)^2
  double sum_squares = 0.0;     // of the used trait values
  double mse = 0.0;
};
void two_snp_fit(int nind, const double* pheno, const GenotypeCode* geno1, const GenotypeCode* geno2, int nfixdf,
                 int misscode, const int* sex, int sexcode, TwoLocusFit& fit);
bool two_snp_contrast_t_of(const TwoLocusFit& fit, ContrastT& out);
void two_snp_detail_effects_of(const TwoLocusFit& fit, const bool* wanted, PairDetailEffects* out);

}  // namespace zandik

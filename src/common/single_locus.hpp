#pragma once
// Single-locus tests: a one-way analysis of a trait over the three genotype
// classes of one SNP, with the F test of the genotypic effect m and the t tests
// of the additive (a) and dominance (d) contrasts.
//
// Used individuals: trait value not misscode and not a number, genotype code
// 0, 1 or 2, and (the _SEX routines) sex[i] == sexcode.
//
// pval1: 3 doubles out (P_m, p of a, p of d). testres: 4 doubles out (P_m, p of
// the contrast itest, its signed estimate, its absolute t value); a caller may
// pass a longer vector, only the first four entries are written. itest is 2 (a)
// or 3 (d); 3 selects d and any other value a. nused: the number of used
// individuals, written on every call. An empty genotype class gives
// kNotTestable in every p-value output (and every testres entry).
//
// Every p-value is in [0, 1]. An error df of 0 or less gives p = 1 and t = 0.
// Residuals that are only rounding noise of the class means (SSE about the
// corrected means at most ((16 u)^2 + 2 (N u)^3) of the used values' sum of
// squares, never above kResidualNoise of it: zandik::error_mean_square) leave
// no error variance: then P_m is 0 when the between-class sum of squares
// exceeds its rounding and 1 otherwise, and a contrast whose differences
// exceed their rounding has t = +infinity and p = 0, any other t = 0 and
// p = 1. An F below 0 by rounding gives P_m = 1. Sums that overflow, or
// underflow so that none of these judgements can be made (the range rule of
// zandik::kNoMeanSquare), give p = 1 and t = 0. The estimate is always the
// computed contrast of the corrected class means.
//
// The four routines share one computation: a detail routine returns in pval1
// exactly the values of its scan routine, testres[0] == pval1[0] and
// testres[1] == pval1[itest - 1], bit for bit.

#include "common/genotype_code.hpp"

namespace zandik {

void ONE_SNP_TEST(int nind, const GenotypeCode* geno, const double* pheno, int nfixdf, int misscode, double* pval1);

void ONE_SNP_TEST_SEX(int nind, const double* pheno, const GenotypeCode* geno, int nfixdf, int misscode, const int* sex,
                      int sexcode, double* pval1);

void ONE_SNP_TEST1(int nind, const GenotypeCode* geno, const double* pheno, int nfixdf, int misscode, int itest,
                   double* testres, int& nused, double* pval1);

void ONE_SNP_TEST_SEX1(int nind, const double* pheno, const GenotypeCode* geno, int nfixdf, int misscode, const int* sex,
                       int sexcode, int itest, double* testres, int& nused, double* pval1);

// ONE_SNP_TEST1 (sex == nullptr) or ONE_SNP_TEST_SEX1 (sex given) and
// ONE_EFFECT or ONE_EFFECT_SEX for both contrasts from one computation, for the
// kept a and d rows of one SNP and trait: entry 0 is what itest 2 gives, entry 1
// what itest 3 gives, bit for bit; nused and pval1 those of either. The entry
// of agord that ONE_EFFECT leaves unwritten (the third of a testable a row)
// keeps its starting 1.
struct OneSnpDetailBoth {
  double testres[2][4] = {};
  double ageff[2][6] = {};
  int agord[2][3] = {{1, 1, 1}, {1, 1, 1}};
  int nused = 0;
  double pval1[3] = {};
};
void one_snp_detail_both(int nind, const GenotypeCode* geno, const double* pheno, int nfixdf, int misscode,
                         const int* sex, int sexcode, OneSnpDetailBoth& out);

// The single-locus scan's fast path: the computation of ONE_SNP_TEST (sex ==
// nullptr) or ONE_SNP_TEST_SEX (only individuals with sex[i] == sexcode)
// without the F test of m, which the scan never keeps. pval1[1] and pval1[2]
// are bit for bit those of the matching routine (kNotTestable when a class is
// empty); pval1[0] is never written, so it keeps the caller's value.
void one_snp_scan_contrasts(int nind, const GenotypeCode* geno, const double* pheno, int nfixdf, int misscode,
                            const int* sex, int sexcode, double* pval1);

}  // namespace zandik

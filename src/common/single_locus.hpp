#pragma once
// Single-locus tests: a one-way analysis of a trait over the three genotype
// classes of one SNP, with the F test of the genotypic effect m and the t tests
// of the additive (a) and dominance (d) contrasts.
//
// pval1: 3 doubles out (P_m, p of a, p of d). testres: 4 doubles out (P_m, p of
// the contrast itest, its signed estimate, its absolute t value); a caller may
// pass a longer vector, only the first four entries are written. itest is 2 (a)
// or 3 (d). An empty genotype class gives kNotTestable in every p-value output
// (and every testres entry).

namespace zandik {

void ONE_SNP_TEST(int nind, const int* geno, const double* pheno, int nfixdf, int misscode, double* pval1);

void ONE_SNP_TEST_SEX(int nind, const double* pheno, const int* geno, int nfixdf, int misscode, const int* sex,
                      int sexcode, double* pval1);

void ONE_SNP_TEST1(int nind, const int* geno, const double* pheno, int nfixdf, int misscode, int itest,
                   double* testres, int& nused, double* pval1);

void ONE_SNP_TEST_SEX1(int nind, const double* pheno, const int* geno, int nfixdf, int misscode, const int* sex,
                       int sexcode, int itest, double* testres, int& nused, double* pval1);

}  // namespace zandik

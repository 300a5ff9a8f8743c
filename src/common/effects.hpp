#pragma once
// Allele and genotype effects of kept results, ranked largest first.

#include "common/genotype_code.hpp"

namespace zandik {

// ageff: 3 x 2, column by column (column 1 effects, column 2 frequencies);
// agord: 3 ranks (rows of ageff). itest 2: rows 1, 2 are alleles 1, 2;
// itest 3: rows 1 .. 3 are genotypes "11", "12", "22" (3 selects genotypes,
// any other value alleles). Used individuals as in the single-locus tests.
// With an empty genotype class the effects are 0 and agord is 1, 1, 1; the
// frequencies are still written, as 0 when no individual is used at all. A
// testable call with alleles writes agord[0], agord[1] only.
void ONE_EFFECT(int nind, const GenotypeCode* geno, const double* pheno, int itest, int misscode, double* ageff, int* agord);

void ONE_EFFECT_SEX(int nind, const GenotypeCode* geno, const double* pheno, int misscode, const int* sex, int sexcode,
                    int itest, double* ageff, int* agord);

// ageff2, agfrq2: 9 doubles; agord2: 9 ranks. itest 2 .. 5 (AA, AD, DA, DD)
// with R = 4, 6, 6, 9 values in label order.
void TWO_EFFECT(int nind, const double* pheno, const GenotypeCode* geno1, const GenotypeCode* geno2, int misscode, int itest,
                double* ageff2, int* agord2, double* agfrq2);

void TWO_EFFECT_SEX(int nind, const double* pheno, const GenotypeCode* geno1, const GenotypeCode* geno2, int misscode, const int* sex,
                    int sexcode, int itest, double* ageff2, int* agord2, double* agfrq2);

}  // namespace zandik

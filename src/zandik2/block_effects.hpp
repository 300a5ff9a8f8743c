#pragma once
// zandik2's allele and genotype effects of a kept result, ranked largest
// first, on the block-whitened construction of its tests (full class or cell
// design only): the effect formulas applied to the generalized-least-squares
// class (cell) means, weighted with the frequencies counted from the
// unwhitened codes of the kept records. Other routines than the genotype test
// library's of the same names.
//
// Arguments as in block_tests.hpp: the WhitenedTrait stands for nind, pheno,
// misscode, sex, sexcode, nblock, blocksize, maxblock and lmat; the others
// keep their order.
#include "zandik2/whitening.hpp"

namespace zandik2 {

// ageff: 3 x 2, column by column (column 1 effects, column 2 frequencies);
// agord: 3 ranks (rows of ageff, largest effect first, equal effects by lower
// row). itest 2: rows 1, 2 are alleles 1, 2, and agord(3), ageff(3, 1) and
// ageff(3, 2) are left at what the routine sets (agord(3) as passed, the
// others 0); itest 3: rows 1 .. 3 are genotypes 11, 12, 22. As in the library,
// 3 selects genotypes and any other itest alleles.
// An empty class: effects 0 and agord 1, 1, 1; the frequencies are written
// all the same (0 for every class when nothing is counted, so the allele
// frequencies 0 and 1).
void ONE_EFFECT_SEX(const WhitenedTrait& trait, const int* geno, int sexonly, int itest, double* ageff, int* agord);

// ageff2, agfrq2: 9 doubles; agord2: 9 ranks. itest 2 .. 5 (AA, AD, DA, DD)
// with R = 4, 6, 6, 9 values in the order of MYGE: ageff2(1 .. R) the effects
// and 0 past R, agfrq2 the nine frequencies of MYGE's row (0 past R),
// agord2(1 .. R) the ranks, agord2 past R as passed. An empty cell (or an
// itest outside 2 .. 5): ageff2 all 0, agord2 all 1, agfrq2 as passed.
void TWO_EFFECT_SEX(const WhitenedTrait& trait, const int* geno1, const int* geno2, int sexonly, int itest,
                    double* ageff2, int* agord2, double* agfrq2);

}  // namespace zandik2

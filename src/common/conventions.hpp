#pragma once
// Conventions of the genotype test library.
//
// Every routine keeps the argument list and order of its design; arrays are
// plain contiguous storage owned by the caller:
//  - vectors are 0-based in storage, but every value that names a position
//    (a test index itest, a SNP number, a data-file index, a row returned by
//    MYSORT, a rank returned by MYORDER) keeps its 1-based meaning;
//  - matrices are stored column by column: entry (r, c), both 1-based, of a
//    matrix with leading dimension ld lives at [(r - 1) + (c - 1) * ld];
//  - a routine writes only its outputs and keeps no state between calls; none
//    reads or writes a file or prints anything.
//
// Genotype codes are 0, 1, 2 for "11", "12", "22"; any other code is missing.
// A trait value equal to misscode (as a double, compared exactly) or not a
// number is missing.
#include <cstdint>

namespace zandik {

static_assert(sizeof(int) == 4, "the routines use 32-bit int for their integer arguments");

// Written to every p-value output of a test with an empty genotype class or cell.
inline constexpr double kNotTestable = 0.999;

}  // namespace zandik

#pragma once
// The genotype code as the genotype matrix stores it and every test and effect
// routine reads it: one byte per genotype.
//
// A data file may hold any 32-bit code; the routines only ask whether a code is
// 0, 1 or 2 (the genotypes "11", "12", "22"; anything else is missing) and, in
// the reduced design of the block-whitened tests, whether it is at most 2 as a
// signed number. So a code is stored as itself when it is 0, 1 or 2, as 3 when
// it is above 2 and as -1 when it is below 0: every such question gets the
// answer the code read would give, and no report prints a code.
#include <cstdint>

namespace zandik {

using GenotypeCode = std::int8_t;

inline constexpr GenotypeCode kStoredAbove = 3;   // every code above 2
inline constexpr GenotypeCode kStoredBelow = -1;  // every code below 0

// The stored form of a code as read.
constexpr GenotypeCode stored_code(std::int32_t code) {
  return code > 2 ? kStoredAbove : (code < 0 ? kStoredBelow : static_cast<GenotypeCode>(code));
}

// Class of a stored code: 0, 1 or 2, or -1 for a missing code.
constexpr int genotype_class(GenotypeCode code) {
  return code >= 0 && code <= 2 ? code : -1;
}

}  // namespace zandik

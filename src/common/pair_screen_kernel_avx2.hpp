#pragma once
// The screen's kernels for x86-64 machines with AVX2 but no AVX-512 (see
// pair_screen_kernel.cpp for what they compute). They are compiled for AVX2
// function by function, so the file builds for the baseline; call them only
// where best_screen_path() gives ScreenPath::kAvx2. No vector crosses into
// them, only references, pointers and integers.
#include <cstdint>

#include "common/genotype_planes.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZANDIK_SCREEN_AVX2 1
#endif

namespace zandik {

struct ScreenRow;

#ifdef ZANDIK_SCREEN_AVX2
// Whether the run uses them: its instruction level is AVX2 or above.
bool avx2_screen_supported();

// counts6[2 a + b] = the number of set bits of row.pu[a] & plane(s2, b).
void counts_avx2(const GenotypePlanes& planes, const ScreenRow& row, int s2, int* counts6);
// sums6[2 a + b] = the sum of row.y[a] over the set bits of plane(s2, b).
void sums_avx2(const GenotypePlanes& planes, const ScreenRow& row, int s2, std::int64_t* sums6);
// The same as masked_values, class_bytes and class_fields.
void values_avx2(const std::uint64_t* const* masks, const std::int16_t* q, int nwords, std::int16_t* const* y);
void classes_avx2(const std::uint64_t* const* masks, int nwords, std::uint8_t* cls);
void fields_avx2(const std::uint8_t* cls, const std::int16_t* q, const double* z2, int nwords, std::uint64_t* one_hot,
                 std::uint64_t* q_hot, double* z2_classed);
#endif

}  // namespace zandik

// Counts and single-precision cell sums of one SNP against a run of SNPs.
//
// Both kernels compute the same numbers: each cell sum is kept in 16 float
// lanes, lane l adding the value of individual 16 b + l of every block b whose
// mask bit is set, in block order; every 16 blocks (256 individuals) the lanes
// go into 16 double lanes and start again from 0; at the end the 16 double
// lanes are added in lane order. A lane whose bit is clear keeps its value,
// which is what the portable kernel's "add only when set" does too.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/pair_screen.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZANDIK_SCREEN_AVX512 1
#include <immintrin.h>
#endif

namespace zandik {
namespace {

constexpr int kLanes = 16;
constexpr int kChunkBlocks = 16;

// 16 mask bits of block b of a plane.
inline unsigned block_bits(const std::uint64_t* plane, int b) {
  return static_cast<unsigned>(plane[b / 4] >> (16 * (b % 4))) & 0xFFFFu;
}

// The portable kernels are built for the baseline and again for machines with
// AVX2 and popcount (the clones compute the same numbers).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZANDIK_PORTABLE_CLONES __attribute__((target_clones("arch=x86-64-v3", "popcnt", "default")))
#else
#define ZANDIK_PORTABLE_CLONES
#endif

ZANDIK_PORTABLE_CLONES void counts_portable(const GenotypePlanes& planes, const ScreenRow& row, int s2, int* counts9) {
  const int nwords = planes.nwords();
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      const std::uint64_t* p1 = row.pu[a].data();
      const std::uint64_t* p2 = planes.plane(s2, b);
      int n = 0;
      for (int w = 0; w < nwords; ++w) n += std::popcount(p1[w] & p2[w]);
      counts9[3 * a + b] = n;
    }
}

// Eight float lanes and their 32-bit masks, in the compiler's vector
// extension so that each clone uses the vectors it has; the 16 lanes of a
// block are two of them.
using Floats8 = float __attribute__((vector_size(32)));
using Ints8 = std::int32_t __attribute__((vector_size(32)));

ZANDIK_PORTABLE_CLONES void sums_portable(const GenotypePlanes& planes, const ScreenRow& row, int s2, double* sums4) {
  const int nblocks = planes.nwords() * 4;
  const Ints8 lane_bit = {1 << 0, 1 << 1, 1 << 2, 1 << 3, 1 << 4, 1 << 5, 1 << 6, 1 << 7};
  double wide[4][kLanes] = {};
  for (int c0 = 0; c0 < nblocks; c0 += kChunkBlocks) {
    Floats8 acc[4][2] = {};
    for (int blk = c0; blk < c0 + kChunkBlocks; ++blk) {
      Ints8 y[2][2];  // the bits of the values: class a, lanes 8 h .. 8 h + 7
      for (int a = 0; a < 2; ++a)
        for (int h = 0; h < 2; ++h)
          __builtin_memcpy(&y[a][h], row.y[a].data() + static_cast<std::size_t>(blk) * kLanes + 8 * h, sizeof y[a][h]);
      for (int b = 0; b < 2; ++b) {
        const auto bits = static_cast<std::int32_t>(block_bits(planes.plane(s2, b), blk));
        // A clear bit masks the value to +0, which leaves the lane as it is (a
        // lane starts at +0 and never becomes -0), as a masked add does.
        for (int h = 0; h < 2; ++h) {
          const Ints8 set = (lane_bit & (bits >> (8 * h))) != 0;
          for (int a = 0; a < 2; ++a) acc[2 * a + b][h] += reinterpret_cast<Floats8>(y[a][h] & set);
        }
      }
    }
    for (int c = 0; c < 4; ++c)
      for (int l = 0; l < kLanes; ++l) wide[c][l] += static_cast<double>(acc[c][l / 8][l % 8]);
  }
  for (int c = 0; c < 4; ++c) {
    double s = 0.0;
    for (int l = 0; l < kLanes; ++l) s += wide[c][l];
    sums4[c] = s;
  }
}

#ifdef ZANDIK_SCREEN_AVX512
#define ZANDIK_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vpopcntdq,popcnt")))

ZANDIK_AVX512_TARGET void counts_avx512(const GenotypePlanes& planes, const ScreenRow& row, int s2, int* counts9) {
  const int nwords = planes.nwords();
  for (int b = 0; b < 3; ++b) {
    const std::uint64_t* p2 = planes.plane(s2, b);
    __m512i n0 = _mm512_setzero_si512(), n1 = n0, n2 = n0;
    for (int w = 0; w < nwords; w += 8) {
      const __m512i v2 = _mm512_loadu_si512(p2 + w);
      n0 = _mm512_add_epi64(n0, _mm512_popcnt_epi64(_mm512_and_si512(_mm512_loadu_si512(row.pu[0].data() + w), v2)));
      n1 = _mm512_add_epi64(n1, _mm512_popcnt_epi64(_mm512_and_si512(_mm512_loadu_si512(row.pu[1].data() + w), v2)));
      n2 = _mm512_add_epi64(n2, _mm512_popcnt_epi64(_mm512_and_si512(_mm512_loadu_si512(row.pu[2].data() + w), v2)));
    }
    alignas(64) std::int64_t part[3][8];
    _mm512_store_si512(part[0], n0);
    _mm512_store_si512(part[1], n1);
    _mm512_store_si512(part[2], n2);
    for (int a = 0; a < 3; ++a) {
      std::int64_t n = 0;
      for (const std::int64_t v : part[a]) n += v;
      counts9[3 * a + b] = static_cast<int>(n);
    }
  }
}

// Four second SNPs at a time: 16 float accumulators (4 SNPs x 4 cells).
ZANDIK_AVX512_TARGET void sums_avx512(const GenotypePlanes& planes, const ScreenRow& row, const int* s2, int count,
                                      double* sums4) {
  const int nblocks = planes.nwords() * 4;
  const float* y0 = row.y[0].data();
  const float* y1 = row.y[1].data();
  const std::uint16_t* masks[4][2];
  for (int q = 0; q < 4; ++q)
    for (int b = 0; b < 2; ++b)
      masks[q][b] = reinterpret_cast<const std::uint16_t*>(planes.plane(s2[q < count ? q : 0], b));
  alignas(64) double wide[16][kLanes] = {};
  for (int c0 = 0; c0 < nblocks; c0 += kChunkBlocks) {
    __m512 acc[16];
    for (auto& v : acc) v = _mm512_setzero_ps();
    for (int blk = c0; blk < c0 + kChunkBlocks; ++blk) {
      const __m512 v0 = _mm512_loadu_ps(y0 + static_cast<std::size_t>(blk) * kLanes);
      const __m512 v1 = _mm512_loadu_ps(y1 + static_cast<std::size_t>(blk) * kLanes);
      for (int q = 0; q < 4; ++q) {
        std::uint16_t m0, m1;
        __builtin_memcpy(&m0, masks[q][0] + blk, sizeof m0);
        __builtin_memcpy(&m1, masks[q][1] + blk, sizeof m1);
        acc[4 * q + 0] = _mm512_mask_add_ps(acc[4 * q + 0], m0, acc[4 * q + 0], v0);
        acc[4 * q + 1] = _mm512_mask_add_ps(acc[4 * q + 1], m1, acc[4 * q + 1], v0);
        acc[4 * q + 2] = _mm512_mask_add_ps(acc[4 * q + 2], m0, acc[4 * q + 2], v1);
        acc[4 * q + 3] = _mm512_mask_add_ps(acc[4 * q + 3], m1, acc[4 * q + 3], v1);
      }
    }
    for (int c = 0; c < 16; ++c) {
      alignas(64) float part[kLanes];
      _mm512_store_ps(part, acc[c]);
      for (int l = 0; l < kLanes; ++l) wide[c][l] += static_cast<double>(part[l]);
    }
  }
  for (int q = 0; q < count; ++q)
    for (int c = 0; c < 4; ++c) {
      double s = 0.0;
      for (int l = 0; l < kLanes; ++l) s += wide[4 * q + c][l];
      sums4[4 * q + c] = s;
    }
}
#endif

}  // namespace

ScreenPath best_screen_path() {
#ifdef ZANDIK_SCREEN_AVX512
  static const bool fast = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                           __builtin_cpu_supports("avx512vpopcntdq") && __builtin_cpu_supports("popcnt");
  if (fast) return ScreenPath::kAvx512;
#endif
  return ScreenPath::kPortable;
}

void row_kernel(ScreenPath path, const GenotypePlanes& planes, const ScreenRow& row, int first, int last,
                int* counts, double* sums4) {
#ifdef ZANDIK_SCREEN_AVX512
  if (path == ScreenPath::kAvx512) {
    for (int s2 = first; s2 < last; ++s2) counts_avx512(planes, row, s2, counts + 9 * (s2 - first));
    for (int s2 = first; s2 < last; s2 += 4) {
      const int ids[4] = {s2, s2 + 1, s2 + 2, s2 + 3};
      sums_avx512(planes, row, ids, last - s2 < 4 ? last - s2 : 4, sums4 + 4 * (s2 - first));
    }
    return;
  }
#endif
  (void)path;
  for (int s2 = first; s2 < last; ++s2) {
    counts_portable(planes, row, s2, counts + 9 * (s2 - first));
    sums_portable(planes, row, s2, sums4 + 4 * (s2 - first));
  }
}

}  // namespace zandik

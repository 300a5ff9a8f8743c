// Counts and cell sums of one SNP against a run of SNPs.
//
// Every kernel (these and the AVX2 ones of pair_screen_kernel_avx2.cpp)
// computes the same integers: for a in {0, 1, 2} and b in {0, 1},
// the count of the used individuals with class a at the first SNP and b at the
// second (by
// popcount of the bit planes), and the sum of their quantized trait values
// (16-bit integers summed exactly in 32-bit lanes, which a chunk of at most
// 2^15 individuals cannot overflow, then in 64 bits). Integer sums are exact in
// any order, so the kernels agree whatever instructions they use.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/instruction_level.hpp"
#include "common/pair_screen.hpp"
#include "common/pair_screen_kernel_avx2.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZANDIK_SCREEN_AVX512 1
#include <immintrin.h>
#endif

namespace zandik {
namespace {

constexpr int kChunkWords = 512;  // 32,768 individuals: |sum| < 2^31 in every 32-bit lane

// The portable kernels are built for the baseline, for machines with the
// popcount instruction and for the avx2 level (the builds compute the same
// numbers); plain_build picks one by the instruction level.
#ifdef ZANDIK_X86_LEVELS
#define ZANDIK_AT_POPCOUNT __attribute__((target("popcnt"), flatten))
#else
#define ZANDIK_AT_POPCOUNT __attribute__((flatten))
#endif
#define ZANDIK_PLAIN_BUILDS(body, params, args)                \
  ZANDIK_AT_AVX2 void body##_avx2 params { body args; }         \
  ZANDIK_AT_POPCOUNT void body##_popcount params { body args; } \
  ZANDIK_AT_BASELINE void body##_baseline params { body args; }
#define ZANDIK_PLAIN_BUILD(body) plain_build(body##_avx2, body##_popcount, body##_baseline)

template <class Fn>
Fn plain_build(Fn at_avx2, Fn popcount, Fn baseline) {
  if (instruction_level() >= InstructionLevel::kAvx2) return at_avx2;
  return popcount_instruction() ? popcount : baseline;
}

// 0/1 words of the 8 bits of a byte.
struct BitWords {
  std::int16_t w[256][8];
  constexpr BitWords() : w{} {
    for (int v = 0; v < 256; ++v)
      for (int l = 0; l < 8; ++l) w[v][l] = static_cast<std::int16_t>(v >> l & 1);
  }
};
constexpr BitWords kBitWords;

void pair_portable(const GenotypePlanes& planes, const ScreenRow& row, int s2, int* counts6,
                                          std::int64_t* sums6) {
  const int nwords = planes.nwords();
  for (int b = 0; b < 2; ++b) {
    const std::uint64_t* p2 = planes.plane(s2, b);
    for (int a = 0; a < 3; ++a) {
      int n = 0;
      for (int w = 0; w < nwords; ++w) n += std::popcount(row.pu[a][static_cast<std::size_t>(w)] & p2[w]);
      counts6[2 * a + b] = n;
    }
    std::int64_t sum[3] = {};
    for (int w = 0; w < nwords; ++w) {
      std::int16_t e[64];  // the word's bits as 0/1 values
      for (int k = 0; k < 8; ++k) __builtin_memcpy(e + 8 * k, kBitWords.w[p2[w] >> (8 * k) & 0xFFu], sizeof(std::int16_t) * 8);
      for (int a = 0; a < 3; ++a) {
        const std::int16_t* y = row.y[a].data() + 64 * static_cast<std::size_t>(w);
        std::int32_t part = 0;  // 64 products of at most 2^15
        for (int l = 0; l < 64; ++l) part += static_cast<std::int32_t>(y[l]) * e[l];
        sum[a] += part;
      }
    }
    for (int a = 0; a < 3; ++a) sums6[2 * a + b] = sum[a];
  }
}

void values_portable(const std::uint64_t* const* masks, const std::int16_t* q, int nwords,
                                            std::int16_t* const* y) {
  for (int a = 0; a < 3; ++a)
    for (int w = 0; w < nwords; ++w) {
      const std::uint64_t bits = masks[a][w];
      for (int l = 0; l < 64; ++l) {
        const auto i = 64 * static_cast<std::size_t>(w) + static_cast<std::size_t>(l);
        y[a][i] = static_cast<std::int16_t>(q[i] & -static_cast<std::int16_t>(bits >> l & 1u));
      }
    }
}

void classes_portable(const std::uint64_t* const* masks, int nwords, std::uint8_t* cls) {
  for (int w = 0; w < nwords; ++w)
    for (int l = 0; l < 64; ++l) {
      const auto c0 = static_cast<unsigned>(masks[0][w] >> l & 1u), c1 = static_cast<unsigned>(masks[1][w] >> l & 1u),
                 c2 = static_cast<unsigned>(masks[2][w] >> l & 1u);
      cls[64 * static_cast<std::size_t>(w) + static_cast<std::size_t>(l)] = static_cast<std::uint8_t>(3u - 3u * c0 - 2u * c1 - c2);
    }
}

void fields_portable(const std::uint8_t* cls, const std::int16_t* q, const double* z2, int nwords,
                                            std::uint64_t* one_hot, std::uint64_t* q_hot, double* z2_classed) {
  for (std::size_t i = 0; i < 64 * static_cast<std::size_t>(nwords); ++i) {
    const std::uint64_t a = cls[i];
    const std::uint64_t shift = 21 * (a & 3u);  // a = 3 (no class): any shift, the value is dropped
    const bool has = a < 3;
    one_hot[i] = has ? std::uint64_t{1} << shift : 0;
    q_hot[i] = has ? static_cast<std::uint64_t>(q[i] + 32768) << shift : 0;
    z2_classed[i] = has ? z2[i] : 0.0;
  }
}

ZANDIK_PLAIN_BUILDS(pair_portable,
                    (const GenotypePlanes& planes, const ScreenRow& row, int s2, int* counts6, std::int64_t* sums6),
                    (planes, row, s2, counts6, sums6))
ZANDIK_PLAIN_BUILDS(values_portable,
                    (const std::uint64_t* const* masks, const std::int16_t* q, int nwords, std::int16_t* const* y),
                    (masks, q, nwords, y))
ZANDIK_PLAIN_BUILDS(classes_portable, (const std::uint64_t* const* masks, int nwords, std::uint8_t* cls),
                    (masks, nwords, cls))
ZANDIK_PLAIN_BUILDS(fields_portable,
                    (const std::uint8_t* cls, const std::int16_t* q, const double* z2, int nwords,
                     std::uint64_t* one_hot, std::uint64_t* q_hot, double* z2_classed),
                    (cls, q, z2, nwords, one_hot, q_hot, z2_classed))

#ifdef ZANDIK_SCREEN_AVX512
#define ZANDIK_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vnni,avx512vpopcntdq,popcnt")))

// GCC's extractions of a 256-bit half, widening loads and shifts start from an
// undefined vector and warn of it, wrongly: every lane is written.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Lane sums by halving; the 32-bit lanes of a chunk sum below 2^31 (see
// kChunkWords).
ZANDIK_AVX512_TARGET std::int64_t lane_sum64(__m512i v) {
  const __m256i h = _mm256_add_epi64(_mm512_castsi512_si256(v), _mm512_extracti64x4_epi64(v, 1));
  const __m128i x = _mm_add_epi64(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
  return _mm_cvtsi128_si64(_mm_add_epi64(x, _mm_unpackhi_epi64(x, x)));
}
ZANDIK_AVX512_TARGET std::int64_t lane_sum32(__m512i v) {
  const __m256i h = _mm256_add_epi32(_mm512_castsi512_si256(v), _mm512_extracti64x4_epi64(v, 1));
  __m128i x = _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
  x = _mm_add_epi32(x, _mm_unpackhi_epi64(x, x));
  x = _mm_add_epi32(x, _mm_shuffle_epi32(x, 0x55));
  return _mm_cvtsi128_si32(x);
}

ZANDIK_AVX512_TARGET void counts_avx512(const GenotypePlanes& planes, const ScreenRow& row, int s2, int* counts6) {
  const int nwords = planes.nwords();
  __m512i n[6];
  for (auto& v : n) v = _mm512_setzero_si512();
  for (int w = 0; w < nwords; w += 8) {
    const __m512i v0 = _mm512_loadu_si512(planes.plane(s2, 0) + w);
    const __m512i v1 = _mm512_loadu_si512(planes.plane(s2, 1) + w);
    for (int a = 0; a < 3; ++a) {
      const __m512i r = _mm512_loadu_si512(row.pu[a].data() + w);
      n[2 * a] = _mm512_add_epi64(n[2 * a], _mm512_popcnt_epi64(_mm512_and_si512(r, v0)));
      n[2 * a + 1] = _mm512_add_epi64(n[2 * a + 1], _mm512_popcnt_epi64(_mm512_and_si512(r, v1)));
    }
  }
  for (int c = 0; c < 6; ++c) counts6[c] = static_cast<int>(lane_sum64(n[c]));
}

// acc += the pairwise products of a and b, in place (GCC's own intrinsic copies
// the accumulator in and out of another register every step).
ZANDIK_AVX512_TARGET inline void dot_add(__m512i& acc, __m512i a, __m512i b) {
  __asm__("vpdpwssd %2, %1, %0" : "+v"(acc) : "v"(a), "v"(b));
}

// The six cells (a, b) of 32 individuals: the mask bits of a class at the
// second SNP become 0/1 words, and one dot-product instruction adds 32 products
// in pairs to 16 lanes.
struct Acc6 {
  __m512i c[6];  // cell (a, b) at 2 a + b
};

ZANDIK_AVX512_TARGET inline void step_six(Acc6& acc, const std::int16_t* const* y, std::size_t at, std::uint32_t m0,
                                          std::uint32_t m1) {
  const __m512i ones = _mm512_set1_epi16(1);
  const __m512i e0 = _mm512_maskz_mov_epi16(m0, ones);
  const __m512i e1 = _mm512_maskz_mov_epi16(m1, ones);
  for (int a = 0; a < 3; ++a) {
    const __m512i v = _mm512_loadu_si512(y[a] + at);
    dot_add(acc.c[2 * a], v, e0);
    dot_add(acc.c[2 * a + 1], v, e1);
  }
}

// One second SNP, 64 individuals a step in two halves of 32 with their own
// accumulators, so that the dot products do not wait on each other.
ZANDIK_AVX512_TARGET void sums_avx512(const GenotypePlanes& planes, const ScreenRow& row, int s2, std::int64_t* sums6) {
  const int nwords = planes.nwords();
  const std::int16_t* y[3] = {row.y[0].data(), row.y[1].data(), row.y[2].data()};
  const auto* m0 = reinterpret_cast<const std::uint32_t*>(planes.plane(s2, 0));
  const auto* m1 = reinterpret_cast<const std::uint32_t*>(planes.plane(s2, 1));
  std::int64_t total[6] = {};
  for (int w0 = 0; w0 < nwords; w0 += kChunkWords) {
    const int end = 2 * (nwords - w0 < kChunkWords ? nwords : w0 + kChunkWords);  // in 32-bit mask words
    Acc6 lo, hi;
    for (int c = 0; c < 6; ++c) lo.c[c] = hi.c[c] = _mm512_setzero_si512();
    for (int j = 2 * w0; j < end; j += 2) {
      const std::size_t at = 32 * static_cast<std::size_t>(j);
      step_six(lo, y, at, m0[j], m1[j]);
      step_six(hi, y, at + 32, m0[j + 1], m1[j + 1]);
    }
    for (int c = 0; c < 6; ++c) total[c] += lane_sum32(_mm512_add_epi32(lo.c[c], hi.c[c]));
  }
  for (int c = 0; c < 6; ++c) sums6[c] = total[c];
}

ZANDIK_AVX512_TARGET void values_avx512(const std::uint64_t* const* masks, const std::int16_t* q, int nwords,
                                        std::int16_t* const* y) {
  for (int a = 0; a < 3; ++a) {
    const auto* m = reinterpret_cast<const std::uint32_t*>(masks[a]);
    for (int j = 0; j < 2 * nwords; ++j) {
      const std::size_t at = 32 * static_cast<std::size_t>(j);
      _mm512_storeu_si512(y[a] + at, _mm512_maskz_mov_epi16(m[j], _mm512_loadu_si512(q + at)));
    }
  }
}

// Eight individuals a step: a class below 3 sets the lane, whose words are
// shifted by 21 a.
ZANDIK_AVX512_TARGET void fields_avx512(const std::uint8_t* cls, const std::int16_t* q, const double* z2, int nwords,
                                        std::uint64_t* one_hot, std::uint64_t* q_hot, double* z2_classed) {
  const __m512i three = _mm512_set1_epi64(3), one = _mm512_set1_epi64(1);
  const __m512i offset = _mm512_set1_epi64(32768);
  for (std::size_t i = 0; i < 64 * static_cast<std::size_t>(nwords); i += 8) {
    const __m512i a = _mm512_cvtepu8_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cls + i)));
    const __mmask8 has = _mm512_cmplt_epu64_mask(a, three);
    const __m512i shift = _mm512_add_epi64(_mm512_add_epi64(_mm512_slli_epi64(a, 4), _mm512_slli_epi64(a, 2)), a);  // 21 a
    const __m512i qv = _mm512_add_epi64(_mm512_cvtepi16_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i))), offset);
    _mm512_storeu_si512(one_hot + i, _mm512_maskz_sllv_epi64(has, one, shift));
    _mm512_storeu_si512(q_hot + i, _mm512_maskz_sllv_epi64(has, qv, shift));
    _mm512_storeu_pd(z2_classed + i, _mm512_maskz_loadu_pd(has, z2 + i));
  }
}

ZANDIK_AVX512_TARGET void classes_avx512(const std::uint64_t* const* masks, int nwords, std::uint8_t* cls) {
  for (int w = 0; w < nwords; ++w) {
    __m512i v = _mm512_set1_epi8(3);
    v = _mm512_mask_blend_epi8(masks[2][w], v, _mm512_set1_epi8(2));
    v = _mm512_mask_blend_epi8(masks[1][w], v, _mm512_set1_epi8(1));
    v = _mm512_mask_blend_epi8(masks[0][w], v, _mm512_setzero_si512());
    _mm512_storeu_si512(cls + 64 * static_cast<std::size_t>(w), v);
  }
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace

ScreenPath best_screen_path() {
#ifdef ZANDIK_SCREEN_AVX512
  if (avx512_screen_instructions()) return ScreenPath::kAvx512;
#endif
#ifdef ZANDIK_SCREEN_AVX2
  if (avx2_screen_supported()) return ScreenPath::kAvx2;
#endif
  return ScreenPath::kPortable;
}

void masked_values(ScreenPath path, const std::uint64_t* const* masks, const std::int16_t* q, int nwords,
                   std::int16_t* const* y) {
#ifdef ZANDIK_SCREEN_AVX512
  if (path == ScreenPath::kAvx512) return values_avx512(masks, q, nwords, y);
#endif
#ifdef ZANDIK_SCREEN_AVX2
  if (path == ScreenPath::kAvx2) return values_avx2(masks, q, nwords, y);
#endif
  (void)path;
  ZANDIK_PLAIN_BUILD(values_portable)(masks, q, nwords, y);
}

void class_bytes(ScreenPath path, const std::uint64_t* const* masks, int nwords, std::uint8_t* cls) {
#ifdef ZANDIK_SCREEN_AVX512
  if (path == ScreenPath::kAvx512) return classes_avx512(masks, nwords, cls);
#endif
#ifdef ZANDIK_SCREEN_AVX2
  if (path == ScreenPath::kAvx2) return classes_avx2(masks, nwords, cls);
#endif
  (void)path;
  ZANDIK_PLAIN_BUILD(classes_portable)(masks, nwords, cls);
}

void class_fields(ScreenPath path, const std::uint8_t* cls, const std::int16_t* q, const double* z2, int nwords,
                  std::uint64_t* one_hot, std::uint64_t* q_hot, double* z2_classed) {
#ifdef ZANDIK_SCREEN_AVX512
  if (path == ScreenPath::kAvx512) return fields_avx512(cls, q, z2, nwords, one_hot, q_hot, z2_classed);
#endif
#ifdef ZANDIK_SCREEN_AVX2
  if (path == ScreenPath::kAvx2) return fields_avx2(cls, q, z2, nwords, one_hot, q_hot, z2_classed);
#endif
  (void)path;
  ZANDIK_PLAIN_BUILD(fields_portable)(cls, q, z2, nwords, one_hot, q_hot, z2_classed);
}

void row_kernel(ScreenPath path, const GenotypePlanes& planes, const ScreenRow& row, int first, int last,
                int* counts6, std::int64_t* sums6) {
#ifdef ZANDIK_SCREEN_AVX512
  if (path == ScreenPath::kAvx512) {
    for (int s2 = first; s2 < last; ++s2) {
      counts_avx512(planes, row, s2, counts6 + 6 * (s2 - first));
      sums_avx512(planes, row, s2, sums6 + 6 * (s2 - first));
    }
    return;
  }
#endif
#ifdef ZANDIK_SCREEN_AVX2
  if (path == ScreenPath::kAvx2) {
    for (int s2 = first; s2 < last; ++s2) {
      counts_avx2(planes, row, s2, counts6 + 6 * (s2 - first));
      sums_avx2(planes, row, s2, sums6 + 6 * (s2 - first));
    }
    return;
  }
#endif
  (void)path;
  const auto pair = ZANDIK_PLAIN_BUILD(pair_portable);
  for (int s2 = first; s2 < last; ++s2) pair(planes, row, s2, counts6 + 6 * (s2 - first), sums6 + 6 * (s2 - first));
}

}  // namespace zandik

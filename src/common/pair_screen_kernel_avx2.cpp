// The screen's kernels with AVX2 instructions, for machines without AVX-512.
//
// They compute the same integers as the portable kernels: the cell counts by
// popcount of the bit planes, the cell sums of the 16-bit quantized values in
// 32-bit lanes, which a chunk of at most 2^15 individuals cannot overflow (the
// sum of the magnitudes of its products is at most 2^15 2^15 = 2^30), then in
// 64 bits. Every function carries its own target attribute, so the rest of the
// program is built for the baseline; vectors stay inside these functions.
#include "common/pair_screen_kernel_avx2.hpp"

#ifdef ZANDIK_SCREEN_AVX2
#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "common/instruction_level.hpp"
#include "common/pair_screen.hpp"

#define ZANDIK_AVX2_TARGET __attribute__((target("avx2")))

namespace zandik {
namespace {

constexpr int kChunkWords = 512;  // 32,768 individuals: |sum| < 2^31 in 32 bits

// Bits 16 g .. 16 g + 15 of a plane as 16 words of 0 (bit clear) or -1 (bit
// set), bit 16 g + l in word l: the bits broadcast to every word, each word
// keeps its own bit.
ZANDIK_AVX2_TARGET inline __m256i bit_words(const std::uint64_t* plane, std::size_t g, __m256i own_bit) {
  std::uint16_t bits;
  std::memcpy(&bits, reinterpret_cast<const unsigned char*>(plane) + 2 * g, sizeof bits);
  const __m256i b = _mm256_set1_epi16(static_cast<short>(bits));
  return _mm256_cmpeq_epi16(_mm256_and_si256(b, own_bit), own_bit);
}

ZANDIK_AVX2_TARGET inline __m256i own_bits16() {
  return _mm256_setr_epi16(0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000,
                           0x4000, static_cast<short>(0x8000));
}

// Sum of the eight 32-bit lanes, one by one: every partial sum is bounded by
// the sum of the magnitudes of the products (see kChunkWords).
ZANDIK_AVX2_TARGET inline std::int32_t lane_sum32(__m256i v) {
  alignas(32) std::int32_t lane[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lane), v);
  std::int32_t sum = 0;
  for (const std::int32_t x : lane) sum += x;
  return sum;
}

// Bit counts of the 32 bytes of v: a table of the counts of the 16 nibbles
// looked up for the low and the high nibble of each byte.
ZANDIK_AVX2_TARGET inline __m256i byte_counts(__m256i v) {
  const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3,
                                         2, 3, 3, 4);
  const __m256i low = _mm256_set1_epi8(0x0f);
  return _mm256_add_epi8(_mm256_shuffle_epi8(table, _mm256_and_si256(v, low)),
                         _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), low)));
}

constexpr std::size_t kByteRoomSteps = 31;  // steps of at most 8 a byte below 256

// 32 bits of a mask as 32 bytes of 0 or -1, bit l in byte l.
ZANDIK_AVX2_TARGET inline __m256i bit_bytes(const std::uint64_t* mask, std::size_t word, int half) {
  std::uint32_t bits;
  std::memcpy(&bits, reinterpret_cast<const unsigned char*>(mask + word) + 4 * half, sizeof bits);
  // Byte l takes byte l / 8 of the bits, then keeps its own bit l % 8.
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3,
                                          3, 3, 3, 3, 3, 3);
  const __m256i own_bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  const __m256i b = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), spread);
  return _mm256_cmpeq_epi8(_mm256_and_si256(b, own_bit), own_bit);
}

}  // namespace

// The AVX2 kernels run where the run's instruction level (ZANDIK_ISA, else
// the machine's best) is AVX2 or above.
bool avx2_screen_supported() { return instruction_level() >= InstructionLevel::kAvx2; }

// Four words a step (nwords is a multiple of 8); the byte counts are added up
// for at most 31 steps, then summed into 64-bit lanes.
ZANDIK_AVX2_TARGET void counts_avx2(const GenotypePlanes& planes, const ScreenRow& row, int s2, int* counts6) {
  const auto nwords = static_cast<std::size_t>(planes.nwords());
  const std::uint64_t* p0 = planes.plane(s2, 0);
  const std::uint64_t* p1 = planes.plane(s2, 1);
  const std::uint64_t* pu[3] = {row.pu[0].data(), row.pu[1].data(), row.pu[2].data()};
  __m256i total[6];
  for (auto& v : total) v = _mm256_setzero_si256();
  for (std::size_t w0 = 0; w0 < nwords; w0 += 4 * kByteRoomSteps) {
    const std::size_t end = nwords - w0 < 4 * kByteRoomSteps ? nwords : w0 + 4 * kByteRoomSteps;
    __m256i n[6];
    for (auto& v : n) v = _mm256_setzero_si256();
    for (std::size_t w = w0; w < end; w += 4) {
      const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p0 + w));
      const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p1 + w));
      for (int a = 0; a < 3; ++a) {
        const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pu[a] + w));
        n[2 * a] = _mm256_add_epi8(n[2 * a], byte_counts(_mm256_and_si256(u, b0)));
        n[2 * a + 1] = _mm256_add_epi8(n[2 * a + 1], byte_counts(_mm256_and_si256(u, b1)));
      }
    }
    for (int c = 0; c < 6; ++c) total[c] = _mm256_add_epi64(total[c], _mm256_sad_epu8(n[c], _mm256_setzero_si256()));
  }
  for (int c = 0; c < 6; ++c) {
    alignas(32) std::int64_t lane[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lane), total[c]);
    counts6[c] = static_cast<int>(lane[0] + lane[1] + lane[2] + lane[3]);
  }
}

// Sixteen individuals a step: the bits of each class at the second SNP become
// 0/-1 words once and serve the three classes at the first; a multiply-add of
// the values with them adds minus the sums of pairs of selected values to
// 32-bit lanes, whose sum is subtracted from the cell's total.
ZANDIK_AVX2_TARGET void sums_avx2(const GenotypePlanes& planes, const ScreenRow& row, int s2, std::int64_t* sums6) {
  const int nwords = planes.nwords();
  const std::uint64_t* p0 = planes.plane(s2, 0);
  const std::uint64_t* p1 = planes.plane(s2, 1);
  const std::int16_t* y[3] = {row.y[0].data(), row.y[1].data(), row.y[2].data()};
  const __m256i own_bit = own_bits16();
  std::int64_t total[6] = {};
  for (int w0 = 0; w0 < nwords; w0 += kChunkWords) {
    const int end = nwords - w0 < kChunkWords ? nwords : w0 + kChunkWords;
    __m256i acc[6];
    for (auto& v : acc) v = _mm256_setzero_si256();
    for (std::size_t g = 4 * static_cast<std::size_t>(w0); g < 4 * static_cast<std::size_t>(end); ++g) {
      const __m256i m0 = bit_words(p0, g, own_bit);
      const __m256i m1 = bit_words(p1, g, own_bit);
      for (int a = 0; a < 3; ++a) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y[a] + 16 * g));
        acc[2 * a] = _mm256_add_epi32(acc[2 * a], _mm256_madd_epi16(v, m0));
        acc[2 * a + 1] = _mm256_add_epi32(acc[2 * a + 1], _mm256_madd_epi16(v, m1));
      }
    }
    for (int c = 0; c < 6; ++c) total[c] -= lane_sum32(acc[c]);
  }
  for (int c = 0; c < 6; ++c) sums6[c] = total[c];
}

ZANDIK_AVX2_TARGET void values_avx2(const std::uint64_t* const* masks, const std::int16_t* q, int nwords,
                                    std::int16_t* const* y) {
  const __m256i own_bit = own_bits16();
  for (int a = 0; a < 3; ++a)
    for (std::size_t w = 0; w < static_cast<std::size_t>(nwords); ++w)
      for (std::size_t g = 4 * w; g < 4 * w + 4; ++g) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 16 * g));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y[a] + 16 * g), _mm256_and_si256(v, bit_words(masks[a], g, own_bit)));
      }
}

// cls = 3 - 3 c0 - 2 c1 - c2 in bytes, c_a the bit of class a, as the portable
// kernel computes it.
ZANDIK_AVX2_TARGET void classes_avx2(const std::uint64_t* const* masks, int nwords, std::uint8_t* cls) {
  const __m256i three = _mm256_set1_epi8(3), minus3 = _mm256_set1_epi8(-3), minus2 = _mm256_set1_epi8(-2);
  for (std::size_t w = 0; w < static_cast<std::size_t>(nwords); ++w)
    for (int h = 0; h < 2; ++h) {
      const __m256i c0 = bit_bytes(masks[0], w, h), c1 = bit_bytes(masks[1], w, h), c2 = bit_bytes(masks[2], w, h);
      __m256i v = _mm256_add_epi8(three, _mm256_and_si256(c0, minus3));
      v = _mm256_add_epi8(v, _mm256_and_si256(c1, minus2));
      v = _mm256_add_epi8(v, c2);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(cls + 64 * w + 32 * static_cast<std::size_t>(h)), v);
    }
}

// Four individuals a step: a class below 3 keeps the lane, whose words are
// shifted by 21 a.
ZANDIK_AVX2_TARGET void fields_avx2(const std::uint8_t* cls, const std::int16_t* q, const double* z2, int nwords,
                                    std::uint64_t* one_hot, std::uint64_t* q_hot, double* z2_classed) {
  const __m256i three = _mm256_set1_epi64x(3), one = _mm256_set1_epi64x(1), offset = _mm256_set1_epi64x(32768);
  for (std::size_t i = 0; i < 64 * static_cast<std::size_t>(nwords); i += 4) {
    std::uint32_t a4;
    long long q4;
    std::memcpy(&a4, cls + i, sizeof a4);
    std::memcpy(&q4, q + i, sizeof q4);
    const __m256i a = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(static_cast<int>(a4)));
    const __m256i has = _mm256_cmpgt_epi64(three, a);
    const __m256i shift = _mm256_add_epi64(_mm256_add_epi64(_mm256_slli_epi64(a, 4), _mm256_slli_epi64(a, 2)), a);
    const __m256i qv = _mm256_add_epi64(_mm256_cvtepi16_epi64(_mm_cvtsi64_si128(q4)), offset);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(one_hot + i), _mm256_and_si256(_mm256_sllv_epi64(one, shift), has));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q_hot + i), _mm256_and_si256(_mm256_sllv_epi64(qv, shift), has));
    _mm256_storeu_pd(z2_classed + i, _mm256_and_pd(_mm256_loadu_pd(z2 + i), _mm256_castsi256_pd(has)));
  }
}

}  // namespace zandik
#endif

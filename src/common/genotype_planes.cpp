#include "common/genotype_planes.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/instruction_level.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace zandik {
namespace {

constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7FULL;
constexpr std::uint64_t kByteOnes = 0x0101010101010101ULL;

// Bit k set when byte k of x is 0 (exactly: no borrow crosses the bytes).
std::uint64_t zero_byte_bits(std::uint64_t x) {
  const std::uint64_t high = ~(((x & kLowBits) + kLowBits) | x | kLowBits);  // bit 7 of each zero byte
  // The eight bits 7, 15, .. 63 to bits 0 .. 7: the products land on distinct
  // bits, so nothing carries into the top byte but what is wanted there.
  return ((high >> 7) * 0x0102040810204080ULL) >> 56;
}

// The three class planes of n <= 64 individuals from their stored codes, eight
// codes at a time without a branch per individual; the bits past n stay 0.
void class_words(const GenotypeCode* codes, int n, std::uint64_t& w0, std::uint64_t& w1, std::uint64_t& w2) {
  std::uint64_t m0 = 0, m1 = 0, m2 = 0;
  for (int j = 0; j < n; j += 8) {
    std::uint64_t x = ~std::uint64_t{0};  // missing codes (-1) past n
    if (n - j >= 8)
      std::memcpy(&x, codes + j, 8);
    else
      std::memcpy(&x, codes + j, static_cast<std::size_t>(n - j));
    m0 |= zero_byte_bits(x) << j;
    m1 |= zero_byte_bits(x ^ kByteOnes) << j;
    m2 |= zero_byte_bits(x ^ (2 * kByteOnes)) << j;
  }
  w0 = m0;
  w1 = m1;
  w2 = m2;
}

// The planes of one SNP (every word of each written, the padding with 0) and
// the number of its individuals with a class.
using SnpPlanes = std::size_t (*)(const GenotypeCode* column, int nind, std::size_t nwords, std::uint64_t* p0,
                                  std::uint64_t* p1, std::uint64_t* p2);

std::size_t snp_planes_portable(const GenotypeCode* column, int nind, std::size_t nwords, std::uint64_t* p0,
                                std::uint64_t* p1, std::uint64_t* p2) {
  std::size_t classified = 0;
  for (std::size_t w = 0; w < nwords; ++w) {
    p0[w] = p1[w] = p2[w] = 0;
    const int n = std::min(64, nind - static_cast<int>(w) * 64);
    if (n <= 0) continue;
    class_words(column + w * 64, n, p0[w], p1[w], p2[w]);
    classified += static_cast<std::size_t>(std::popcount(p0[w] | p1[w] | p2[w]));
  }
  return classified;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZANDIK_WIDE_CLASSES 1
// 64 codes a step, one comparison per class. The codes past nind are read as
// missing (-1): a masked load does not touch the bytes it leaves out.
__attribute__((target("avx512f,avx512bw,popcnt"))) std::size_t snp_planes_avx512(
    const GenotypeCode* column, int nind, std::size_t nwords, std::uint64_t* p0, std::uint64_t* p1, std::uint64_t* p2) {
  const __m512i missing = _mm512_set1_epi8(-1);
  const __m512i one = _mm512_set1_epi8(1), two = _mm512_set1_epi8(2);
  std::size_t classified = 0;
  for (std::size_t w = 0; w < nwords; ++w) {
    const int n = std::min(64, nind - static_cast<int>(w) * 64);
    if (n <= 0) {
      p0[w] = p1[w] = p2[w] = 0;
      continue;
    }
    const __mmask64 take = n == 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
    const __m512i x = _mm512_mask_loadu_epi8(missing, take, column + w * 64);
    const std::uint64_t m0 = _mm512_cmpeq_epi8_mask(x, _mm512_setzero_si512());
    const std::uint64_t m1 = _mm512_cmpeq_epi8_mask(x, one);
    const std::uint64_t m2 = _mm512_cmpeq_epi8_mask(x, two);
    p0[w] = m0, p1[w] = m1, p2[w] = m2;
    classified += static_cast<std::size_t>(std::popcount(m0 | m1 | m2));
  }
  return classified;
}
#endif

SnpPlanes snp_planes_of(bool wide) {
#ifdef ZANDIK_WIDE_CLASSES
  if (wide) return snp_planes_avx512;
#endif
  (void)wide;
  return snp_planes_portable;
}

}  // namespace

bool wide_class_words() {
#ifdef ZANDIK_WIDE_CLASSES
  return instruction_level() == InstructionLevel::kAvx512;  // AVX-512 F and BW among its features
#else
  return false;
#endif
}

GenotypePlanes::GenotypePlanes(int nind, int nsnp, const GenotypeCode* snp, const RangeRunner& runner, bool wide)
    : nind_(nind > 0 ? nind : 0), nsnp_(nsnp > 0 ? nsnp : 0), nwords_(plane_words(nind_)) {
  const auto nwords = static_cast<std::size_t>(nwords_);
  const auto nind_words = static_cast<std::size_t>(nind_ + 63) / 64;
  bits_ = std::make_unique_for_overwrite<std::uint64_t[]>(static_cast<std::size_t>(nsnp_) * 3 * nwords);
  reciprocal_.resize(2 * static_cast<std::size_t>(nind_) + 3);
  for (std::size_t m = 0; m < reciprocal_.size(); ++m) reciprocal_[m] = 1.0 / static_cast<double>(m);
  // The planes of every SNP (each word written once, the padding with 0) and
  // its number of missing individuals; then the lists of those, placed one
  // after the other by the counts.
  std::vector<std::size_t> nmissing(static_cast<std::size_t>(nsnp_) + 1, 0);
  const SnpPlanes snp_planes = snp_planes_of(wide && wide_class_words());
  run_ranges(runner, nsnp_, [&](int first, int last) {
    for (int s = first; s < last; ++s) {
      const GenotypeCode* column = snp + static_cast<std::size_t>(s) * static_cast<std::size_t>(nind_);
      std::uint64_t* p0 = bits_.get() + static_cast<std::size_t>(s) * 3 * nwords;
      const std::size_t classified = snp_planes(column, nind_, nwords, p0, p0 + nwords, p0 + 2 * nwords);
      nmissing[static_cast<std::size_t>(s)] = static_cast<std::size_t>(nind_) - classified;
    }
  });
  missing_start_.assign(static_cast<std::size_t>(nsnp_) + 1, 0);
  for (std::size_t s = 0; s < static_cast<std::size_t>(nsnp_); ++s) missing_start_[s + 1] = missing_start_[s] + nmissing[s];
  missing_.resize(missing_start_.back());
  if (missing_.empty()) return;
  run_ranges(runner, nsnp_, [&](int first, int last) {
    for (int s = first; s < last; ++s) {
      const std::uint64_t* p0 = plane(s, 0);
      const std::uint64_t* p1 = plane(s, 1);
      const std::uint64_t* p2 = plane(s, 2);
      int* out = missing_.data() + missing_start_[static_cast<std::size_t>(s)];
      for (std::size_t w = 0; w < nind_words; ++w) {
        const int n = std::min(64, nind_ - static_cast<int>(w) * 64);
        const std::uint64_t valid = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
        for (std::uint64_t m = ~(p0[w] | p1[w] | p2[w]) & valid; m != 0; m &= m - 1)
          *out++ = static_cast<int>(w) * 64 + std::countr_zero(m);
      }
    }
  });
}

}  // namespace zandik

#include "common/genotype_planes.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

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

}  // namespace

GenotypePlanes::GenotypePlanes(int nind, int nsnp, const GenotypeCode* snp, const RangeRunner& runner)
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
  run_ranges(runner, nsnp_, [&](int first, int last) {
    for (int s = first; s < last; ++s) {
      const GenotypeCode* column = snp + static_cast<std::size_t>(s) * static_cast<std::size_t>(nind_);
      std::uint64_t* p0 = bits_.get() + static_cast<std::size_t>(s) * 3 * nwords;
      std::uint64_t* p1 = p0 + nwords;
      std::uint64_t* p2 = p1 + nwords;
      std::size_t classified = 0;
      for (std::size_t w = 0; w < nwords; ++w) {
        p0[w] = p1[w] = p2[w] = 0;
        if (w >= nind_words) continue;
        const int n = std::min(64, nind_ - static_cast<int>(w) * 64);
        class_words(column + w * 64, n, p0[w], p1[w], p2[w]);
        classified += static_cast<std::size_t>(std::popcount(p0[w] | p1[w] | p2[w]));
      }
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

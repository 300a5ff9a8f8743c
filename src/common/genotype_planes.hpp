#pragma once
// Genotype classes of many SNPs as bit planes, for the fast screen of the
// pairwise scan: bit i of plane (s, g) is set when individual i has genotype
// class g (0 "11", 1 "12", 2 "22") at SNP s; an individual with a missing code
// has no bit set at that SNP and is listed among the SNP's missing individuals.
//
// Words are 64 bits, individual i at bit i % 64 of word i / 64; each plane has
// nwords() words, a multiple of kPlaneWordAlign, and the bits past nind are 0.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zandik {

// Class of a genotype code: 0, 1 or 2, or -1 for any other (missing) code. The
// one place where a stored code becomes a class, so that the storage of the
// codes can change without touching the screen.
inline int genotype_class(std::int32_t code) {
  return static_cast<std::uint32_t>(code) <= 2u ? static_cast<int>(code) : -1;
}

inline constexpr int kPlaneWordAlign = 8;  // 512 bits

// Words of a bit plane over nind individuals.
inline int plane_words(int nind) {
  const int words = (nind + 63) / 64;
  return (words + kPlaneWordAlign - 1) / kPlaneWordAlign * kPlaneWordAlign;
}

class GenotypePlanes {
 public:
  // snp: nind x nsnp genotype codes, column by column (SNP s, 0-based, at
  // [s * nind]).
  GenotypePlanes(int nind, int nsnp, const std::int32_t* snp);

  int nind() const { return nind_; }
  int nsnp() const { return nsnp_; }
  int nwords() const { return nwords_; }

  // Plane of class g at SNP s (both 0-based).
  const std::uint64_t* plane(int s, int g) const {
    return bits_.data() + (static_cast<std::size_t>(s) * 3 + static_cast<std::size_t>(g)) * nwords_;
  }
  // Individuals (0-based, ascending) with a missing code at SNP s.
  std::span<const int> missing(int s) const {
    const auto b = missing_start_[static_cast<std::size_t>(s)];
    const auto e = missing_start_[static_cast<std::size_t>(s) + 1];
    return {missing_.data() + b, e - b};
  }

 private:
  int nind_;
  int nsnp_;
  int nwords_;
  std::vector<std::uint64_t> bits_;
  std::vector<int> missing_;
  std::vector<std::size_t> missing_start_;
};

}  // namespace zandik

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
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "common/genotype_code.hpp"

namespace zandik {

inline constexpr int kPlaneWordAlign = 8;  // 512 bits

// Words of a bit plane over nind individuals.
inline int plane_words(int nind) {
  const int words = (nind + 63) / 64;
  return (words + kPlaneWordAlign - 1) / kPlaneWordAlign * kPlaneWordAlign;
}

// Runs body(first, last) over pieces that cover 0 .. n - 1, perhaps on several
// threads at once, and returns when every piece is done; empty: one piece, here.
using RangeRunner = std::function<void(int n, const std::function<void(int first, int last)>& body)>;

// The runner, or body(0, n) when there is none.
inline void run_ranges(const RangeRunner& runner, int n, const std::function<void(int, int)>& body) {
  if (runner)
    runner(n, body);
  else if (n > 0)
    body(0, n);
}

// Whether this machine makes the planes 64 codes at a time (AVX-512BW).
bool wide_class_words();

class GenotypePlanes {
 public:
  // snp: nind x nsnp stored genotype codes, column by column (SNP s, 0-based,
  // at [s * nind]), each taken to its class by genotype_class; the SNPs are done
  // in the pieces of runner.
  // The planes are made by wide instructions where the machine has them
  // (wide_class_words) unless wide is false; both ways give the same bits.
  GenotypePlanes(int nind, int nsnp, const GenotypeCode* snp, const RangeRunner& runner = {}, bool wide = true);

  int nind() const { return nind_; }
  int nsnp() const { return nsnp_; }
  int nwords() const { return nwords_; }

  // Plane of class g at SNP s (both 0-based).
  const std::uint64_t* plane(int s, int g) const {
    return bits_.get() + (static_cast<std::size_t>(s) * 3 + static_cast<std::size_t>(g)) * nwords_;
  }
  // Individuals (0-based, ascending) with a missing code at SNP s.
  std::span<const int> missing(int s) const {
    const auto first = missing_start_[static_cast<std::size_t>(s)];
    return {missing_.data() + first, missing_start_[static_cast<std::size_t>(s) + 1] - first};
  }
  // reciprocals()[m] = 1.0 / m for m = 0 .. 2 nind + 2 (+infinity at 0), the
  // very numbers the division gives, for screens that need many of them.
  const double* reciprocals() const { return reciprocal_.data(); }

 private:
  int nind_;
  int nsnp_;
  int nwords_;
  // One block each, written by the threads that build the SNPs (the planes'
  // pages are first touched there, not zeroed on one thread beforehand).
  std::unique_ptr<std::uint64_t[]> bits_;
  std::vector<int> missing_;                // every SNP's missing individuals, SNP by SNP
  std::vector<std::size_t> missing_start_;  // SNP s's at missing_start_[s] .. missing_start_[s + 1] - 1
  std::vector<double> reciprocal_;
};

}  // namespace zandik

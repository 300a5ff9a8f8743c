#include "common/genotype_planes.hpp"

namespace zandik {

GenotypePlanes::GenotypePlanes(int nind, int nsnp, const GenotypeCode* snp, const RangeRunner& runner)
    : nind_(nind > 0 ? nind : 0), nsnp_(nsnp > 0 ? nsnp : 0), nwords_(plane_words(nind_)) {
  bits_.assign(static_cast<std::size_t>(nsnp_) * 3 * static_cast<std::size_t>(nwords_), 0);
  missing_.resize(static_cast<std::size_t>(nsnp_));
  reciprocal_.resize(2 * static_cast<std::size_t>(nind_) + 3);
  for (std::size_t m = 0; m < reciprocal_.size(); ++m) reciprocal_[m] = 1.0 / static_cast<double>(m);
  run_ranges(runner, nsnp_, [&](int first, int last) {
    for (int s = first; s < last; ++s) {
      const GenotypeCode* column = snp + static_cast<std::size_t>(s) * static_cast<std::size_t>(nind_);
      std::uint64_t* planes = bits_.data() + static_cast<std::size_t>(s) * 3 * static_cast<std::size_t>(nwords_);
      for (int i = 0; i < nind_; ++i) {
        const int g = genotype_class(column[i]);
        if (g < 0) {
          missing_[static_cast<std::size_t>(s)].push_back(i);
          continue;
        }
        planes[static_cast<std::size_t>(g) * static_cast<std::size_t>(nwords_) + static_cast<std::size_t>(i) / 64] |=
            std::uint64_t{1} << (i % 64);
      }
    }
  });
}

}  // namespace zandik

// The bit planes against a naive reading of the codes: every bit of every plane
// (the padding 0), and each SNP's missing individuals in ascending order, for
// individual counts on and off the 8- and 64-individual boundaries, built on
// one piece and on many.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "common/genotype_code.hpp"
#include "common/genotype_planes.hpp"

namespace {

// Pieces of three SNPs, run in reverse order (as threads may finish them).
void reversed_pieces(int n, const std::function<void(int, int)>& body) {
  for (int first = (n - 1) / 3 * 3; first >= 0; first -= 3) body(first, std::min(n, first + 3));
}

TEST(GenotypePlanesTest, PlanesAndMissingListsFollowTheCodes) {
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> genotype(0, 2);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  for (const int nind : {1, 7, 8, 9, 63, 64, 65, 130, 517}) {
    for (const double missing_share : {0.0, 0.4, 1.0}) {
      const int nsnp = 7;
      std::vector<zandik::GenotypeCode> snp(static_cast<std::size_t>(nind) * nsnp);
      // Missing codes below 0 and above 2 alike.
      for (auto& c : snp)
        c = zandik::stored_code(unif(rng) < missing_share ? (unif(rng) < 0.5 ? -7 : 5) : genotype(rng));
      // In pieces or not; by the portable code, and by the wide one where the
      // machine has it.
      for (const auto& [pieces, wide] : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true},
                                         std::pair{true, true}}) {
        if (wide && !zandik::wide_class_words()) continue;
        const zandik::GenotypePlanes planes(nind, nsnp, snp.data(),
                                            pieces ? zandik::RangeRunner(reversed_pieces) : zandik::RangeRunner(), wide);
        ASSERT_EQ(planes.nwords(), zandik::plane_words(nind));
        for (int s = 0; s < nsnp; ++s) {
          std::vector<int> expected_missing;
          SCOPED_TRACE(wide ? "wide" : "portable");
          for (int g = 0; g < 3; ++g) {
            const std::uint64_t* plane = planes.plane(s, g);
            for (int i = 0; i < planes.nwords() * 64; ++i) {
              const bool bit = (plane[i / 64] >> (i % 64) & 1u) != 0;
              const bool want = i < nind && zandik::genotype_class(snp[static_cast<std::size_t>(s * nind + i)]) == g;
              ASSERT_EQ(bit, want) << "nind " << nind << " snp " << s << " class " << g << " individual " << i;
            }
          }
          for (int i = 0; i < nind; ++i)
            if (zandik::genotype_class(snp[static_cast<std::size_t>(s * nind + i)]) < 0) expected_missing.push_back(i);
          const auto got = planes.missing(s);
          EXPECT_EQ(std::vector<int>(got.begin(), got.end()), expected_missing) << "nind " << nind << " snp " << s;
        }
      }
    }
  }
}

}  // namespace

// The pair screen against the exact routine on traits measured in extreme
// units, where the routine's sums of squares overflow or underflow (it then
// answers t = 0, p = 1) while the screen's rescaled copy of the trait looks
// ordinary: every bound the screen gives must still hold the routine's |t|,
// every p-value it would offer to the shared admission bound must lie at or
// above the routine's, and a pair it drops must have all four p-values above
// the admission bound.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/distributions.hpp"
#include "common/genotype_code.hpp"
#include "common/genotype_planes.hpp"
#include "common/pair_screen.hpp"
#include "common/two_locus.hpp"

namespace {

constexpr int kMiss = -9;
constexpr int kNind = 160;
constexpr int kNsnp = 8;

struct Data {
  std::vector<zandik::GenotypeCode> snp;  // column by column
  std::vector<double> y;
  const zandik::GenotypeCode* column(int s) const { return snp.data() + static_cast<std::size_t>(s) * kNind; }
};

// A trait of unit scale with an effect of SNPs 0 and 1 and a few missing
// values; the first nine records fill the nine cells of every pair.
Data make_data(double scale, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 1.0);
  Data d;
  for (int s = 0; s < kNsnp; ++s) {
    const double q = 0.2 + 0.5 * unif(rng);
    for (int i = 0; i < kNind; ++i) {
      int g = (unif(rng) < q) + (unif(rng) < q);
      if (i < 9) g = s % 2 == 0 ? i / 3 : i % 3;
      if (i >= 9 && unif(rng) < 0.03) g = 5;
      d.snp.push_back(zandik::stored_code(g));
    }
  }
  for (int i = 0; i < kNind; ++i) {
    const int g0 = d.column(0)[i], g1 = d.column(1)[i];
    const double effect = (g0 <= 2 && g1 <= 2) ? 0.8 * (g0 - 1) * (g1 - 1) : 0.0;
    d.y.push_back(i >= 9 && unif(rng) < 0.03 ? kMiss : scale * (3.0 + effect + noise(rng)));
  }
  return d;
}

// The p-value that the scan offers to the shared bound from a lower bound
// tmin on |t| (src/scan/pairwise_scan.cpp), or 2 (no offer).
double offered(double tmin, int df, double cut) {
  double t = tmin * (1.0 - 1e-4);
  if (!(t >= cut) || !(t > 0.0)) return 2.0;
  return zandik::t_test_two_sided(t, df, 1.0);
}

struct Seen {
  int bounded = 0;  // contrasts with a finite upper bound
  int offers = 0;   // contrasts with an offer
};

// Every pair of d against the exact routine, for admission bounds from loose
// to tight; on the trait d.y (misscode kMiss) and its one-sex view.
Seen check_pairs(const Data& d, const std::vector<int>& sex, const std::string& what) {
  const zandik::GenotypePlanes planes(kNind, kNsnp, d.snp.data());
  Seen seen;
  for (const int sexcode : {0, 1}) {
    const int* sx = sexcode != 0 ? sex.data() : nullptr;
    const zandik::ScreenTrait trait(planes, d.y.data(), kMiss, sx, sexcode);
    zandik::RowScreen screen;
    zandik::AdmissionCut cut;
    for (const double plast : {1.0, 0.5, 0.01}) {
      for (int s1 = 0; s1 + 1 < kNsnp; ++s1) {
        screen.run(zandik::best_screen_path(), planes, trait, s1, s1 + 1, kNsnp, 1, false, cut, plast);
        for (int s2 = s1 + 1; s2 < kNsnp; ++s2) {
          SCOPED_TRACE(what + ", sexcode " + std::to_string(sexcode) + ", bound " + std::to_string(plast) +
                       ", pair " + std::to_string(s1) + " " + std::to_string(s2));
          const int p = s2 - s1 - 1;
          zandik::ContrastT exact{};
          if (!zandik::two_snp_contrast_t(kNind, d.y.data(), d.column(s1), d.column(s2), 1, kMiss, sx, sexcode, exact))
            continue;
          using Status = zandik::RowScreen::Status;
          if (screen.status(p) == Status::kNoErrorDf || exact.df <= 0) continue;
          for (std::size_t j = 0; j < 4; ++j) {
            double t = exact.t[j];
            const double pj = zandik::t_test_two_sided(t, exact.df, exact.mse);
            if (screen.status(p) == Status::kBelowCut) {
              EXPECT_GT(pj, plast) << "dropped, contrast " << j;
              continue;
            }
            EXPECT_EQ(screen.status(p), Status::kBounded);
            if (screen.status(p) != Status::kBounded) continue;
            const zandik::ContrastBounds& b = screen.bounds(p);
            EXPECT_GE(b.tmax[j], t) << "contrast " << j;
            EXPECT_LE(b.tmin[j], t) << "contrast " << j;
            const double offer = offered(b.tmin[j], exact.df, cut.cut(exact.df, plast));
            EXPECT_GE(offer, pj) << "contrast " << j;
            seen.bounded += std::isfinite(b.tmax[j]) ? 1 : 0;
            seen.offers += offer <= 1.0 ? 1 : 0;
          }
        }
      }
    }
  }
  return seen;
}

TEST(PairScreenRangeTest, OffersAndBoundsHoldTheExactRoutineInEveryUnit) {
  struct Case {
    double scale;
    bool screened;  // the screen serves the trait (and gives bounds)
  };
  const Case cases[] = {
      {1.0, true},    {1e80, true},    {1e-80, true},   {1e150, false},  {1e152, false},  {1e154, false},
      {1e155, false}, {1e156, false},  {1e158, false},  {1e160, false},  {1e-150, false}, {1e-155, false},
      {1e-160, false}, {1e-165, false}, {1e-170, false},
  };
  std::vector<int> sex;
  for (int i = 0; i < kNind; ++i) sex.push_back(1 + i % 2);
  for (const Case& c : cases) {
    char what[32];
    std::snprintf(what, sizeof what, "scale %g", c.scale);
    for (const unsigned seed : {1u, 2u}) {
      const Data d = make_data(c.scale, seed);
      const zandik::GenotypePlanes planes(kNind, kNsnp, d.snp.data());
      EXPECT_EQ(zandik::ScreenTrait(planes, d.y.data(), kMiss, nullptr, 0).screened(), c.screened) << what;
      const Seen seen = check_pairs(d, sex, what);
      if (c.screened) {
        EXPECT_GT(seen.bounded, 0) << what;
        EXPECT_GT(seen.offers, 0) << what;
      } else {
        EXPECT_EQ(seen.bounded, 0) << what;
        EXPECT_EQ(seen.offers, 0) << what;
      }
    }
  }
}

// One value outside the range is enough to leave the trait unscreened (a
// pair whose other values are all far smaller would underflow); zeros and
// values just inside it keep it screened.
TEST(PairScreenRangeTest, EveryUsedValueDecides) {
  struct Case {
    std::string name;
    double value;  // given to record 20
    bool screened;
  };
  const Case cases[] = {
      {"zero", 0.0, true},
      {"2^-300", 0x1p-300, true},
      {"2^300", -0x1p300, true},
      {"below 2^-300", 0x1p-301, false},
      {"subnormal", 1e-310, false},
      {"above 2^300", 0x1p301, false},
      {"infinite", std::numeric_limits<double>::infinity(), false},
  };
  std::vector<int> sex;
  for (int i = 0; i < kNind; ++i) sex.push_back(1 + i % 2);
  for (const Case& c : cases) {
    Data d = make_data(1.0, 3);
    d.y[20] = c.value;
    const zandik::GenotypePlanes planes(kNind, kNsnp, d.snp.data());
    EXPECT_EQ(zandik::ScreenTrait(planes, d.y.data(), kMiss, nullptr, 0).screened(), c.screened) << c.name;
    const Seen seen = check_pairs(d, sex, c.name);
    if (!c.screened) {
      EXPECT_EQ(seen.bounded, 0) << c.name;
    }
  }
}

}  // namespace

/*
 * Checks ONE_EFFECT_SEX and TWO_EFFECT_SEX, which turn whitened family data into effects, ranks
 * and frequencies for one locus or a pair. The wrappers one_effect and two_effect whiten the
 * trait, fill the outputs with marker values and make the call, so a test can tell a slot set to 0
 * from one left alone. The results are compared with hand-worked numbers, with the library's
 * ONE_EFFECT and TWO_EFFECT where families have one record, and with a least-squares oracle where
 * families are larger.
 */
#include "zandik2/block_effects.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/effects.hpp"
#include "common/partition.hpp"
#include "zandik2/family_data.hpp"

namespace {

using z2test::FamilyData;
using z2test::kMiss;

// No valid rank is negative, so this value surviving a call proves that the slot was not written.
constexpr int kUnwritten = -77;
// Exactly representable in a double and neither an expected effect nor a frequency, so it can be
// compared with EXPECT_EQ.
constexpr double kPassed = -3.25;

// ageff holds the effects in slots 0 to 2 and the matching frequencies in slots 3 to 5. Allele
// effects (itest 2) use two of each three, genotype effects (itest 3) all of them.
struct OneEffect {
  std::array<double, 6> ageff;
  std::array<int, 3> agord;
};

// Sized for the nine values of itest 5; the other types fill only the leading slots. Frequencies
// have their own array here.
struct TwoEffect {
  std::array<double, 9> ageff2;
  std::array<int, 9> agord2;
  std::array<double, 9> agfrq2;
};

OneEffect one_effect(const FamilyData& d, int itest, int sexonly = 0, int sexcode = 1) {
  const std::vector<double> pheno = z2test::whitened_pheno(d);
  const zandik2::WhitenedTrait t = z2test::make_trait(d, pheno, sexcode);
  OneEffect e;
  e.ageff.fill(kPassed);
  e.agord.fill(kUnwritten);
  zandik2::ONE_EFFECT_SEX(t, d.geno1.data(), sexonly, itest, e.ageff.data(), e.agord.data());
  return e;
}

TwoEffect two_effect(const FamilyData& d, int itest, int sexonly = 0) {
  const std::vector<double> pheno = z2test::whitened_pheno(d);
  const zandik2::WhitenedTrait t = z2test::make_trait(d, pheno);
  TwoEffect e;
  e.ageff2.fill(kPassed);
  e.agord2.fill(kUnwritten);
  e.agfrq2.fill(kPassed);
  zandik2::TWO_EFFECT_SEX(t, d.geno1.data(), d.geno2.data(), sexonly, itest, e.ageff2.data(), e.agord2.data(),
                          e.agfrq2.data());
  return e;
}

// One record per family, sex 1 for all; no family variance.
FamilyData singletons(const std::vector<int>& g1, const std::vector<int>& g2, const std::vector<double>& y) {
  return z2test::records(std::vector<int>(y.size(), 1), g1, g2, y, 0.0, 1.0);
}

TEST(BlockEffectsTest, NotTestable) {
  // Counts 2, 3, 0: effects 0, ranks 1, frequencies as counted.
  const FamilyData d = singletons({0, 1, 1, 0, 1}, {0, 1, 2, 0, 1}, {1.0, 2.0, 0.5, 1.5, 3.0});
  const OneEffect gen = one_effect(d, 3);
  const OneEffect all = one_effect(d, 2);
  for (const OneEffect* e : {&gen, &all}) {
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(e->ageff[k], 0.0);
      EXPECT_EQ(e->agord[k], 1);
    }
  }
  // Genotype frequencies are 2/5 and 3/5.
  EXPECT_DOUBLE_EQ(gen.ageff[3], 0.4);
  EXPECT_DOUBLE_EQ(gen.ageff[4], 0.6);
  EXPECT_EQ(gen.ageff[5], 0.0);
  // Allele frequencies count two alleles per record: (2 x 2 + 3) / 10 = 0.7 and 3 / 10 = 0.3.
  EXPECT_DOUBLE_EQ(all.ageff[3], 0.7);
  EXPECT_DOUBLE_EQ(all.ageff[4], 0.3);
  EXPECT_EQ(all.ageff[5], 0.0);
  // Nothing counted (no record of sex code 2): allele frequencies 0 and 1.
  const OneEffect none2 = one_effect(d, 2, 1, 2);
  const OneEffect none3 = one_effect(d, 3, 1, 2);
  EXPECT_EQ(none2.ageff[3], 0.0);
  // The two allele frequencies add to 1 even without data, whereas the genotype frequencies below
  // are all 0.
  EXPECT_EQ(none2.ageff[4], 1.0);
  for (std::size_t k = 3; k < 6; ++k) EXPECT_EQ(none3.ageff[k], 0.0);
  EXPECT_EQ(none3.agord[2], 1);

  // A pair with empty cells, and an itest that names no effect type.
  for (const int itest : {2, 5, 1, 6}) {
    // Only three of the nine genotype pairs occur in d, which rules out 2 and 5; 1 and 6 lie
    // outside the types 2 to 5.
    const TwoEffect e = two_effect(d, itest);
    for (std::size_t k = 0; k < 9; ++k) {
      EXPECT_EQ(e.ageff2[k], 0.0) << itest;
      EXPECT_EQ(e.agord2[k], 1) << itest;
      // Unlike the single-locus call, the pair call leaves the frequencies untouched, so a caller
      // cannot rely on them here.
      EXPECT_EQ(e.agfrq2[k], kPassed) << itest;
    }
  }
}

TEST(BlockEffectsTest, OneRecordFamiliesGiveTheLibraryEffects) {
  // Singletons: the GLS class means are the plain means, so the effects and
  // frequencies are the library's; itest 2 leaves agord(3) as passed and row 3 0.
  const FamilyData d = z2test::make_family_data(81, {.sizes = {1}, .repeats = 150, .missing_geno = 0.0});
  // The library functions take the trait as read, while the wrappers whiten it themselves.
  const std::vector<double> y = d.yraw;
  for (const int itest : {2, 3}) {
    const OneEffect e = one_effect(d, itest);
    std::array<double, 6> lib{};
    std::array<int, 3> libord{kUnwritten, kUnwritten, kUnwritten};
    zandik::ONE_EFFECT(d.nind(), d.geno1.data(), y.data(), itest, kMiss, lib.data(), libord.data());
    for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(e.ageff[k], lib[k], 1e-12) << itest << " " << k;
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(e.agord[k], libord[k]) << itest << " " << k;
    if (itest == 2) {
      EXPECT_EQ(e.agord[2], kUnwritten);
      EXPECT_EQ(e.ageff[2], 0.0);
      EXPECT_EQ(e.ageff[5], 0.0);
    }
  }
  // Number of values for itest 2 to 5, found at index itest - 2.
  constexpr std::array<int, 4> kValues = {4, 6, 6, 9};
  for (const int itest : {2, 3, 4, 5}) {
    const TwoEffect e = two_effect(d, itest);
    std::array<double, 9> lib{}, libfrq{};
    std::array<int, 9> libord{};
    libord.fill(kUnwritten);
    zandik::TWO_EFFECT(d.nind(), y.data(), d.geno1.data(), d.geno2.data(), kMiss, itest, lib.data(), libord.data(),
                       libfrq.data());
    const int nval = kValues[static_cast<std::size_t>(itest - 2)];
    for (std::size_t k = 0; k < 9; ++k) {
      EXPECT_NEAR(e.ageff2[k], lib[k], 1e-12) << itest << " " << k;
      EXPECT_DOUBLE_EQ(e.agfrq2[k], libfrq[k]) << itest << " " << k;
      if (static_cast<int>(k) < nval) {
        EXPECT_EQ(e.agord2[k], libord[k]) << itest << " " << k;
      } else {
        // Past the last value, effects and frequencies are cleared but ranks keep what the caller
        // passed.
        EXPECT_EQ(e.ageff2[k], 0.0) << itest << " " << k;
        EXPECT_EQ(e.agfrq2[k], 0.0) << itest << " " << k;
        EXPECT_EQ(e.agord2[k], kUnwritten) << itest << " " << k;
      }
    }
  }
}

TEST(BlockEffectsTest, FamiliesUseTheGlsMeans) {
  const FamilyData d = z2test::make_family_data(82, {.repeats = 10});
  for (const int sexonly : {0, 1}) {
    // Single locus, genotype effects, from the oracle's class means.
    const z2test::DenseDesign dd1 = z2test::dense_design(d, false, sexonly == 1);
    // Least squares on the whitened rows is GLS on the original ones; with one column per
    // genotype, the coefficients are the class means.
    const std::vector<double> m = z2test::ols(dd1.xs, dd1.ys).b;
    const double n = dd1.nused;
    const double p1 = dd1.count[0] / n, p2 = dd1.count[1] / n, p3 = dd1.count[2] / n;
    const double mu = p1 * m[0] + p2 * m[1] + p3 * m[2];
    // Mean of each allele's carriers. A 12 genotype carries one of each allele, so it enters both
    // means with half its frequency.
    const double a1 = (p1 * m[0] + p2 * m[1] / 2) / (p1 + p2 / 2), a2 = (p3 * m[2] + p2 * m[1] / 2) / (p3 + p2 / 2);
    const OneEffect e = one_effect(d, 3, sexonly);
    // What is left of the class mean after the overall mean and both allele effects: m - mu - 2(a1
    // - mu) = m + mu - 2 a1.
    EXPECT_NEAR(e.ageff[0], m[0] + mu - 2 * a1, 1e-9);
    EXPECT_NEAR(e.ageff[1], m[1] + mu - a1 - a2, 1e-9);
    EXPECT_NEAR(e.ageff[2], m[2] + mu - 2 * a2, 1e-9);
    EXPECT_DOUBLE_EQ(e.ageff[4], p2);

    // Pair, DD values: MYGE's coefficients on the oracle's cell means.
    const z2test::DenseDesign dd2 = z2test::dense_design(d, true, sexonly == 1);
    const std::vector<double> cm = z2test::ols(dd2.xs, dd2.ys).b;
    std::array<double, 9> gfrq{};
    // MYGE takes the frequencies with a running fastest, the oracle counts with b fastest, hence
    // the swapped index.
    for (std::size_t a = 0; a < 3; ++a)
      for (std::size_t b = 0; b < 3; ++b) gfrq[a + 3 * b] = dd2.count[3 * a + b] / static_cast<double>(dd2.nused);
    std::array<double, 324> valcoef{};
    std::array<double, 36> valfrq{};
    zandik::MYGE(gfrq.data(), valcoef.data(), valfrq.data());
    const TwoEffect dd = two_effect(d, 5, sexonly);
    for (std::size_t v = 0; v < 9; ++v) {
      double s = 0.0;
      // Index 3 picks DD among four effect types, v the value and k the cell; v = 2, k = 1 reads
      // element 3 + 8 + 36 = 47. Here k follows the oracle's cell order, so cm needs no swap.
      for (std::size_t k = 0; k < 9; ++k) s += valcoef[3 + 4 * v + 36 * k] * cm[k];
      EXPECT_NEAR(dd.ageff2[v], s, 1e-9) << sexonly << " value " << v;
      EXPECT_DOUBLE_EQ(dd.agfrq2[v], valfrq[3 + 4 * v]);
    }
  }
}

TEST(BlockEffectsTest, EqualEffectsRankedByLowerNumber) {
  // Counts 1, 4, 1 and means 1, 2, 1: genotypes 11 and 22 have equal effects,
  // below that of 12; the two allele effects are equal.
  const FamilyData d = singletons({0, 1, 1, 1, 1, 2}, {0, 0, 0, 0, 0, 0}, {1.0, 2.0, 2.0, 2.0, 2.0, 1.0});
  const OneEffect gen = one_effect(d, 3);
  // Exact equality is the precondition of the rank check: a difference in the last bit would
  // decide the order instead of the tie rule.
  EXPECT_EQ(gen.ageff[0], gen.ageff[2]);
  // The overall mean and both allele means are 10/6, giving effects of -2/3, 1/3 and -2/3. The
  // largest comes first, then 11 before 22.
  EXPECT_EQ(gen.agord, (std::array<int, 3>{2, 1, 3}));
  const OneEffect all = one_effect(d, 2);
  // Both allele means equal the overall mean, so neither allele has an effect and the ranks follow
  // the allele numbers.
  EXPECT_EQ(all.ageff[0], all.ageff[1]);
  EXPECT_EQ(all.agord[0], 1);
  EXPECT_EQ(all.agord[1], 2);
}

}  // namespace

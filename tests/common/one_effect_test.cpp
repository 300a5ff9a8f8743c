#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "common/effects.hpp"

namespace {

constexpr int kMiss = -9;
constexpr int kUnwritten = -77;

struct Effects {
  std::array<double, 6> ageff;  // column by column: effects, then frequencies
  std::array<int, 3> agord;
};

Effects one_effect(const std::vector<zandik::GenotypeCode>& geno, const std::vector<double>& pheno, int itest) {
  Effects e;
  e.ageff.fill(-1.0);
  e.agord.fill(kUnwritten);
  zandik::ONE_EFFECT(static_cast<int>(geno.size()), geno.data(), pheno.data(), itest, kMiss, e.ageff.data(),
                     e.agord.data());
  return e;
}

Effects one_effect_sex(const std::vector<zandik::GenotypeCode>& geno, const std::vector<double>& pheno, const std::vector<int>& sex,
                       int sexcode, int itest) {
  Effects e;
  e.ageff.fill(-1.0);
  e.agord.fill(kUnwritten);
  zandik::ONE_EFFECT_SEX(static_cast<int>(geno.size()), geno.data(), pheno.data(), kMiss, sex.data(), sexcode, itest,
                         e.ageff.data(), e.agord.data());
  return e;
}

void expect_effects(const Effects& got, const std::array<double, 6>& ageff, const std::array<int, 3>& agord,
                    const std::string& what) {
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(got.ageff[k], ageff[k], 1e-14) << what << " ageff " << k;
  for (int k = 0; k < 3; ++k) EXPECT_EQ(got.agord[k], agord[k]) << what << " agord " << k;
}

// p = (0.25, 0.5, 0.25), m = (1, 2, 3), mu = 2, alpha_1 = 1.5, alpha_2 = 2.5.
const std::vector<zandik::GenotypeCode> kGeno = {0, 0, 1, 1, 1, 1, 2, 2};
const std::vector<double> kPheno = {0.5, 1.5, 1.0, 3.0, 1.5, 2.5, 2.5, 3.5};

TEST(OneEffectTest, WorkedExample) {
  // Alleles: agord(3) is not written on a testable call.
  expect_effects(one_effect(kGeno, kPheno, 2), {-0.5, 0.5, 0.0, 0.5, 0.5, 0.0}, {2, 1, kUnwritten}, "itest 2");
  // Genotypes: no dominance, the equal effects keep their row order.
  expect_effects(one_effect(kGeno, kPheno, 3), {0.0, 0.0, 0.0, 0.25, 0.5, 0.25}, {1, 2, 3}, "itest 3");
}

TEST(OneEffectTest, UnequalFrequencies) {
  // Four "11", two "12", two "22": p = (1/2, 1/4, 1/4), m = (1, 4, 3), mu = 9/4,
  // alpha_1 = 8/5, alpha_2 = 10/3. Each genotype effect is the class mean - mu
  // - the allele effects of its two alleles.
  const std::vector<zandik::GenotypeCode> geno = {0, 0, 0, 0, 1, 1, 2, 2};
  const std::vector<double> pheno = {0.5, 1.5, 1.0, 1.0, 3.0, 5.0, 2.5, 3.5};
  expect_effects(one_effect(geno, pheno, 2), {-0.65, 13.0 / 12.0, 0.0, 0.625, 0.375, 0.0}, {2, 1, kUnwritten},
                 "itest 2");
  expect_effects(one_effect(geno, pheno, 3), {0.05, 79.0 / 60.0, -17.0 / 12.0, 0.5, 0.25, 0.25}, {2, 1, 3},
                 "itest 3");
  // Allele 1 carried by the higher values: a positive first effect, ranked first.
  const std::vector<double> high1 = {3.5, 2.5, 2.0, 2.0, 2.0, 2.0, 1.0, 0.0};
  const Effects e = one_effect(kGeno, high1, 2);
  EXPECT_GT(e.ageff[0], 0.0);
  EXPECT_EQ(e.agord[0], 1);
  EXPECT_EQ(e.agord[1], 2);
}

TEST(OneEffectTest, EmptyClassGivesZeroEffectsAndFrequencies) {
  // Three "11", two "12", no "22".
  const std::vector<zandik::GenotypeCode> geno = {0, 1, 0, 1, 0};
  const std::vector<double> pheno = {1, 2, 3, 4, 5};
  expect_effects(one_effect(geno, pheno, 2), {0, 0, 0, 0.8, 0.2, 0}, {1, 1, 1}, "itest 2");
  expect_effects(one_effect(geno, pheno, 3), {0, 0, 0, 0.6, 0.4, 0}, {1, 1, 1}, "itest 3");
  // No used individual at all (0 / 0 proportions): every frequency 0.
  for (int itest : {2, 3}) {
    expect_effects(one_effect({}, {}, itest), {0, 0, 0, 0, 0, 0}, {1, 1, 1}, "nind 0");
    expect_effects(one_effect({5, 3, -1}, {1, 2, 3}, itest), {0, 0, 0, 0, 0, 0}, {1, 1, 1}, "all codes missing");
  }
}

TEST(OneEffectTest, UnusedIndividualsChangeNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The worked example with a code 5, a code -1, a missing and a not-a-number
  // phenotype interleaved, and sex-2 individuals of every class.
  const std::vector<zandik::GenotypeCode> geno = {0, 5, 0, 1, 1, 2, 1, 1, 1, -1, 1, 2, 0, 2, 0};
  const std::vector<double> pheno = {0.5, 9.0, 1.5, 1.0, 3.0, 40.0, 1.5, kMiss, 2.5, 7.0, nan, 2.5, -3.0, 3.5, 8.0};
  const std::vector<int> sex = {1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 2, 1, 2};
  for (int itest : {2, 3}) {
    const Effects base = one_effect(kGeno, kPheno, itest);
    const Effects sexed = one_effect_sex(geno, pheno, sex, 1, itest);
    EXPECT_EQ(sexed.ageff, base.ageff) << itest;
    EXPECT_EQ(sexed.agord, base.agord) << itest;
    EXPECT_EQ(one_effect_sex(kGeno, kPheno, std::vector<int>(8, 4), 4, itest).ageff, base.ageff) << itest;
  }
  // Sex code 2 has "11" and "22" only: not testable for that sex.
  expect_effects(one_effect_sex(geno, pheno, sex, 2, 3), {0, 0, 0, 2.0 / 3.0, 0, 1.0 / 3.0}, {1, 1, 1}, "sex 2");
}

}  // namespace

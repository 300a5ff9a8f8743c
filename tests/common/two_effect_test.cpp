/*
 * Checks the effect values, their ordering and the frequencies that TWO_EFFECT and TWO_EFFECT_SEX
 * give for a pair of SNPs under itest 2 to 5. Tests build a PairData sample, pass it through
 * run_effect, which picks the plain or the one-sex routine and starts from prefilled outputs, and
 * then inspect the returned EffectOut. The prefilled numbers show which entries a routine wrote
 * and which it left alone. Expected results come from a worked example, from degenerate samples,
 * or from a second run that must agree.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "common/effects.hpp"
#include "common/pair_data.hpp"

namespace {

using zandik_test::make_pair_data;
using zandik_test::PairData;
using zandik_test::subset;

constexpr int kMiss = -9;
// Indexed by itest - 2, so itest 5 reads entry 3 and gets 9.
constexpr int kValueCount[] = {4, 6, 6, 9};  // R for itest 2 .. 5

struct EffectOut {
  std::array<double, 9> ageff2{};
  std::array<int, 9> agord2{};
  std::array<double, 9> agfrq2{};
};

// Outputs pre-filled with the caller's values -5.5, 77 and -6.5.
EffectOut prefilled() {
  // Unusual start values are needed because 0 is itself a result: entries past the value count are
  // set to 0 in ageff2 and agfrq2, while agord2 keeps its 77 there.
  EffectOut e;
  e.ageff2.fill(-5.5);
  e.agord2.fill(77);
  e.agfrq2.fill(-6.5);
  return e;
}

EffectOut run_effect(const PairData& d, int itest, int sexcode = 0) {
  EffectOut e = prefilled();
  if (sexcode == 0)
    zandik::TWO_EFFECT(d.nind(), d.pheno.data(), d.geno1.data(), d.geno2.data(), kMiss, itest, e.ageff2.data(),
                       e.agord2.data(), e.agfrq2.data());
  else
    zandik::TWO_EFFECT_SEX(d.nind(), d.pheno.data(), d.geno1.data(), d.geno2.data(), kMiss, d.sex.data(), sexcode,
                           itest, e.ageff2.data(), e.agord2.data(), e.agfrq2.data());
  return e;
}

// The 100 individuals of the worked example (9, 18, 3 / 12, 30, 8 / 4, 10, 6 in
// cells 1 .. 9), trait 1 in cell "22_22" and 0 elsewhere, in a seeded random
// order, mixed with individuals that must not count.
PairData worked_example() {
  // Cell k stands for codes k / 3 and k % 3, so k = 5 is codes 1 and 2. The counts add up to 100,
  // which makes each expected cell share simply count / 100.
  const int counts[9] = {9, 18, 3, 12, 30, 8, 4, 10, 6};
  PairData d;
  for (int k = 0; k < 9; ++k)
    for (int r = 0; r < counts[k]; ++r) {
      d.geno1.push_back(k / 3);
      d.geno2.push_back(k % 3);
      d.pheno.push_back(k == 8 ? 1.0 : 0.0);
      d.sex.push_back(1);
    }
  // Two rows carry the missing code, one a NaN trait, and three a SNP code outside 0 to 2.
  // Counting even one would spoil the shares, which rely on a total of exactly 100.
  const struct {
    int g1, g2;
    double y;
  } unused[] = {{2, 2, static_cast<double>(kMiss)}, {2, 5, 1.0}, {-1, 2, 1.0},
                {0, 0, std::numeric_limits<double>::quiet_NaN()}, {3, 0, 4.0}, {1, 1, static_cast<double>(kMiss)}};
  for (const auto& u : unused) {
    d.geno1.push_back(u.g1);
    d.geno2.push_back(u.g2);
    d.pheno.push_back(u.y);
    d.sex.push_back(1);
  }
  std::mt19937 rng(5);
  for (int i = d.nind() - 1; i > 0; --i) {
    // Shuffles by swapping each position with a random one at or below it. Sex is left out of the
    // swaps because it is 1 throughout. The distribution may draw differently under another
    // standard library, so the expected results must not depend on the order.
    const auto j = static_cast<std::size_t>(std::uniform_int_distribution<int>(0, i)(rng));
    const auto ii = static_cast<std::size_t>(i);
    std::swap(d.geno1[ii], d.geno1[j]);
    std::swap(d.geno2[ii], d.geno2[j]);
    std::swap(d.pheno[ii], d.pheno[j]);
  }
  return d;
}

void expect_values(const std::array<double, 9>& got, const std::array<double, 9>& expected, int n,
                   const std::string& what) {
  // Rounding to five digits can be off by up to 5e-5 of the value (0.10294 by 0.000005), so 6e-5
  // just covers it.
  for (int m = 0; m < n; ++m)  // five significant digits
    EXPECT_NEAR(got[m], expected[m], 6e-5 * std::fabs(expected[m])) << what << " value " << m + 1;
  for (int m = n; m < 9; ++m) EXPECT_EQ(got[m], 0.0) << what << " value " << m + 1;
}

TEST(TwoEffectTest, WorkedExampleAaAndDd) {
  const PairData d = worked_example();

  const EffectOut aa = run_effect(d, 2);
  expect_values(aa.ageff2, {0.06, -0.070435, -0.073333, 0.03539}, 4, "AA");
  // Entry m names the value in place m + 1 from the largest down; it is not the rank of value m +
  // 1. Here 0.06 (value 1) comes first, then 0.03539 (value 4).
  const std::array<int, 4> aa_order = {1, 4, 2, 3};
  const std::array<double, 4> haplotypes = {0.3408805578, 0.2091204213, 0.1991204213, 0.2508795787};
  for (int m = 0; m < 4; ++m) {
    EXPECT_EQ(aa.agord2[m], aa_order[m]);
    EXPECT_NEAR(aa.agfrq2[m], haplotypes[m], 5e-11);
  }
  for (int m = 4; m < 9; ++m) {
    EXPECT_EQ(aa.agord2[m], 77) << "ranks beyond R keep the caller's values";
    EXPECT_EQ(aa.agfrq2[m], 0.0);
  }

  const EffectOut dd = run_effect(d, 5);
  expect_values(dd.ageff2, {0.06, -0.070435, 0.15207, -0.073333, 0.03539, -0.10294, 0.093333, -0.10424, -0.14887}, 9,
                "DD");
  const std::array<int, 9> dd_order = {3, 7, 1, 5, 2, 4, 6, 8, 9};
  const std::array<double, 9> cells = {0.09, 0.18, 0.03, 0.12, 0.3, 0.08, 0.04, 0.1, 0.06};
  for (int m = 0; m < 9; ++m) {
    EXPECT_EQ(dd.agord2[m], dd_order[m]);
    EXPECT_NEAR(dd.agfrq2[m], cells[m], 1e-15);
  }

  for (const int itest : {3, 4}) {  // AD, DA: six values
    const EffectOut e = run_effect(d, itest);
    for (int m = 6; m < 9; ++m) {
      EXPECT_EQ(e.ageff2[m], 0.0);
      EXPECT_EQ(e.agfrq2[m], 0.0);
      EXPECT_EQ(e.agord2[m], 77);
    }
  }
}

TEST(TwoEffectTest, EmptyCellOrNoIndividualIsNotTestable) {
  PairData empty_cell = make_pair_data(3, {});
  // Code 5 is out of range, so these individuals drop out and the cell is left without any.
  for (std::size_t i = 0; i < empty_cell.pheno.size(); ++i)
    if (empty_cell.geno1[i] == 1 && empty_cell.geno2[i] == 2) empty_cell.geno1[i] = 5;
  const struct {
    std::string name;
    PairData d;
    int sexcode;
  } cases[] = {{"cell 12_22 empty", empty_cell, 0}, {"nind 0", PairData{}, 0},
               {"no individual of sex code 4", make_pair_data(3, {}), 4}};
  for (const auto& c : cases)
    for (int itest = 2; itest <= 5; ++itest) {
      const EffectOut e = run_effect(c.d, itest, c.sexcode);
      for (int m = 0; m < 9; ++m) {
        EXPECT_EQ(e.agord2[m], 1) << c.name << " itest " << itest;
        EXPECT_EQ(e.ageff2[m], 0.0) << c.name << " itest " << itest;
        EXPECT_EQ(e.agfrq2[m], -6.5) << c.name << " itest " << itest << ": frequencies stay the caller's";
      }
    }
}

TEST(TwoEffectTest, EqualValuesRankInLabelOrder) {
  PairData d = make_pair_data(8, {});
  // A constant trait makes all effects exactly 0, so the order rests on the tie rule alone.
  for (double& y : d.pheno) y = 0.0;
  for (int itest = 2; itest <= 5; ++itest) {
    const EffectOut e = run_effect(d, itest);
    for (int m = 0; m < kValueCount[itest - 2]; ++m) {
      EXPECT_EQ(e.ageff2[m], 0.0);
      EXPECT_EQ(e.agord2[m], m + 1);
    }
  }
}

TEST(TwoEffectTest, OneSexEqualsPlainRoutineOnThatSex) {
  zandik_test::PairDataOptions o;
  o.nind = 500;
  o.missing_geno = 0.05;
  o.missing_trait = 0.05;
  const PairData d = make_pair_data(17, o);
  for (const int sexcode : {1, 2}) {
    const PairData one = subset(d, [&](int i) { return d.sex[static_cast<std::size_t>(i)] == sexcode; });
    for (int itest = 2; itest <= 5; ++itest) {
      const EffectOut a = run_effect(d, itest, sexcode), b = run_effect(one, itest);
      EXPECT_EQ(a.ageff2, b.ageff2) << "sex " << sexcode << " itest " << itest;
      EXPECT_EQ(a.agord2, b.agord2) << "sex " << sexcode << " itest " << itest;
      EXPECT_EQ(a.agfrq2, b.agfrq2) << "sex " << sexcode << " itest " << itest;
    }
  }
}

TEST(TwoEffectTest, SnpOrderExchangesAdAndDa) {
  const PairData d = make_pair_data(29, {});
  PairData swapped = d;
  std::swap(swapped.geno1, swapped.geno2);
  // Equality at the same m means the six values are numbered by the role each SNP plays, not by
  // its argument position.
  for (const auto& [itest, other] : {std::pair{3, 4}, std::pair{4, 3}}) {
    const EffectOut a = run_effect(d, itest), b = run_effect(swapped, other);
    for (int m = 0; m < 6; ++m) {
      EXPECT_NEAR(a.ageff2[m], b.ageff2[m], 1e-12) << itest << " value " << m + 1;
      EXPECT_NEAR(a.agfrq2[m], b.agfrq2[m], 1e-15) << itest << " value " << m + 1;
    }
  }
}

}  // namespace

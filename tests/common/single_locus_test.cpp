#include "common/single_locus.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "common/conventions.hpp"
#include "common/effects.hpp"

namespace {

using zandik::kNotTestable;

constexpr int kMiss = -9;
constexpr double kSentinel = -12345.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

struct Sample {
  std::vector<zandik::GenotypeCode> geno;
  std::vector<double> pheno;
  std::vector<int> sex;  // empty: everybody sex code 1

  int nind() const { return static_cast<int>(geno.size()); }
  std::vector<int> sex_or_ones() const { return sex.empty() ? std::vector<int>(geno.size(), 1) : sex; }
};

// Every output of the four routines and the fast scan path for one sample.
struct Outputs {
  double scan[3];
  double scan_sex[3];
  double detail_pval1[3];
  double detail_sex_pval1[3];
  double testres[5];  // one entry longer than written, as a caller may pass
  double testres_sex[5];
  double fast[3];
  double fast_sex[3];
  int nused = -1;
  int nused_sex = -1;
};

Outputs run_all(const Sample& s, int nfixdf, int itest, int sexcode = 1) {
  Outputs o;
  for (double* v : {o.scan, o.scan_sex, o.detail_pval1, o.detail_sex_pval1, o.fast, o.fast_sex})
    for (int k = 0; k < 3; ++k) v[k] = kSentinel;
  for (int k = 0; k < 5; ++k) o.testres[k] = o.testres_sex[k] = kSentinel;
  const std::vector<int> sex = s.sex_or_ones();
  const int n = s.nind();
  const zandik::GenotypeCode* g = s.geno.data();
  const double* y = s.pheno.data();
  zandik::ONE_SNP_TEST(n, g, y, nfixdf, kMiss, o.scan);
  zandik::ONE_SNP_TEST_SEX(n, y, g, nfixdf, kMiss, sex.data(), sexcode, o.scan_sex);
  zandik::ONE_SNP_TEST1(n, g, y, nfixdf, kMiss, itest, o.testres, o.nused, o.detail_pval1);
  zandik::ONE_SNP_TEST_SEX1(n, y, g, nfixdf, kMiss, sex.data(), sexcode, itest, o.testres_sex, o.nused_sex,
                            o.detail_sex_pval1);
  zandik::one_snp_scan_contrasts(n, g, y, nfixdf, kMiss, nullptr, 0, o.fast);
  zandik::one_snp_scan_contrasts(n, g, y, nfixdf, kMiss, sex.data(), sexcode, o.fast_sex);
  return o;
}

// Class 1 values 0.5, 1.5; class 2 values 1.0, 3.0, 1.5, 2.5; class 3 values 2.5, 3.5.
Sample worked_example() {
  return {{0, 0, 1, 1, 1, 1, 2, 2}, {0.5, 1.5, 1.0, 3.0, 1.5, 2.5, 2.5, 3.5}, {}};
}

TEST(OneSnpTest, WorkedExample) {
  const Outputs o = run_all(worked_example(), 0, 2);
  // F = 20/7 on 2 and 5 df: upper tail (1 + 2F/5)^(-5/2) = (15/7)^(-5/2).
  EXPECT_NEAR(o.scan[0], std::pow(15.0 / 7.0, -2.5), 1e-14);
  EXPECT_NEAR(o.scan[0], 0.1487705, 5e-8);
  EXPECT_NEAR(o.scan[1], 0.0623524, 5e-8);
  EXPECT_EQ(o.scan[2], 1.0);  // e_2 = 0, t_2 = 0
  EXPECT_EQ(o.nused, 8);
  EXPECT_EQ(o.testres[0], o.scan[0]);
  EXPECT_EQ(o.testres[1], o.scan[1]);
  EXPECT_EQ(o.testres[2], -1.0);
  EXPECT_NEAR(o.testres[3], 2.3904572, 5e-8);
  EXPECT_EQ(o.testres[4], kSentinel);  // only four entries are written

  double testres[4];
  double pval1[3];
  int nused = -1;
  const Sample s = worked_example();
  zandik::ONE_SNP_TEST1(s.nind(), s.geno.data(), s.pheno.data(), 0, kMiss, 3, testres, nused, pval1);
  EXPECT_EQ(testres[0], o.scan[0]);
  EXPECT_EQ(testres[1], 1.0);
  EXPECT_EQ(testres[2], 0.0);
  EXPECT_EQ(testres[3], 0.0);
}

void expect_not_testable(const Outputs& o, int nused, const std::string& what) {
  for (const double* v : {o.scan, o.scan_sex, o.detail_pval1, o.detail_sex_pval1})
    for (int k = 0; k < 3; ++k) EXPECT_EQ(v[k], kNotTestable) << what << " pval1 " << k;
  for (const double* v : {o.testres, o.testres_sex}) {
    for (int k = 0; k < 4; ++k) EXPECT_EQ(v[k], kNotTestable) << what << " testres " << k;
    EXPECT_EQ(v[4], kSentinel) << what;
  }
  for (const double* v : {o.fast, o.fast_sex}) {
    EXPECT_EQ(v[0], kSentinel) << what << " fast path writes no P_m";
    EXPECT_EQ(v[1], kNotTestable) << what;
    EXPECT_EQ(v[2], kNotTestable) << what;
  }
  EXPECT_EQ(o.nused, nused) << what;
  EXPECT_EQ(o.nused_sex, nused) << what;
}

TEST(OneSnpTest, EmptyClassIsNotTestable) {
  struct Case {
    std::string what;
    Sample sample;
    int nused;
  };
  const std::vector<Case> cases = {
      {"no 22", {{0, 0, 1, 1, 1}, {1, 2, 3, 4, 5}, {}}, 5},
      {"no 11", {{1, 2, 2}, {1, 2, 3}, {}}, 3},
      {"no 12", {{0, 2, 2, 0}, {1, 2, 3, 4}, {}}, 4},
      {"nind 0", {{}, {}, {}}, 0},
      {"every phenotype missing", {{0, 1, 2, 1}, {kMiss, kMiss, kNaN, kMiss}, {}}, 0},
      {"every genotype code missing", {{5, 3, -1}, {1, 2, 3}, {}}, 0},
      {"22 only with a missing phenotype", {{0, 1, 2, 1}, {1, 2, kMiss, 3}, {}}, 3},
  };
  for (const auto& c : cases) {
    expect_not_testable(run_all(c.sample, 0, 2), c.nused, c.what);
    expect_not_testable(run_all(c.sample, 0, 3), c.nused, c.what);
  }
}

TEST(OneSnpTest, UnusedIndividualsChangeNothing) {
  const Outputs base = run_all(worked_example(), 0, 2);
  // The worked example with individuals interleaved that must not be used:
  // genotype codes 5, 3, -1, a phenotype equal to misscode, one not a number.
  const Sample s = {{5, 0, 0, 3, 1, 1, 1, -1, 1, 2, 1, 0, 2},
                    {100.0, 0.5, 1.5, 50.0, 1.0, 3.0, kMiss, -20.0, 1.5, 2.5, 2.5, kNaN, 3.5},
                    {}};
  const Outputs o = run_all(s, 0, 2);
  EXPECT_EQ(o.nused, 8);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(same_bits(o.scan[k], base.scan[k])) << k;
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(same_bits(o.testres[k], base.testres[k])) << k;

  // A phenotype that differs from misscode by any amount is used.
  Sample near = worked_example();
  near.geno.push_back(1);
  near.pheno.push_back(kMiss + 1e-12);
  const Outputs n = run_all(near, 0, 2);
  EXPECT_EQ(n.nused, 9);
  EXPECT_NE(n.scan[0], base.scan[0]);
}

TEST(OneSnpTest, OneSexRoutinesUseOnlyThatSex) {
  Sample s = worked_example();
  s.sex.assign(s.geno.size(), 1);
  // Sex code 2: classes "11" and "12" only, with values far from the others.
  for (const auto& [g, y] : {std::pair{0, 40.0}, std::pair{1, -7.0}, std::pair{1, 12.0}, std::pair{0, 3.0}}) {
    s.geno.insert(s.geno.begin() + 3, g);
    s.pheno.insert(s.pheno.begin() + 3, y);
    s.sex.insert(s.sex.begin() + 3, 2);
  }
  const Outputs base = run_all(worked_example(), 0, 2);
  const Outputs one = run_all(s, 0, 2, 1);
  EXPECT_EQ(one.nused_sex, 8);
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(same_bits(one.scan_sex[k], base.scan[k])) << k;
    EXPECT_NE(one.scan[k], base.scan[k]) << "all-individual routine uses both sexes, " << k;
  }
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(same_bits(one.testres_sex[k], base.testres[k])) << k;
  EXPECT_EQ(one.nused, 12);

  // No individual of sex code 2 in class "22": not testable for that sex.
  const Outputs two = run_all(s, 0, 2, 2);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(two.scan_sex[k], kNotTestable);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(two.testres_sex[k], kNotTestable);
  EXPECT_EQ(two.nused_sex, 4);
}

TEST(OneSnpTest, EqualClassMeansGiveOne) {
  // Every class holds 1.0 and 3.0: SSG = 0, F = 0, both contrasts 0.
  const Sample s = {{0, 0, 1, 1, 2, 2}, {1.0, 3.0, 1.0, 3.0, 1.0, 3.0}, {}};
  const Outputs o = run_all(s, 0, 2);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(o.scan[k], 1.0) << k;
  EXPECT_EQ(o.testres[2], 0.0);
  EXPECT_EQ(o.testres[3], 0.0);
}

TEST(OneSnpTest, SingleIndividualClassesWithOneErrorDf) {
  // Classes of 1, 1 and 2: N = 4, df = 1. m = (1, 3, 3), SSE = MSE = 0.5,
  // SSG = 3, F = 3: the upper tail of F(2, 1) is (1 + 2F)^(-1/2). With df 1 the
  // t distribution is Cauchy: two-sided p = 1 - 2 atan(t) / pi.
  const Sample s = {{2, 0, 2, 1}, {2.5, 1.0, 3.5, 3.0}, {}};
  const Outputs o = run_all(s, 0, 2);
  auto cauchy_two_sided = [](double t) { return 1.0 - 2.0 * std::atan(t) / std::numbers::pi; };
  EXPECT_NEAR(o.scan[0], 1.0 / std::sqrt(7.0), 1e-14);
  // p = (1/4, 1/4, 1/2): K row 1 = (2/3, 2/15, -4/5), e_1 = -4/3, v_1 = 88/225.
  EXPECT_NEAR(o.testres[2], -4.0 / 3.0, 1e-14);
  EXPECT_NEAR(o.testres[3], std::sqrt(50.0 / 11.0), 1e-13);
  EXPECT_NEAR(o.scan[1], cauchy_two_sided(std::sqrt(50.0 / 11.0)), 1e-14);
  // e_2 = 1, v_2 = (1/4 + 1 + 1/8) x 0.5.
  EXPECT_NEAR(o.scan[2], cauchy_two_sided(1.0 / std::sqrt(0.6875)), 1e-14);
}

Sample scaled(Sample s, double unit) {
  for (double& y : s.pheno) y *= unit;
  return s;
}

TEST(OneSnpTest, NoProbabilityCanBeFormed) {
  const double kInf = std::numeric_limits<double>::infinity();
  const Sample exact_fit = {{0, 0, 1, 1, 2, 2}, {1.0, 1.0, 2.0, 2.0, 3.0, 3.0}, {}};
  struct Case {
    std::string what;
    Sample sample;
    int nfixdf;
    double pval1[3];
    double testres_a[4];  // itest 2
  };
  const std::vector<Case> cases = {
      // One individual per class: df = 0. e_1 = 2/3 - 8/3 = -2 is still given.
      {"df 0", {{0, 1, 2}, {1.0, 2.0, 4.0}, {}}, 0, {1.0, 1.0, 1.0}, {1.0, 1.0, -2.0, 0.0}},
      // Two per class, means 1, 2, 3: e_1 = 2/3 - 2 = -4/3.
      {"df below 0", {{0, 0, 1, 1, 2, 2}, {0.5, 1.5, 1.0, 3.0, 2.5, 3.5}, {}}, 4, {1.0, 1.0, 1.0},
       {1.0, 1.0, -4.0 / 3.0, 0.0}},
      {"df far below 0", {{0, 0, 1, 1, 2, 2}, {0.5, 1.5, 1.0, 3.0, 2.5, 3.5}, {}},
       std::numeric_limits<int>::max(), {1.0, 1.0, 1.0}, {1.0, 1.0, -4.0 / 3.0, 0.0}},
      // Each class constant (means 1, 2, 3): no error variance, while the class
      // means differ and a is -4/3, far beyond rounding: P_m 0, p of a 0 with
      // t infinite; d = 2 - (1 + 3) / 2 is 0: p 1, t 0.
      {"zero mean square", {{0, 0, 1, 1, 2, 2}, {1.0, 1.0, 2.0, 2.0, 3.0, 3.0}, {}}, 0, {0.0, 0.0, 1.0},
       {0.0, 0.0, -4.0 / 3.0, std::numeric_limits<double>::infinity()}},
      // The same far from 0 (1E6 plus steps of 2^-16): the same answer.
      {"zero mean square, offset", {{0, 0, 1, 1, 2, 2}, {1e6, 1e6, 1e6 + 0x1p-16, 1e6 + 0x1p-16, 1e6 + 0x1p-15, 1e6 + 0x1p-15}, {}},
       0, {0.0, 0.0, 1.0}, {0.0, 0.0, -4.0 / 3.0 * 0x1p-16, std::numeric_limits<double>::infinity()}},
      // A constant trait: the a coefficients of (0, 1, 2, 2) do not sum to 0 in
      // floating point, so the estimate is rounding noise over a zero mean
      // square; it must not read as a perfect association.
      {"constant trait", {{0, 1, 2, 2}, {1.0, 1.0, 1.0, 1.0}, {}}, 0, {1.0, 1.0, 1.0}, {1.0, 1.0, 0.0, 0.0}},
      // Constant at 0.1: the class means are not exactly 0.1, so the residuals
      // are rounding noise (about 1E-17), which is no variance either.
      {"constant trait, inexact means",
       {{0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2}, std::vector<double>(13, 0.1), {}}, 0, {1.0, 1.0, 1.0},
       {1.0, 1.0, 0.0, 0.0}},
      // Equal class means whose SSG computes to -6.9E-18.
      {"SSG below 0 by rounding", {{0, 0, 1, 1, 2, 2}, {0.0, 0.2, 0.0, 0.2, 0.0, 0.2}, {}}, 0, {1.0, 1.0, 1.0},
       {1.0, 1.0, 0.0, 0.0}},
      // The exact fit in units of 2^500 and 2^-400: the sums keep their range,
      // the answer is the one in unit 1.
      {"zero mean square, 2^500", scaled(exact_fit, 0x1p500), 0, {0.0, 0.0, 1.0},
       {0.0, 0.0, -4.0 / 3.0 * 0x1p500, kInf}},
      {"zero mean square, 2^-400", scaled(exact_fit, 0x1p-400), 0, {0.0, 0.0, 1.0},
       {0.0, 0.0, -4.0 / 3.0 * 0x1p-400, kInf}},
      // Units of 2^516 (about 1E155: the squares overflow) and 2^-565 (about
      // 1E-170: every square underflows to 0): no judgement can be made, with
      // or without within-class spread; the estimates are still computed.
      {"squares overflow", scaled(worked_example(), 0x1p516), 0, {1.0, 1.0, 1.0}, {1.0, 1.0, -0x1p516, 0.0}},
      {"squares overflow, exact fit", scaled(exact_fit, 0x1p516), 0, {1.0, 1.0, 1.0},
       {1.0, 1.0, -4.0 / 3.0 * 0x1p516, 0.0}},
      {"squares underflow", scaled(worked_example(), 0x1p-565), 0, {1.0, 1.0, 1.0}, {1.0, 1.0, -0x1p-565, 0.0}},
      {"squares underflow, exact fit", scaled(exact_fit, 0x1p-565), 0, {1.0, 1.0, 1.0},
       {1.0, 1.0, -4.0 / 3.0 * 0x1p-565, 0.0}},
  };
  for (const auto& c : cases) {
    const Outputs o = run_all(c.sample, c.nfixdf, 2);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(o.scan[k], c.pval1[k]) << c.what << " pval1 " << k;
    for (int k = 0; k < 4; ++k) {
      if (std::isinf(c.testres_a[k]))
        EXPECT_EQ(o.testres[k], c.testres_a[k]) << c.what << " testres " << k;
      else
        EXPECT_NEAR(o.testres[k], c.testres_a[k], 1e-14 * std::max(1.0, std::fabs(c.sample.pheno[0])))
            << c.what << " testres " << k;
    }
    for (int k = 1; k < 3; ++k) EXPECT_EQ(o.fast[k], o.scan[k]) << c.what << " contrast scan " << k;
  }
  // A huge negative nfixdf makes the error df overflow an int; it is clamped.
  const Outputs big = run_all(worked_example(), std::numeric_limits<int>::min(), 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_GE(big.scan[k], 0.0);
    EXPECT_LE(big.scan[k], 1.0);
  }
}

// Seeded random samples with missing genotypes, missing phenotypes, both sex
// codes, coarse values (ties, constant classes) and df from below 0 upwards.
Sample random_sample(std::mt19937& rng) {
  std::uniform_int_distribution<int> size(0, 24);
  std::uniform_int_distribution<int> code(0, 9);
  std::uniform_int_distribution<int> grid(-6, 6);
  std::normal_distribution<double> normal(0.0, 1.5);
  const int nind = size(rng);
  const bool coarse = code(rng) < 3;
  Sample s;
  for (int i = 0; i < nind; ++i) {
    const int c = code(rng);
    s.geno.push_back(c < 8 ? c % 3 : (c == 8 ? 5 : -1));
    const int m = code(rng);
    s.pheno.push_back(m == 0 ? kMiss : (m == 1 ? kNaN : (coarse ? 0.5 * grid(rng) : normal(rng))));
    s.sex.push_back(1 + code(rng) % 2);
  }
  return s;
}

TEST(OneSnpTest, DetailAndFastRoutinesReturnTheScanValues) {
  std::mt19937 rng(20240611u);
  std::uniform_int_distribution<int> fixdf(0, 5);
  int testable = 0;
  for (int rep = 0; rep < 3000; ++rep) {
    const Sample s = random_sample(rng);
    const int itest = 2 + rep % 2;
    const int sexcode = 1 + (rep / 2) % 2;
    const Outputs o = run_all(s, fixdf(rng), itest, sexcode);
    const std::string at = "sample " + std::to_string(rep);
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(same_bits(o.detail_pval1[k], o.scan[k])) << at;
      EXPECT_TRUE(same_bits(o.detail_sex_pval1[k], o.scan_sex[k])) << at;
      for (const double v : {o.scan[k], o.scan_sex[k]}) {
        EXPECT_GE(v, 0.0) << at;
        EXPECT_LE(v, 1.0) << at;
      }
    }
    EXPECT_TRUE(same_bits(o.testres[0], o.scan[0])) << at;
    EXPECT_TRUE(same_bits(o.testres[1], o.scan[itest - 1])) << at;
    EXPECT_TRUE(same_bits(o.testres_sex[0], o.scan_sex[0])) << at;
    EXPECT_TRUE(same_bits(o.testres_sex[1], o.scan_sex[itest - 1])) << at;
    EXPECT_GE(o.testres[3], 0.0) << at;
    for (int k = 1; k < 3; ++k) {
      EXPECT_TRUE(same_bits(o.fast[k], o.scan[k])) << at;
      EXPECT_TRUE(same_bits(o.fast_sex[k], o.scan_sex[k])) << at;
    }
    EXPECT_EQ(o.fast[0], kSentinel) << at;

    int nused = 0;
    int nused_sex = 0;
    for (int i = 0; i < s.nind(); ++i) {
      const bool used = s.geno[i] >= 0 && s.geno[i] <= 2 && s.pheno[i] != kMiss && !std::isnan(s.pheno[i]);
      nused += used;
      nused_sex += used && s.sex[i] == sexcode;
    }
    EXPECT_EQ(o.nused, nused) << at;
    EXPECT_EQ(o.nused_sex, nused_sex) << at;
    testable += o.scan[0] != kNotTestable;
  }
  EXPECT_GT(testable, 1000);  // the samples exercise the testable path too
}

// The shared re-test of the kept a and d rows: both contrasts and both effect
// tables are those of the separate routines, bit for bit, testable or not.
TEST(OneSnpTest, DetailOfBothContrastsEqualsTheSeparateRoutines) {
  std::mt19937 rng(20261226u);
  std::uniform_int_distribution<int> fixdf(0, 5);
  for (int rep = 0; rep < 2000; ++rep) {
    const Sample s = random_sample(rng);
    const int n = s.nind();
    const int nfixdf = fixdf(rng);
    const int sexcode = 1 + rep % 2;
    for (const bool one_sex : {false, true}) {
      const int* sex = one_sex ? s.sex.data() : nullptr;
      zandik::OneSnpDetailBoth both;
      zandik::one_snp_detail_both(n, s.geno.data(), s.pheno.data(), nfixdf, kMiss, sex, sexcode, both);
      for (int itest = 2; itest <= 3; ++itest) {
        const auto j = static_cast<std::size_t>(itest - 2);
        double testres[4], pval1[3], ageff[6];
        int nused = -1;
        int agord[3] = {1, 1, 1};
        if (one_sex) {
          zandik::ONE_SNP_TEST_SEX1(n, s.pheno.data(), s.geno.data(), nfixdf, kMiss, sex, sexcode, itest, testres,
                                    nused, pval1);
          zandik::ONE_EFFECT_SEX(n, s.geno.data(), s.pheno.data(), kMiss, sex, sexcode, itest, ageff, agord);
        } else {
          zandik::ONE_SNP_TEST1(n, s.geno.data(), s.pheno.data(), nfixdf, kMiss, itest, testres, nused, pval1);
          zandik::ONE_EFFECT(n, s.geno.data(), s.pheno.data(), itest, kMiss, ageff, agord);
        }
        const std::string at = "sample " + std::to_string(rep) + " itest " + std::to_string(itest);
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(same_bits(both.testres[j][k], testres[k])) << at;
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(same_bits(both.pval1[k], pval1[k])) << at;
        for (int k = 0; k < 6; ++k) EXPECT_TRUE(same_bits(both.ageff[j][k], ageff[k])) << at;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(both.agord[j][k], agord[k]) << at;
        EXPECT_EQ(both.nused, nused) << at;
      }
    }
  }
}

}  // namespace

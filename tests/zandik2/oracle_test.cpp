// Both block-whitened tests against the dense generalized-least-squares oracle
// of family_data.hpp, against the library's tests where every record is its
// own family, and under a change of the trait's unit.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/partition.hpp"
#include "common/single_locus.hpp"
#include "common/two_locus.hpp"
#include "zandik2/block_tests.hpp"
#include "zandik2/family_data.hpp"

namespace {

using z2test::FamilyData;
using z2test::kMiss;
using z2test::Matrix;

// The bound is relative for expected values above 1 in size and absolute below: with tol 1e-9, a
// value of 250 may differ by 2.5e-7, a p-value of 0.01 by 1e-9. A NaN on either side fails, since
// the comparison is then false.
void expect_rel(double got, double want, double tol, const std::string& what) {
  EXPECT_LE(std::fabs(got - want), tol * std::fmax(1.0, std::fabs(want))) << what << ": " << got << " vs " << want;
}

// The textbook GLS class (cell) means of all present records, from V^-1 =
// (I - varfam / (varres + s varfam) J) / varres per family of s records.
std::vector<double> textbook_gls_means(const FamilyData& d, bool pair) {
  const std::size_t p = pair ? 9 : 3;
  Matrix a(p, std::vector<double>(p, 0.0));
  std::vector<double> rhs(p, 0.0);
  // Families are independent, so the normal equations are sums over families, and s counts only
  // the records with a trait. Each class or cell needs at least one such record, or the matrix is
  // singular.
  for (const auto& fam : z2test::present_by_family(d)) {
    const double s = static_cast<double>(fam.size());
    const double g = d.varfam / (d.varres + s * d.varfam);
    for (const std::size_t i : fam) {
      for (const std::size_t j : fam) {
        // With varfam 0.6, varres 1.4 and s = 3, g is 0.6 / 3.2 = 0.1875: the diagonal entry is
        // 0.8125 / 1.4 = 0.580, the others -0.1875 / 1.4 = -0.134.
        const double vinv = ((i == j ? 1.0 : 0.0) - g) / d.varres;
        const std::vector<double> xi = z2test::full_row(d, i, pair), xj = z2test::full_row(d, j, pair);
        for (std::size_t u = 0; u < p; ++u) {
          // A record with a missing genotype has a zero row and adds nothing as i, but as j its
          // trait value still enters the right side through the family covariance. Dropping it
          // would give other means than the whitened fit.
          rhs[u] += xi[u] * vinv * d.yraw[j];
          for (std::size_t v = 0; v < p; ++v) a[u][v] += xi[u] * vinv * xj[v];
        }
      }
    }
  }
  // a b = rhs, solved as the least-squares fit of rhs on the rows of a.
  return z2test::ols(a, rhs).b;
}

// Contrast rows for the pair test from the cell counts, of which at least one must be nonzero.
// Three index orders meet here: counts and the returned columns run as 3 * g1 + g2, the
// frequencies handed to PARTITION as g1 + 3 * g2, and its 4 by 9 result is stored column by
// column. The cell g1 = 1, g2 = 2 is thus count 5 but frequency 7.
Matrix pair_contrasts(const std::vector<int>& count) {
  int n = 0;
  for (const int c : count) n += c;
  std::array<double, 9> gfrq{};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      gfrq[static_cast<std::size_t>(a + 3 * b)] = static_cast<double>(count[static_cast<std::size_t>(3 * a + b)]) / n;
  std::array<double, 36> concoef{};
  zandik::PARTITION(gfrq.data(), concoef.data());
  Matrix k(4, std::vector<double>(9));
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t c = 0; c < 9; ++c) k[i][c] = concoef[i + 4 * c];
  return k;
}

// Seeded data sets: the default families, and large families with many
// missing genotypes, whose blocks hold every record pattern before their last
// record (the whole-block sums must not run past their pattern list).
struct DataCase {
  unsigned seed;
  z2test::FamilyOptions options;
};
// Eight repeats of 16 + 9 give 200 records. A missing code hits one SNP of the pair, so about 65%
// of the records keep both genotypes while each single SNP loses about 17.5%.
const z2test::FamilyOptions kLargeFamilies{.sizes = {16, 9}, .repeats = 8, .missing_geno = 0.35};

TEST(DenseOracleTest, SingleLocusEqualsDenseGls) {
  for (const DataCase& data : {DataCase{11u, {}}, DataCase{12u, {}}, DataCase{13u, {}}, DataCase{14u, kLargeFamilies}}) {
    const unsigned seed = data.seed;
    const FamilyData d = z2test::make_family_data(seed, data.options);
    const std::vector<double> pheno = z2test::whitened_pheno(d);
    const zandik2::WhitenedTrait trait = z2test::make_trait(d, pheno);
    for (const bool one_sex : {false, true}) {
      const std::string at = "seed " + std::to_string(seed) + (one_sex ? " one sex" : " all");
      const int sexonly = one_sex ? 1 : 0;
      const zandik2::OneSnpTestDetail det = zandik2::one_snp_test_detail(trait, d.geno1.data(), 2, sexonly);
      // Built here only for its class counts, which the contrast rows need; oracle_test builds the
      // same design again for its own fits.
      const z2test::DenseDesign dd = z2test::dense_design(d, false, one_sex);
      const z2test::OracleTest o = z2test::oracle_test(d, false, one_sex, 2, z2test::one_snp_contrasts(dd.count));
      ASSERT_TRUE(det.testable) << at;
      EXPECT_EQ(det.nused, o.nused) << at;
      EXPECT_EQ(det.df, o.df) << at;
      for (std::size_t c = 0; c < 3; ++c) expect_rel(det.mean[c], o.mean[c], 1e-9, at + " mean");
      expect_rel(det.f, o.f, 1e-9, at + " F");
      expect_rel(det.pm, o.p_overall, 1e-9, at + " P_m");
      int nused = -1;
      std::array<double, 7> snpres{};
      zandik2::ONE_SNP_TEST_SEX(trait, d.geno1.data(), 2, sexonly, nused, snpres.data());
      EXPECT_EQ(nused, o.nused);
      expect_rel(snpres[0], o.p_overall, 1e-9, at + " slot 1");
      for (std::size_t i = 0; i < 2; ++i) {
        expect_rel(snpres[1 + i], o.pvalue[i], 1e-9, at + " p");
        expect_rel(snpres[3 + i], o.estimate[i], 1e-9, at + " estimate");
        expect_rel(snpres[5 + i], o.tvalue[i], 1e-9, at + " t");
      }
      // The textbook means apply only when all rows are kept, for then the products of the
      // whitened rows add up to X' V^-1 X. The one-sex fit whitens each family whole and drops
      // rows afterwards, which is not the GLS fit of the remaining records.
      if (!one_sex) {
        const std::vector<double> gls = textbook_gls_means(d, false);
        for (std::size_t c = 0; c < 3; ++c) expect_rel(det.mean[c], gls[c], 1e-9, at + " textbook GLS mean");
      }
    }
  }
}

TEST(DenseOracleTest, TwoLocusEqualsDenseGls) {
  // Nine cells need more data than three classes. The rarest cells have probability 0.25 * 0.2025,
  // about 0.05, so 210 records give about 10 in each and half that in one sex; the default 84
  // would leave about 2, and an empty cell makes the oracle's normal matrix singular.
  const z2test::FamilyOptions ten_repeats{.repeats = 10};
  for (const DataCase& data :
       {DataCase{21u, ten_repeats}, DataCase{22u, ten_repeats}, DataCase{23u, ten_repeats}, DataCase{24u, kLargeFamilies}}) {
    const unsigned seed = data.seed;
    const FamilyData d = z2test::make_family_data(seed, data.options);
    const std::vector<double> pheno = z2test::whitened_pheno(d);
    const zandik2::WhitenedTrait trait = z2test::make_trait(d, pheno);
    for (const bool one_sex : {false, true}) {
      const std::string at = "seed " + std::to_string(seed) + (one_sex ? " one sex" : " all");
      const int sexonly = one_sex ? 1 : 0;
      const zandik2::TwoSnpTestDetail det =
          zandik2::two_snp_test_detail(trait, d.geno1.data(), d.geno2.data(), 1, sexonly);
      const z2test::DenseDesign dd = z2test::dense_design(d, true, one_sex);
      const z2test::OracleTest o = z2test::oracle_test(d, true, one_sex, 1, pair_contrasts(dd.count));
      ASSERT_TRUE(det.testable) << at;
      EXPECT_EQ(det.nused, o.nused) << at;
      EXPECT_EQ(det.df, o.df) << at;
      for (std::size_t c = 0; c < 9; ++c) expect_rel(det.mean[c], o.mean[c], 1e-9, at + " mean");
      expect_rel(det.f, o.f, 1e-9, at + " F");
      std::array<double, 5> pval2{};
      std::array<double, 8> pairest{};
      zandik2::TWO_SNP_TEST_SEX(trait, d.geno1.data(), d.geno2.data(), 1, sexonly, pval2.data(), pairest.data());
      expect_rel(pval2[0], o.p_overall, 1e-9, at + " P_I");
      // Slot 0 of pval2 is the overall p, so the contrast p-values start at 1; pairest holds four
      // estimates followed by their four t values.
      for (std::size_t i = 0; i < 4; ++i) {
        expect_rel(pval2[1 + i], o.pvalue[i], 1e-9, at + " p");
        expect_rel(pairest[i], o.estimate[i], 1e-9, at + " estimate");
        expect_rel(pairest[4 + i], o.tvalue[i], 1e-9, at + " t");
      }
      if (!one_sex) {
        const std::vector<double> gls = textbook_gls_means(d, true);
        for (std::size_t c = 0; c < 9; ++c) expect_rel(det.mean[c], gls[c], 1e-9, at + " textbook GLS mean");
      }
    }
  }
}

TEST(DenseOracleTest, OneRecordFamiliesGiveTheLibraryTests) {
  // Every record its own family, no missing genotype: the whitening only
  // scales, and the p-values are the library's. zandik2's nfixdf counts the
  // intercept: its single-locus df subtracts 2 where the library's subtracts 3,
  // so the library gets nfixdf - 1; both pair tests subtract 9.
  for (const unsigned seed : {31u, 32u}) {
    const FamilyData d = z2test::make_family_data(seed, {.sizes = {1}, .repeats = 160, .missing_geno = 0.0});
    // A family of one has the factor sqrt(0.6 + 1.4), so trait and design rows are divided by the
    // same number. It cancels from the means, and from F and t, which are ratios.
    const std::vector<double> pheno = z2test::whitened_pheno(d);
    const zandik2::WhitenedTrait trait = z2test::make_trait(d, pheno);
    const int n = d.nind();
    for (const int sexonly : {0, 1}) {
      const std::string at = "seed " + std::to_string(seed) + " sexonly " + std::to_string(sexonly);
      std::array<double, 3> lib1{};
      if (sexonly == 1)
        zandik::ONE_SNP_TEST_SEX(n, d.yraw.data(), d.geno1.data(), 2, kMiss, d.sex.data(), 1, lib1.data());
      else
        zandik::ONE_SNP_TEST(n, d.geno1.data(), d.yraw.data(), 2, kMiss, lib1.data());
      int nused = 0;
      std::array<double, 7> snpres{};
      // The library call above got the raw trait and nfixdf 2, this one the whitened trait and 3:
      // both reach df n - 5 for n counted records. Only the three p-values have a counterpart to
      // compare.
      zandik2::ONE_SNP_TEST_SEX(trait, d.geno1.data(), 3, sexonly, nused, snpres.data());
      for (std::size_t k = 0; k < 3; ++k) expect_rel(snpres[k], lib1[k], 1e-9, at + " pval1");

      std::array<double, 5> lib2{}, pval2{};
      std::array<double, 8> pairest{};
      if (sexonly == 1)
        zandik::TWO_SNP_TEST_SEX(n, d.yraw.data(), d.geno1.data(), d.geno2.data(), 3, kMiss, d.sex.data(), 1,
                                 lib2.data());
      else
        zandik::TWO_SNP_TEST(n, d.yraw.data(), d.geno1.data(), d.geno2.data(), 3, kMiss, lib2.data());
      zandik2::TWO_SNP_TEST_SEX(trait, d.geno1.data(), d.geno2.data(), 3, sexonly, pval2.data(), pairest.data());
      // If both pair tests returned this same fixed value, the comparisons below would pass
      // without comparing any fit.
      ASSERT_NE(lib2[0], 0.999) << at;
      for (std::size_t k = 0; k < 5; ++k) expect_rel(pval2[k], lib2[k], 1e-9, at + " pval2");
    }
  }
}

TEST(DenseOracleTest, TheUnitOfTheTraitChangesOnlyTheEstimates) {
  // The trait times u: its variance components times u^2, its whitened values
  // the same. Every p and t stays, every estimate scales by u. (u = 1E4 also
  // puts the whitened normal matrices far below GINV's absolute pivot
  // tolerance.)
  const FamilyData d = z2test::make_family_data(41, {.repeats = 7});
  const std::vector<double> pheno = z2test::whitened_pheno(d);
  const zandik2::WhitenedTrait base = z2test::make_trait(d, pheno);
  for (const double u : {10.0, 1.0e4}) {
    // The raw trait stays unscaled in the copy, because make_trait reads it only to count present
    // records; the fitted values come from pheno. For u = 10 the components become 60 and 140 and
    // the factor grows tenfold, so the whitened design shrinks tenfold, its normal matrix a
    // hundredfold, and the coefficients grow by 10.
    FamilyData scaled = d;
    scaled.varfam *= u * u;
    scaled.varres *= u * u;
    const zandik2::WhitenedTrait trait = z2test::make_trait(scaled, pheno);
    for (const int sexonly : {0, 1}) {
      const std::string at = "unit " + std::to_string(u) + " sexonly " + std::to_string(sexonly);
      int n0 = 0, n1 = 0;
      std::array<double, 7> s0{}, s1{};
      zandik2::ONE_SNP_TEST_SEX(base, d.geno2.data(), 1, sexonly, n0, s0.data());
      zandik2::ONE_SNP_TEST_SEX(trait, d.geno2.data(), 1, sexonly, n1, s1.data());
      ASSERT_NE(s0[0], 0.999);
      // Indexes 3 and 4 are the a and d estimates, in trait units; the p-values and t values
      // around them have no unit.
      for (std::size_t k = 0; k < 7; ++k)
        expect_rel(s1[k], (k == 3 || k == 4) ? u * s0[k] : s0[k], 1e-9, at + " snpres " + std::to_string(k));
      std::array<double, 5> p0{}, p1{};
      std::array<double, 8> e0{}, e1{};
      zandik2::TWO_SNP_TEST_SEX(base, d.geno1.data(), d.geno2.data(), 1, sexonly, p0.data(), e0.data());
      zandik2::TWO_SNP_TEST_SEX(trait, d.geno1.data(), d.geno2.data(), 1, sexonly, p1.data(), e1.data());
      ASSERT_NE(p0[0], 0.999);
      for (std::size_t k = 0; k < 5; ++k) expect_rel(p1[k], p0[k], 1e-9, at + " pval2 " + std::to_string(k));
      // The first half of the array scales with the unit and the second half, the t values, must
      // not.
      for (std::size_t k = 0; k < 4; ++k) {
        expect_rel(e1[k], u * e0[k], 1e-9, at + " estimate " + std::to_string(k));
        expect_rel(e1[k + 4], e0[k + 4], 1e-9, at + " t " + std::to_string(k));
      }
    }
  }
}

}  // namespace

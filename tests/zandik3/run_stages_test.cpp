#include "zandik3/run_stages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "io/run_error.hpp"
#include "scan/phenotype_file.hpp"
#include "zandik1/adjustment.hpp"

namespace {

namespace scan = zandik::scan;
using Column = std::vector<double>;

constexpr int kMiss = -9;

// Phenotype columns of the records: 1 first key, 2 second key, 3 class, 4
// covariate, 5 and 6 traits; column 7 is the row-number column.
struct Records {
  std::vector<Column> cols;  // 6 columns of nind values, file order

  int nind() const { return static_cast<int>(cols[0].size()); }
  scan::PhenotypeTable table() const {
    scan::PhenotypeTable t(nind(), 7);
    for (int j = 1; j <= 6; ++j) std::copy(cols[j - 1].begin(), cols[j - 1].end(), t.column(j));
    for (int i = 1; i <= nind(); ++i) t.at(i, 7) = i;
    return t;
  }
};

scan::ScanSettings settings_for(int nind, std::vector<int> factorcol = {3}, std::vector<int> covarcol = {4}) {
  scan::ScanSettings s;
  s.ntrait = 2;
  s.traitcol = {5, 6};
  s.record4.pedcol = {9, 1, 2};  // pedcol(1) is not used
  s.record4.sexcol = 1;
  s.misscode = kMiss;
  s.nind = nind;
  s.nfactor = static_cast<int>(factorcol.size());
  s.factorcol = std::move(factorcol);
  s.ncovar = static_cast<int>(covarcol.size());
  s.covarcol = std::move(covarcol);
  return s;
}

// Families of 1 to 6 records with a family effect, a class factor of 3 levels,
// a covariate and two traits, the second missing on a few records; first keys
// 0 for every seventh family (records of their own).
Records simulated_records(unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_int_distribution<int> size(1, 6);
  Records r;
  r.cols.assign(6, Column());
  for (int b = 1; b <= 16; ++b) {
    const double family_effect = normal(gen);
    const int s = size(gen);
    for (int k = 0; k < s; ++k) {
      const double level = static_cast<double>(1 + (b + k) % 3);
      const double cov = normal(gen);
      r.cols[0].push_back(b % 7 == 0 ? 0.0 : 100.0 + b);
      r.cols[1].push_back(500.0 + b);
      r.cols[2].push_back(level);
      r.cols[3].push_back(cov);
      r.cols[4].push_back(10.0 + 0.5 * level - 0.8 * cov + family_effect + normal(gen));
      r.cols[5].push_back((b + k) % 9 == 0 ? kMiss : 3.0 * normal(gen) + 2.0 * family_effect);
    }
  }
  return r;
}

TEST(FamilyAdjustmentTest, RecordsOfTheirOwnGiveTheLeastSquaresResiduals) {
  // Every first key 0: every record is a family of its own, so the GLS fit is
  // the least-squares fit, and with a class factor (whose indicators add up to
  // the intercept) the adjusted values are zandik1's residuals.
  Records r = simulated_records(5u);
  std::fill(r.cols[0].begin(), r.cols[0].end(), 0.0);
  const scan::ScanSettings s = settings_for(r.nind());
  const zandik3::FamilyAdjustment gls = zandik3::adjust_for_families(r.table(), s, "pheno.dat");
  EXPECT_EQ(gls.nblock, r.nind());
  EXPECT_EQ(gls.maxblock, 1);

  const scan::PhenotypeTable table = r.table();
  const Column ytrait = scan::trait_values(table, s.traitcol);
  const scan::AdjustedTraits ls =
      zandik1::adjust_fixed_effects(table, s.factorcol, s.covarcol, ytrait, s.ntrait, kMiss);
  // The intercept is one more design column than zandik1's.
  EXPECT_EQ(gls.traits.nfixdf, ls.nfixdf + 1);
  EXPECT_EQ(gls.traits.nfixdf, 1 + 3 + 1 - 1);
  for (int t = 1; t <= 2; ++t) {
    for (int i = 0; i < r.nind(); ++i) {
      const double expected = ls.column(t)[i];
      if (expected == kMiss) {
        EXPECT_EQ(gls.traits.column(t)[i], kMiss) << t << " " << i;
      } else {
        EXPECT_NEAR(gls.traits.column(t)[i], expected, 1e-12 * (1.0 + std::fabs(ytrait[static_cast<std::size_t>(i)])))
            << "trait " << t << ", record " << i;
      }
    }
  }
}

TEST(FamilyAdjustmentTest, FileOrderOfTheRecordsChangesNothingButTheirOrder) {
  // The same records in another file order in which the records of equal keys
  // keep their relative order (so the family order is the same): every record
  // gets the same adjusted value, bit for bit, at its new position.
  const Records r = simulated_records(9u);
  const int n = r.nind();
  std::vector<std::size_t> perm(static_cast<std::size_t>(n));
  std::iota(perm.begin(), perm.end(), std::size_t{0});
  std::shuffle(perm.begin(), perm.end(), std::mt19937(11u));
  // The positions that a group of equal keys takes go to its records in order.
  std::vector<bool> done(perm.size(), false);
  for (std::size_t i = 0; i < perm.size(); ++i) {
    if (done[i]) continue;
    std::vector<std::size_t> group;
    for (std::size_t j = i; j < perm.size(); ++j)
      if (r.cols[0][j] == r.cols[0][i] && r.cols[1][j] == r.cols[1][i]) group.push_back(j);
    std::vector<std::size_t> positions;
    for (const std::size_t j : group) positions.push_back(perm[j]);
    std::sort(positions.begin(), positions.end());
    for (std::size_t k = 0; k < group.size(); ++k) {
      perm[group[k]] = positions[k];
      done[group[k]] = true;
    }
  }
  Records s = r;
  for (std::size_t j = 0; j < r.cols.size(); ++j)
    for (std::size_t i = 0; i < perm.size(); ++i) s.cols[j][perm[i]] = r.cols[j][i];

  const scan::ScanSettings settings = settings_for(n);
  const zandik3::FamilyAdjustment a = zandik3::adjust_for_families(r.table(), settings, "pheno.dat");
  const zandik3::FamilyAdjustment b = zandik3::adjust_for_families(s.table(), settings, "pheno.dat");
  EXPECT_GT(a.maxblock, 2);
  EXPECT_NE(perm, std::vector<std::size_t>(perm.size()));
  for (int t = 1; t <= 2; ++t)
    for (std::size_t i = 0; i < perm.size(); ++i)
      EXPECT_EQ(a.traits.column(t)[i], b.traits.column(t)[perm[i]]) << t << " " << i;
}

// Runs f, which must refuse the run with exactly the line expected.
template <typename F>
void expect_refusal(F f, const std::string& expected) {
  try {
    f();
    ADD_FAILURE() << "no refusal: " << expected;
  } catch (const zandik::io::RunError& e) {
    EXPECT_EQ(e.status(), zandik::io::kRefusalStatus);
    EXPECT_EQ(std::string(e.line()), expected);
  }
}

TEST(FamilySettingsTest, KeyColumnsAndNind) {
  // maxcol 6 (traits 5 and 6): the keys may name columns 1 to 7, 7 the row numbers.
  scan::ScanSettings s = settings_for(10);
  for (const int col : {1, 6, 7}) {
    s.record4.pedcol = {0, col, 7 - col + 1};
    zandik3::refuse_family_settings(s);
  }
  s.record4.pedcol = {-5, 8, 2};
  expect_refusal([&] { zandik3::refuse_family_settings(s); },
                 "error: pedcol(2) is 8 in parameter.dat; the first family key column must be 1 to 7 (the "
                 "phenotype columns read, or 7 for the record numbers)");
  s.record4.pedcol = {1, 2, 0};
  expect_refusal([&] { zandik3::refuse_family_settings(s); },
                 "error: pedcol(3) is 0 in parameter.dat; the second family key column must be 1 to 7 (the "
                 "phenotype columns read, or 7 for the record numbers)");
  s.record4.pedcol = {1, 2, 1};
  s.nind = 0;
  expect_refusal([&] { zandik3::refuse_family_settings(s); },
                 "error: nind is 0 in parameter.dat; the family scan needs at least 1 individual");
}

TEST(FamilySettingsTest, KeyValuesWithoutA32BitIntegerPartAreRefused) {
  Records r = simulated_records(3u);
  r.cols[1][4] = 2147483648.0;
  expect_refusal([&] { zandik3::adjust_for_families(r.table(), settings_for(r.nind()), "/data/pheno.dat"); },
                 "error: the second family key of individual 5 (record 6 of /data/pheno.dat, column 2) 2.14748e+09 "
                 "has an integer part outside the 32-bit integers");
  r.cols[1][4] = 2147483647.9;  // integer part 2^31 - 1
  EXPECT_NO_THROW(zandik3::adjust_for_families(r.table(), settings_for(r.nind()), "/data/pheno.dat"));
}

TEST(AllelePairRowLayoutTest, GroupsPerLine) {
  scan::ScanSettings s;
  s.genofmt = 2;
  for (const auto& [snpcol, groups] : {std::pair{1, 2000000}, std::pair{2, 200000}, std::pair{21, 200000}}) {
    s.snpcol = snpcol;
    const scan::GenotypeLayout layout = zandik3::allele_pair_row_layout(s);
    EXPECT_EQ(layout.groups_per_line, groups) << snpcol;
    EXPECT_EQ(layout.snpcol, snpcol);
    EXPECT_TRUE(layout.allele_pairs());
  }
}

}  // namespace

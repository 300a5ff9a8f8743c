/*
 * Pins the text rows of the single-locus report to the character: a figure row with log10(1 / p)
 * of three tests, and a result row with its genotype or allele groups. Two tests fill a
 * SingleLocusDetail by hand; the last takes it from kept_row_detail, so computing and printing are
 * checked together. Expected rows are joined from pieces of known width, and their total lengths
 * catch a shifted column.
 */
#include "scan/single_locus_reports.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "common/conventions.hpp"
#include "scan/genotype_input.hpp"

namespace {

using zandik::scan::SingleLocusDetail;

const std::string kTrait = "a_trait_name_of_25_chars_";  // 25 characters
const std::string kLabel = "01" + std::string(23, ' ');
const std::string kSnp = "rs77" + std::string(26, ' ');

std::string b(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

TEST(SingleLocusReportsTest, FigureRowFields) {
  SingleLocusDetail d;
  d.pval1[0] = 1.0e-120;  // log10(1 / p) = 120
  d.pval1[1] = 0.0;       // an infinite figure value
  d.pval1[2] = zandik::kNotTestable;
  d.nused = 10000;
  const std::string row = zandik::scan::figure_row(kTrait, kLabel, kSnp, d);
  // The not-testable p-value is 0.999, so its figure is log10(1 / 0.999) = 0.000435. The count has
  // four columns; 10000 does not fit and prints as asterisks.
  EXPECT_EQ(row, " a_trait_name_of" + std::string("01  ") + b(3) + b(3) + kSnp + b(4) + " 0.120E+03" + b(2) +
                     " Infinity " + b(2) + " 0.435E-03" + b(2) + "****");
  EXPECT_EQ(row.size(), 100u);
}

TEST(SingleLocusReportsTest, ResultRowsListTheGroupsInEffectOrder) {
  SingleLocusDetail d;
  d.testres[0] = 1.0e-120;  // P_m
  d.testres[1] = 0.0123;    // P_value
  d.testres[2] = -2.5e-7;   // Effect
  d.testres[3] = 3.75;      // t-value
  // Row r has its effect in ageff[r - 1] and its frequency in ageff[r + 2]. agord holds row
  // numbers in printing order: agord[0] = 2 makes 0.25 and 0.5 the first group.
  d.ageff[0] = -0.5;  // effects of rows 1 .. 3
  d.ageff[1] = 0.25;
  d.ageff[2] = 0.125;
  d.ageff[3] = 0.3;  // frequencies
  d.ageff[4] = 0.5;
  d.ageff[5] = 0.2;
  // 1.0e-120 is 0.100 times ten to the -119; with three exponent digits the letter E gives way to
  // the sign.
  const std::string fields = "01 " + b(3) + b(3) + kSnp + b(2) + "a_trait_name_of" + " " + " 0.100-119" + " ";
  // The row prints Effect, t-value, P_value, although testres holds P_value ahead of the other
  // two.
  const std::string numbers = " -0.250E-06" + std::string("  0.375E+01") + "  0.123E-01";

  d.agord[0] = 2;
  d.agord[1] = 1;
  const std::string a_row = zandik::scan::result_row(kLabel, kSnp, kTrait, 2, d);
  EXPECT_EQ(a_row, fields + "a" + numbers + "  2  0.250E+00  0.500E+00" + "  1 -0.500E+00  0.300E+00");
  EXPECT_EQ(a_row.size(), 152u);

  d.agord[0] = 2;
  d.agord[1] = 3;
  d.agord[2] = 1;
  const std::string d_row = zandik::scan::result_row(kLabel, kSnp, kTrait, 3, d);
  EXPECT_EQ(d_row, fields + "d" + numbers + " 12  0.250E+00  0.500E+00" + " 22  0.125E+00  0.200E+00" +
                       " 11 -0.500E+00  0.300E+00");
  EXPECT_EQ(d_row.size(), 177u);

  // Wider value fields widen P_m, Effect, t-value and P_value alone.
  const std::string wide = zandik::scan::result_row(kLabel, kSnp, kTrait, 3, d, 12);
  EXPECT_EQ(wide, fields.substr(0, 57) + "   0.100-119 d" + "   -0.250E-06" + "    0.375E+01" + "    0.123E-01" +
                      " 12  0.250E+00  0.500E+00" + " 22  0.125E+00  0.200E+00" + " 11 -0.500E+00  0.300E+00");
  EXPECT_EQ(wide.size(), 185u);
}

// A kept row that is not testable (no "22" among the used individuals).
TEST(SingleLocusReportsTest, NotTestableRowShowsTheFirstLabelInEveryGroup) {
  zandik::scan::GenotypeStorage storage =
      zandik::scan::allocate_genotype_storage(5, 1, 1, std::numeric_limits<std::uint64_t>::max());
  // Three codes 0 and two codes 1 give the first allele (3 * 2 + 2) / 10 = 0.8 and the first
  // genotype 3 / 5 = 0.6, the frequencies every group repeats below.
  const std::int32_t codes[5] = {0, 1, 0, 0, 1};
  std::copy(codes, codes + 5, storage.genotypes.column(1));
  zandik::scan::AdjustedTraits traits{5, 1, 0, {1.0, 2.0, 3.0, 4.0, 5.0}};
  const std::vector<int> sex(5, 1);
  const std::vector<int> nsnpfile = {1};
  const zandik::scan::ScanInputs in{storage.genotypes, traits, sex, nsnpfile, 0, 1, -9};

  const SingleLocusDetail a = zandik::scan::kept_row_detail(in, 2, 1, 1);
  EXPECT_EQ(zandik::scan::figure_row(kTrait, kLabel, kSnp, a).substr(60),
            " 0.435E-03   0.435E-03   0.435E-03     5");
  const std::string nt = " 0.999E+00";
  EXPECT_EQ(zandik::scan::result_row(kLabel, kSnp, kTrait, 2, a).substr(56),
            " " + nt + " a" + " " + nt + " " + nt + " " + nt + "  1  0.000E+00  0.800E+00  1  0.000E+00  0.800E+00");
  const SingleLocusDetail d = zandik::scan::kept_row_detail(in, 3, 1, 1);
  EXPECT_EQ(zandik::scan::result_row(kLabel, kSnp, kTrait, 3, d).substr(102),
            " 11  0.000E+00  0.600E+00 11  0.000E+00  0.600E+00 11  0.000E+00  0.600E+00");
}

}  // namespace

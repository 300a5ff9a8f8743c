#include "scan/pairwise_reports.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.hpp"
#include "io/report_file.hpp"

namespace {

using zandik::scan::PairNames;
using zandik::scan::PairwiseDetail;
using zandik::scan::PairwiseEffects;

// Texts as the run holds them: labels and trait names of 25 characters, SNP
// names of 30.
std::string padded(const std::string& text, std::size_t width) { return text + std::string(width - text.size(), ' '); }

struct Names {
  std::string chr1 = padded("01", 25), snp1 = padded("rs1001", 30), chr2 = padded("03", 25),
              snp2 = padded("rs2002", 30), trait = padded("weight", 25);
  PairNames view() const { return {chr1, snp1, chr2, snp2, trait}; }
};

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

std::vector<std::string> tokens(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string t; in >> t;) out.push_back(t);
  return out;
}

// The kept AD row of rs1001 (label 01) and rs2002 (label 03) on trait weight
// with the scan p-value 0.000434512, field by field.
TEST(PairwiseReportsTest, EffectsRecordOfTheWorkedExample) {
  const std::string record = zandik::scan::effects_record(Names().view(), 3, 0.000434512);
  const std::string expected = "01 " + blanks(2) + blanks(3) + "rs1001" + blanks(24) + blanks(2) + "03 " + blanks(2) +
                               blanks(3) + "rs2002" + blanks(24) + blanks(2) + "weight" + blanks(9) + blanks(2) +
                               "AD" + blanks(2) + " 0.435E-03";
  EXPECT_EQ(record, expected);
  EXPECT_EQ(record.size(), 111u);
  EXPECT_EQ(tokens(record), (std::vector<std::string>{"01", "rs1001", "03", "rs2002", "weight", "AD", "0.435E-03"}));
}

// Cut trait name, the Effect with its sign, the P_value, and the groups in the
// order agord2 gives, each label right-justified in 5 columns.
TEST(PairwiseReportsTest, ResultRowOfAnAdRow) {
  Names names;
  names.trait = padded("body_weight_at_weaning", 25);
  const PairwiseDetail testres = {0.0123, 4.5e-5, -0.25, 3.75};
  PairwiseEffects effects;
  const double ageff2[6] = {0.5, -0.125, 0.25, 2.0, 0.0, -1.5};
  const double agfrq2[6] = {0.1, 0.2, 0.05, 0.3, 0.25, 0.1};
  const int agord2[6] = {4, 1, 3, 5, 2, 6};
  for (int m = 0; m < 6; ++m) {
    effects.ageff2[m] = ageff2[m];
    effects.agfrq2[m] = agfrq2[m];
    effects.agord2[m] = agord2[m];
  }
  const std::string row = zandik::scan::pairwise_result_row(names.view(), 3, testres, effects);
  const std::string expected = "01 " + blanks(1) + blanks(3) + "rs1001" + blanks(24) + blanks(1) + "03 " + blanks(1) +
                               blanks(3) + "rs2002" + blanks(24) + blanks(1) + "body_weight_at_" + blanks(1) +
                               " 0.123E-01" + blanks(1) + "AD" + " -0.250E+00" + "  0.375E+01" + "  0.450E-04" +
                               "  2_11  0.200E+01  0.300E+00" + "  1_11  0.500E+00  0.100E+00" +
                               "  1_22  0.250E+00  0.500E-01" + "  2_12  0.000E+00  0.250E+00" +
                               "  1_12 -0.125E+00  0.200E+00" + "  2_22 -0.150E+01  0.100E+00";
  EXPECT_EQ(row, expected);
  EXPECT_EQ(row.size(), 306u);

  // A wider P_I field widens that field alone.
  const std::string wide = zandik::scan::pairwise_result_row(names.view(), 3, testres, effects, 12);
  EXPECT_EQ(wide, expected.substr(0, 92) + "   0.123E-01" + expected.substr(102));
  EXPECT_EQ(wide.size(), 308u);
}

// Every Test text with its number of groups and its first label; a value
// number outside 1 .. R (an effects row that no routine wrote holds 0) prints
// the first label rather than reading beyond the tables.
TEST(PairwiseReportsTest, ResultRowLayoutOfEachTest) {
  struct Case {
    int itest;
    std::size_t width;
    std::string test;
    std::string first_group;  // columns 139-166 with agord2 all 1
    std::string last_label;   // label of value R
  };
  const std::vector<Case> cases = {
      {2, 250, "AA", "   1_1  0.000E+00  0.000E+00", "  2_2"},
      {3, 306, "AD", "  1_11  0.000E+00  0.000E+00", " 2_22"},
      {4, 306, "DA", "  11_1  0.000E+00  0.000E+00", " 22_2"},
      {5, 390, "DD", " 11_11  0.000E+00  0.000E+00", "22_22"},
  };
  const PairwiseDetail not_testable = {0.999, 0.999, 0.999, 0.999};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.test);
    PairwiseEffects effects;  // agord2 all 0: not valid value numbers
    const std::string unwritten = zandik::scan::pairwise_result_row(Names().view(), c.itest, not_testable, effects);
    ASSERT_EQ(unwritten.size(), c.width);
    EXPECT_EQ(unwritten.substr(92, 46), " 0.999E+00 " + c.test + "  0.999E+00  0.999E+00  0.999E+00");
    for (std::size_t g = 138; g < c.width; g += 28) EXPECT_EQ(unwritten.substr(g, 28), c.first_group);

    const int nvalue = static_cast<int>((c.width - 138) / 28);
    for (int m = 0; m < nvalue; ++m) effects.agord2[m] = nvalue - m;  // value R first
    const std::string reversed = zandik::scan::pairwise_result_row(Names().view(), c.itest, not_testable, effects);
    EXPECT_EQ(reversed.substr(139, 5), c.last_label);
  }
}

// The 15 header lines; a count of 10000 or more shows four asterisks.
TEST(PairwiseReportsTest, HeaderBlock) {
  zandik_e2e::TempDir dir;
  const std::string path = dir.file("pairwise_sig.out").string();
  {
    zandik::io::ReportFile report(28, path);
    zandik::scan::write_pairwise_header(report, 10000);
    report.close();
  }
  const std::string text = zandik_e2e::read_file(path);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[0], "**** MOST SIGNIFICANT RESULTS OF PAIRWISE EPISTASIS ANALYSIS");
  EXPECT_EQ(lines[1], std::string(390, '='));
  EXPECT_EQ(lines[12], std::string(390, '-'));
  EXPECT_EQ(lines[14], std::string(390, '-'));
  const std::vector<std::size_t> widths = {52, 134, 50, 31, 88, 49, 44, 107, 165, 183, 390, 174};
  for (std::size_t k = 0; k < widths.size(); ++k) EXPECT_EQ(lines[k + 2].size(), widths[k]) << "line " << k + 3;
  EXPECT_EQ(lines[5], "Test = effect type being tested");
}

}  // namespace

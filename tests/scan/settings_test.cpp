#include "scan/settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_support.hpp"
#include "io/files.hpp"

namespace {

using zandik::scan::ListMode;
using zandik::scan::Ntop1Cap;
using zandik::scan::Record4;
using zandik::scan::Record4Layout;
using zandik::scan::ScanSettings;
using zandik::scan::TableSizes;
using zandik_e2e::TempDir;
using zandik_e2e::write_file;

// The settings of the split fixture, each record on one line of its own.
const char* const kPlainSettings =
    "1\n2\n1 2\n3 0 1\n-9\n5\n1\n4\n1\n5\n2\n0\n1\n1\n2 chr01.dat\n1 chr02.dat\npheno.dat\n13\n25\n";

ScanSettings read_settings_file(const std::filesystem::path& path, Record4Layout layout = Record4Layout::kSexColumn) {
  zandik::io::InputFile file(zandik::io::kUnitParameterFile, path.string());
  return zandik::scan::read_settings(file, layout);
}

ScanSettings read_settings_text(const std::string& content, Record4Layout layout = Record4Layout::kSexColumn) {
  TempDir dir;
  write_file(dir.file("parameter.dat"), content);
  return read_settings_file(dir.file("parameter.dat"), layout);
}

std::string padded(std::string text) {
  text.resize(zandik::scan::kNameLength, ' ');
  return text;
}

// Records split over lines and carrying extra values give the plain records'
// values; the caps lower ntop1 13 to 12 and ntop2 25 to 24 for 3 SNPs and 2 traits.
TEST(SettingsTest, SplitRecordsAndCaps) {
  ScanSettings s = read_settings_file(std::filesystem::path(ZANDIK_FIXTURE_DIR) / "settings_split" / "parameter.dat");
  EXPECT_EQ(s, read_settings_text(kPlainSettings));

  EXPECT_EQ(s.dopair, 1);
  EXPECT_EQ(s.ntrait, 2);
  EXPECT_EQ(s.traitcol, (std::vector<int>{1, 2}));
  EXPECT_EQ(s.record4, (Record4{{0, 0, 0}, 3, 0, 1}));
  EXPECT_EQ(s.misscode, -9);
  EXPECT_EQ(s.nind, 5);
  EXPECT_EQ(s.factorcol, (std::vector<int>{4}));
  EXPECT_EQ(s.covarcol, (std::vector<int>{5}));
  EXPECT_EQ(s.nfile, 2);
  EXPECT_EQ(s.xchrom, 0);
  EXPECT_EQ(s.genofmt, 1);
  EXPECT_EQ(s.snpcol, 1);
  EXPECT_EQ(s.nsnpfile, (std::vector<int>{2, 1}));
  EXPECT_EQ(s.datafile, (std::vector<std::string>{padded("chr01.dat"), padded("chr02.dat")}));
  EXPECT_EQ(s.chrlabel, (std::vector<std::string>{padded("01"), padded("02")}));
  EXPECT_EQ(s.maxnsnpfile, 2);
  EXPECT_EQ(s.phenofile, padded("pheno.dat"));
  EXPECT_EQ(s.ntop1, 13);
  EXPECT_EQ(s.ntop2, 25);

  const TableSizes sizes = zandik::scan::cap_tables(s, Ntop1Cap::kLowerAbove);
  EXPECT_EQ(sizes, (TableSizes{3, 12, 24, ListMode::kTopList}));
  zandik::scan::refuse_unsupported_settings(s, sizes);
}

TEST(SettingsTest, EmptyListsTakeOneLineAndNegativeCountsReadNothing) {
  // nfactor 0 and ncovar -2: records 8 and 10 are still one line each, whatever
  // they hold; ntrait -1 reads no trait column and counts as no trait.
  const ScanSettings s = read_settings_text(
      "2\n-1\nnot read\n1 0 1\n-9\n3\n0\n\n-2\nabc\n0\n0\n1\n1\nphen.txt\n5\n5\n");
  EXPECT_EQ(s.ntrait, 0);
  EXPECT_TRUE(s.traitcol.empty());
  EXPECT_EQ(s.nfactor, 0);
  EXPECT_EQ(s.ncovar, 0);
  EXPECT_EQ(s.nfile, 0);
  EXPECT_EQ(s.maxnsnpfile, 0);
  EXPECT_EQ(s.phenofile, padded("phen.txt"));
  EXPECT_EQ(s.ntop1, 5);
}

TEST(SettingsTest, ChromosomeLabels) {
  EXPECT_EQ(zandik::scan::chromosome_label(padded("chr05.dat")), padded("05"));
  EXPECT_EQ(zandik::scan::chromosome_label(padded("chr5.dat")), padded("5."));
  EXPECT_EQ(zandik::scan::chromosome_label(padded("c1")), padded(""));
  EXPECT_EQ(zandik::scan::chromosome_label(padded("chr1")), padded("1"));
}

ScanSettings cap_settings(const std::vector<int>& nsnpfile, int ntrait, int ntop1, int ntop2) {
  ScanSettings s;
  s.nsnpfile = nsnpfile;
  s.nfile = static_cast<int>(nsnpfile.size());
  s.ntrait = ntrait;
  s.ntop1 = ntop1;
  s.ntop2 = ntop2;
  return s;
}

struct CapCase {
  std::vector<int> nsnpfile;
  int ntrait;
  int ntop1;
  int ntop2;
  int capped_ntop1;
  int capped_ntop2;
};

// The caps of zandik1 and zandik3: a size above the number of results is
// lowered to it; the single-locus table is always a top list.
TEST(SettingsTest, Caps) {
  const std::vector<CapCase> cases = {
      {{2, 1}, 2, 12, 24, 12, 24},   // at the bounds: unchanged
      {{2, 1}, 2, 13, 25, 12, 24},   // one above: lowered to them
      {{1}, 3, 50, 7, 6, 0},         // a single SNP: no pair
      {{}, 2, 5, 5, 0, 0},           // no SNP at all
      {{0, 0}, 2, 5, 5, 0, 0},
      {{3}, 0, 5, 5, 0, 0},          // no trait
      {{10}, 1, -4, -3, -4, -3},     // no lower bound
      // 2.1e9 SNPs and 100 traits: both bounds beyond 32 bits, nothing lowered.
      {{2000000000, 100000000}, 100, 2147483647, 2147483647, 2147483647, 2147483647},
      {{46341}, 1, 2147483647, 2147483647, 92682, 2147483647},
      // 32769 SNPs: 2 x 32769 x 32768 = 2^31 + 2^16 pairwise results, just beyond 32 bits.
      {{32769}, 1, 2147483647, 2147483647, 65538, 2147483647},
      {{32768}, 1, 2147483647, 2147483647, 65536, 2147418112},
  };
  for (const auto& c : cases) {
    const ScanSettings s = cap_settings(c.nsnpfile, c.ntrait, c.ntop1, c.ntop2);
    const TableSizes sizes = zandik::scan::cap_tables(s, Ntop1Cap::kLowerAbove);
    EXPECT_EQ(sizes.ntop1, c.capped_ntop1) << "ntop1 " << c.ntop1 << ", ntrait " << c.ntrait;
    EXPECT_EQ(sizes.ntop2, c.capped_ntop2) << "ntop2 " << c.ntop2 << ", ntrait " << c.ntrait;
    EXPECT_EQ(sizes.mode, ListMode::kTopList);
    // The settings keep the sizes as read.
    EXPECT_EQ(s.ntop1, c.ntop1);
  }
}

struct KeepAllCase {
  std::vector<int> nsnpfile;
  int ntrait;
  int ntop1;
  int capped_ntop1;
  ListMode mode;
};

// The single-locus cap that selects keep-all mode: from the number of results
// (2 x nsnp x ntrait) on, equality included; the pairwise cap is the same rule
// for both.
TEST(SettingsTest, KeepAllFromTheNumberOfResults) {
  const std::vector<KeepAllCase> cases = {
      {{2, 1}, 2, 12, 12, ListMode::kKeepAll},   // exactly the number of results
      {{2, 1}, 2, 11, 11, ListMode::kTopList},   // one below
      {{2, 1}, 2, 13, 12, ListMode::kKeepAll},   // above: lowered to it
      {{}, 2, 5, 0, ListMode::kKeepAll},         // no result at all
      {{}, 2, -1, -1, ListMode::kTopList},
      {{2000000000, 100000000}, 100, 2147483647, 2147483647, ListMode::kTopList},
  };
  for (const auto& c : cases) {
    const ScanSettings s = cap_settings(c.nsnpfile, c.ntrait, c.ntop1, 25);
    const TableSizes sizes = zandik::scan::cap_tables(s, Ntop1Cap::kKeepAllAtCount);
    EXPECT_EQ(sizes.ntop1, c.capped_ntop1) << "ntop1 " << c.ntop1;
    EXPECT_EQ(sizes.mode, c.mode) << "ntop1 " << c.ntop1;
    EXPECT_EQ(sizes.ntop2, zandik::scan::cap_tables(s, Ntop1Cap::kLowerAbove).ntop2);
  }
}

// A valid settings file, one record per line: 3 SNPs in two files, 2 traits.
std::vector<std::string> base_records() {
  return {"1", "2", "1 2", "3 0 1", "-9", "10", "1", "4", "1", "5", "2", "0", "1", "2",
          "2 chr01.dat", "1 chr02.dat", "pheno.dat", "10", "10"};
}

// The line of the RunError that reading, capping and checking records gives, or
// "" when the settings are accepted.
std::string refusal_of(const std::vector<std::string>& records) {
  std::string content;
  for (const auto& r : records) content += r + "\n";
  try {
    const ScanSettings s = read_settings_text(content);
    zandik::scan::refuse_unsupported_settings(s, zandik::scan::cap_tables(s, Ntop1Cap::kLowerAbove));
  } catch (const zandik::io::RunError& e) {
    EXPECT_EQ(e.status(), 1) << e.line();
    EXPECT_EQ(e.channel(), zandik::io::ErrorChannel::standard_error);
    return e.line();
  }
  return "";
}

struct RefusalCase {
  std::size_t record;  // 0-based index into base_records()
  std::string replacement;
  std::string expected;
};

TEST(SettingsTest, Refusals) {
  const std::vector<RefusalCase> cases = {
      {1, "150", "error: ntrait is 150 in parameter.dat; at most 100 traits are supported"},
      {6, "101", "error: nfactor is 101 in parameter.dat; at most 100 class-effect columns are supported"},
      {8, "101", "error: ncovar is 101 in parameter.dat; at most 100 covariate columns are supported"},
      {2, "1 0", "error: traitcol(2) is 0 in parameter.dat; a phenotype-file column must be 1 to 100"},
      {2, "101 1", "error: traitcol(1) is 101 in parameter.dat; a phenotype-file column must be 1 to 100"},
      {3, "0 0 1", "error: sexcol is 0 in parameter.dat; a phenotype-file column must be 1 to 100"},
      {7, "101", "error: factorcol(1) is 101 in parameter.dat; a phenotype-file column must be 1 to 100"},
      {9, "-1", "error: covarcol(1) is -1 in parameter.dat; a phenotype-file column must be 1 to 100"},
      {5, "-1", "error: nind is -1 in parameter.dat; the number of individuals cannot be negative"},
      {15, "-1 chr02.dat",
       "error: nsnpfile(2) is -1 in parameter.dat; the number of SNPs of a data file cannot be negative"},
      {17, "0", "error: ntop1 is 0 in parameter.dat; the single-locus scan keeps at least 1 result"},
      {18, "-2", "error: ntop2 is -2 in parameter.dat; the pairwise scan (dopair 1) keeps at least 1 result"},
      {4, ",", "error: misscode in parameter.dat has no value (an empty value or a slash left it unset)"},
      {3, "3 /", "error: ignored4 in parameter.dat has no value (an empty value or a slash left it unset)"},
      {2, "1 2*", "error: traitcol(2) in parameter.dat has no value (an empty value or a slash left it unset)"},
      {14, "2 /", "error: datafile(1) in parameter.dat has no value (an empty value or a slash left it unset)"},
      {16, "/", "error: phenofile in parameter.dat has no value (an empty value or a slash left it unset)"},
      {0, "0 ", ""},  // accepted: no pairwise scan
  };
  for (const auto& c : cases) {
    auto records = base_records();
    records[c.record] = c.replacement;
    EXPECT_EQ(refusal_of(records), c.expected) << "record " << c.record + 1 << " |" << c.replacement << "|";
  }
  // ntop2 0 is refused only in a pairwise run.
  auto no_pairs = base_records();
  no_pairs[0] = "2";
  no_pairs[18] = "0";
  EXPECT_EQ(refusal_of(no_pairs), "");
  // ntop1 below 1 is accepted when there is no trait.
  auto no_trait = base_records();
  no_trait[1] = "0";
  no_trait[2] = "";
  no_trait[17] = "-3";
  EXPECT_EQ(refusal_of(no_trait), "");
}

// The six values of record 4 (the family-structured scans) on one line, or split
// over two lines with more on the last, give the same settings; everything
// around record 4 reads as with the three values.
TEST(SettingsTest, SixValueRecordFourOnOneLineOrTwo) {
  std::string one_line = kPlainSettings;
  one_line.replace(one_line.find("3 0 1\n"), 6, "7 8 9 3 0 1\n");
  std::string two_lines = kPlainSettings;
  two_lines.replace(two_lines.find("3 0 1\n"), 6, "7 8\n9, 3 0 1 extra\n");
  const ScanSettings six = read_settings_text(one_line, Record4Layout::kFamilyKeys);
  EXPECT_EQ(read_settings_text(two_lines, Record4Layout::kFamilyKeys), six);
  EXPECT_EQ(six.record4, (Record4{{7, 8, 9}, 3, 0, 1}));

  ScanSettings three = read_settings_text(kPlainSettings);
  three.record4.pedcol = {7, 8, 9};
  EXPECT_EQ(six, three);
}

// A file with zandik1's three values read with the six-value layout: record 4
// takes its values from the next three records, every later record is read one
// record further on, and the file fails where a name stands in place of a number.
TEST(SettingsTest, ThreeValueFileReadWithSixValuesReadsLaterRecordsOutOfPlace) {
  TempDir dir;
  write_file(dir.file("parameter.dat"), kPlainSettings);
  zandik::io::InputFile file(zandik::io::kUnitParameterFile, dir.file("parameter.dat").string());
  try {
    zandik::scan::read_settings(file, Record4Layout::kFamilyKeys);
    ADD_FAILURE() << "read a three-value record 4 as six values";
  } catch (const zandik::io::RunError& e) {
    EXPECT_EQ(std::string(e.line()), "severe (59): list-directed I/O syntax error, unit 3, file " +
                                         dir.file("parameter.dat").string());
  }
}

}  // namespace

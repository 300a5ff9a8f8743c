// End-to-end runs of zandik1 without the pairwise scan: the whole single-locus
// reports compared byte for byte with expected files, and the failures of the
// phenotype and genotype input.
//
// Fixtures (tests/fixtures/):
//  - sl_worked: 8 individuals, trait "weight", SNP "rs1001" in chr01.dat, no
//    fixed effect; the d result has p exactly 1.0 and never enters, so one of
//    the 2 kept rows stays unfilled and is left out.
//  - sl_scan: 24 individuals, a class factor of 3 levels and a covariate
//    (nfixdf 3), a trait name longer than 15 characters, a null value and a
//    split record in the phenotype file, sex values 1.9, 2.2 and 2.7; chr01.dat
//    (3 SNPs, one without genotype "22", one with the codes 9, -1 and 5) and the
//    sex-chromosome file chrX.dat (label "X.", tested in sex 1 only; its second
//    SNP has "22" only in sex 2); ntop1 25 capped at 20.
//  - sl_scan_top6 (over sl_scan): ntop1 6, the six smallest p-values.
//  - sl_scan_allele (over sl_scan): the same genotypes as allele pairs with
//    assorted separators, 3/3, 2/1 and 0/1 pairs and lines that end early.
// Every expected file is checked against the independent high-precision oracle
// of tests/oracle (CTest test oracle_golden_fixtures), sl_scan_allele's run
// against sl_scan's expected files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.hpp"

namespace {

namespace fs = std::filesystem;
using zandik_e2e::copy_fixture;
using zandik_e2e::fixture_file;
using zandik_e2e::program_path;
using zandik_e2e::read_file;
using zandik_e2e::run_in;
using zandik_e2e::TempDir;
using zandik_e2e::write_file;

const char* const kReports[] = {"single_locus_fig.out", "single_locus_sig.out"};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Replaces line number (1-based) of the file with text.
void set_line(const fs::path& path, std::size_t number, const std::string& text) {
  std::vector<std::string> lines = lines_of(read_file(path));
  lines.at(number - 1) = text;
  std::string content;
  for (const auto& line : lines) content += line + "\n";
  write_file(path, content);
}

struct GoldenCase {
  std::vector<std::string> fixtures;  // copied in this order, later ones over earlier ones
  std::string expected;               // fixture holding the expected reports
};

TEST(Zandik1SingleLocusTest, ReportsMatchExpectedFiles) {
  const std::vector<GoldenCase> cases = {
      {{"sl_worked"}, "sl_worked"},
      {{"sl_scan"}, "sl_scan"},
      {{"sl_scan", "sl_scan_top6"}, "sl_scan_top6"},
      {{"sl_scan", "sl_scan_allele"}, "sl_scan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixtures.back());
    TempDir dir;
    for (const auto& f : c.fixtures) copy_fixture(f, dir.path());
    // Reports of an earlier, longer run are rewritten from their start.
    for (const char* report : kReports) write_file(dir.file(report), std::string(20000, 'x') + "\r\n");
    const auto result = run_in(dir.path(), program_path("zandik1"));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.rfind(" CPU TIME:", 0), 0u) << result.out;
    EXPECT_EQ(read_file(dir.file("single_locus_fig.out")),
              read_file(fixture_file(c.expected, "single_locus_fig.expected")));
    EXPECT_EQ(read_file(dir.file("single_locus_sig.out")),
              read_file(fixture_file(c.expected, "single_locus_sig.expected")));
    EXPECT_FALSE(fs::exists(dir.file("pairwise_sig.out")));
    EXPECT_FALSE(fs::exists(dir.file("pairwise_net.out")));
  }
}

// A report that cannot be opened ends the run as it would with the reports
// made in turn, although they are made while the scan runs: the figure report
// first (the other one, from an earlier run, left as it was), then the result
// report, once the figure report is written whole.
TEST(Zandik1SingleLocusTest, ReportOpenFailuresInTheirOrder) {
  const std::string old = "an earlier run's report\r\n";
  struct Case {
    const char* blocked;  // made a directory
    int unit;
    const char* other;
    bool other_written;  // else it keeps the earlier run's text
  };
  for (const Case& c : {Case{"single_locus_fig.out", 26, "single_locus_sig.out", false},
                        Case{"single_locus_sig.out", 27, "single_locus_fig.out", true}}) {
    SCOPED_TRACE(c.blocked);
    TempDir dir;
    copy_fixture("sl_scan", dir.path());
    fs::create_directory(dir.file(c.blocked));
    write_file(dir.file(c.other), old);
    const auto result = run_in(dir.path(), program_path("zandik1"));
    EXPECT_EQ(result.status, 30);
    EXPECT_EQ(result.err, "zandik1: severe (30): open failure, unit " + std::to_string(c.unit) + ", file " +
                              dir.file(c.blocked).string() + "\n");
    const std::string other = read_file(dir.file(c.other));
    if (c.other_written) {
      EXPECT_EQ(other, read_file(fixture_file("sl_scan", "single_locus_fig.expected")));
    } else {
      EXPECT_EQ(other, old);
    }
  }
}

struct FailureCase {
  std::string name;
  std::vector<std::string> fixtures;
  std::function<void(const TempDir&)> change;
  int status;
  std::string out;  // standard output
  std::string err;  // the standard-error line after "zandik1: ", %s standing for the path of file
  std::string file;
};

TEST(Zandik1SingleLocusTest, InputFailuresEndTheRunBeforeAnyReport) {
  const std::string too_many =
      " There are too many columns before SNP data. Delete some columns before the SNPs.\r\n";
  const std::vector<FailureCase> cases = {
      {"missing genotype file", {"sl_scan"}, [](const TempDir& d) { fs::remove(d.file("chrX.dat")); }, 29, "",
       "severe (29): file not found, unit 1, file %s", "chrX.dat"},
      {"genotype file one row short",
       {"sl_scan"},
       [](const TempDir& d) {
         std::string text = read_file(d.file("chr01.dat"));
         text.erase(text.rfind('\n', text.size() - 2) + 1);
         write_file(d.file("chr01.dat"), text);
       },
       24, "", "severe (24): end-of-file during read, unit 1, file %s", "chr01.dat"},
      {"letter in an allele column",
       {"sl_scan", "sl_scan_allele"},
       [](const TempDir& d) {
         std::vector<std::string> lines = lines_of(read_file(d.file("chrX.dat")));
         lines.at(3)[9] = 'A';  // first allele of SNP 1, individual 3
         set_line(d.file("chrX.dat"), 4, lines.at(3));
       },
       64, "", "severe (64): input conversion error, unit 1, file %s", "chrX.dat"},
      {"point in an allele column",
       {"sl_scan", "sl_scan_allele"},
       [](const TempDir& d) {
         std::vector<std::string> lines = lines_of(read_file(d.file("chr01.dat")));
         lines.at(5)[15] = '.';  // second allele of SNP 2, individual 5
         set_line(d.file("chr01.dat"), 6, lines.at(5));
       },
       64, "", "severe (64): input conversion error, unit 1, file %s", "chr01.dat"},
      {"snpcol 22 with allele pairs",
       {"sl_scan", "sl_scan_allele"},
       [](const TempDir& d) { set_line(d.file("parameter.dat"), 14, "22"); },
       1, too_many, "", ""},
      {"snpcol 0 with allele pairs",
       {"sl_scan", "sl_scan_allele"},
       [](const TempDir& d) { set_line(d.file("parameter.dat"), 14, "0"); },
       1, too_many, "", ""},
      {"snpcol 102 with genotype codes, refused before any file is read",
       {"sl_scan"},
       [](const TempDir& d) {
         set_line(d.file("parameter.dat"), 14, "102");
         fs::remove(d.file("pheno.dat"));
       },
       1, "", "error: snpcol is 102 in parameter.dat; at most 100 columns before the SNPs (snpcol 101) are supported",
       ""},
      {"missing phenotype file", {"sl_scan"}, [](const TempDir& d) { fs::remove(d.file("pheno.dat")); }, 29, "",
       "severe (29): file not found, unit 4, file %s", "pheno.dat"},
      {"phenotype file one record short",
       {"sl_scan"},
       [](const TempDir& d) { set_line(d.file("parameter.dat"), 6, "25"); },
       24, "", "severe (24): end-of-file during read, unit 4, file %s", "pheno.dat"},
      {"sex value beyond 32 bits",
       {"sl_scan"},
       [](const TempDir& d) { set_line(d.file("pheno.dat"), 3, "2 3e10 1 3.8 23.07 49.6"); },
       1, "",
       "error: the sex value 3e+10 of individual 2 (record 3 of %s, column 2) does not fit in a 32-bit integer "
       "sex code",
       "pheno.dat"},
      {"genotype matrix beyond the memory",
       {},
       [](const TempDir& d) {
         // 1000 individuals x 2147483647 SNPs: 8.6 TB of genotype codes.
         write_file(d.file("parameter.dat"),
                    "0\n1\n2\n1 0 1\n-9\n1000\n0\n\n0\n\n1\n0\n1\n1\n2147483647 chr01.dat\npheno.dat\n10\n0\n");
         std::string pheno = "sex trait\n";
         for (int i = 0; i < 1000; ++i) pheno += std::to_string(1 + i % 2) + " " + std::to_string(i) + ".5\n";
         write_file(d.file("pheno.dat"), pheno);
       },
       1, " no memory allocated to snp\r\n", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& f : c.fixtures) copy_fixture(f, dir.path());
    c.change(dir);
    const auto result = run_in(dir.path(), program_path("zandik1"));
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    std::string err = c.err.empty() ? "" : "zandik1: " + c.err + "\n";
    if (const auto at = err.find("%s"); at != std::string::npos) err.replace(at, 2, dir.file(c.file).string());
    EXPECT_EQ(result.err, err);
    for (const char* report : kReports) EXPECT_FALSE(fs::exists(dir.file(report))) << report;
  }
}

// The bundled example: the planted additive effect (SNP 10, trait1) and the
// planted dominance effect (SNP 68 = c02_snp018, trait2) have the two smallest
// contrast p-values of "single_locus_sig.out", each for its own test.
TEST(Zandik1SingleLocusTest, DemoFindsThePlantedMainEffects) {
  TempDir dir;
  copy_fixture("../../examples/demo", dir.path());
  const auto result = run_in(dir.path(), program_path("zandik1"));
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> lines = lines_of(read_file(dir.file("single_locus_sig.out")));
  struct Row {
    std::string snp, trait, test;
    double p;
  };
  std::vector<Row> rows;
  for (std::size_t k = 14; k < lines.size() && lines[k][0] != '-'; ++k) {
    const std::string& l = lines[k];
    rows.push_back({l.substr(6, 33), l.substr(41, 15), l.substr(68, 1), std::strtod(l.substr(91, 11).c_str(), nullptr)});
  }
  ASSERT_GE(rows.size(), 3u);
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.p < b.p; });
  EXPECT_EQ(rows[0].snp, "   c02_snp018" + std::string(20, ' '));
  EXPECT_EQ(rows[0].trait, "trait2         ");
  EXPECT_EQ(rows[0].test, "d");
  EXPECT_EQ(rows[1].snp, "   c01_snp010" + std::string(20, ' '));
  EXPECT_EQ(rows[1].trait, "trait1         ");
  EXPECT_EQ(rows[1].test, "a");
  EXPECT_LT(rows[1].p, 1e-9);
  EXPECT_GT(rows[2].p, 1e-4);
}

}  // namespace

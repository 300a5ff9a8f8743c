// End-to-end runs of zandik2: whole reports of golden fixtures byte for byte,
// the two single-locus list modes at their boundary, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/zandik2_support.hpp"

namespace {

namespace fs = std::filesystem;
using zandik2_e2e::copy_inputs;
using zandik2_e2e::set_setting;
using zandik_e2e::fixture_file;
using zandik_e2e::is_cpu_time_line;
using zandik_e2e::program_path;
using zandik_e2e::read_file;
using zandik_e2e::report_lines;
using zandik_e2e::run_in;
using zandik_e2e::TempDir;
using zandik_e2e::write_file;

const char* const kReports[] = {"single_locus_fig.out", "single_locus_sig.out", "pairwise_sig.out",
                                "pairwise_net.out"};

// Golden runs: every report byte for byte, CR LF included; the expected
// result files stop before the "CPU TIME:" line, which closes them after the
// console in a pairwise run. Every expected file is checked against the
// independent oracle of tests/oracle (CTest test oracle_golden_fixtures).
//  - z2_families: 60 records in 21 families (the records shuffled, not in key
//    order, so the genotype rows are placed in family order as they are read),
//    a class factor of 3 levels and a covariate (nfixdf 3 with the intercept),
//    two traits with missing values, two data files of 3 and 2 SNPs with three
//    missing genotypes, file 2 the sex chromosome (its SNPs and every pair with
//    one of them tested in sex 1); ntop1 8 of 20, ntop2 10 of 80 (DD rows of 392
//    columns, labels right-justified in 5 columns).
//  - z2_families_allele: the same data in allele-pair rows with snpcol 30 (29
//    leading fields of 9 columns, accepted without a message): the same reports.
//  - z2_keep_all: z2_families with ntop1 20 (keep-all mode: every result once,
//    in scan order) and dopair 0 (no pairwise file).
//  - z2_strong: a planted dominance x dominance pair with almost no noise: P_I,
//    the contrast p-values and their rows with three-digit exponents written
//    without the letter E; a pair with an empty cell gives 0.999.
TEST(Zandik2RunTest, GoldenReports) {
  struct Case {
    std::vector<std::string> inputs;
    std::string expected;
  };
  for (const Case& c : {Case{{"z2_families"}, "z2_families"},
                        Case{{"z2_families", "z2_families_allele"}, "z2_families"},
                        Case{{"z2_families", "z2_keep_all"}, "z2_keep_all"}, Case{{"z2_strong"}, "z2_strong"}}) {
    SCOPED_TRACE(c.inputs.back());
    TempDir dir;
    copy_inputs(c.inputs, dir.path());
    const auto result = run_in(dir.path(), program_path("zandik2"));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    ASSERT_TRUE(is_cpu_time_line(result.out)) << "|" << result.out << "|";
    const bool pairwise = fs::exists(fixture_file(c.expected, "pairwise_sig.expected"));
    for (const std::string report : kReports) {
      SCOPED_TRACE(report);
      const fs::path expected = fixture_file(c.expected, report.substr(0, report.size() - 4) + ".expected");
      if (!fs::exists(expected)) {
        EXPECT_FALSE(fs::exists(dir.file(report)));
        continue;
      }
      const bool ends_with_cpu_line = pairwise && report.find("_sig") != std::string::npos;
      EXPECT_EQ(read_file(dir.file(report)), read_file(expected) + (ends_with_cpu_line ? result.out : ""));
    }
  }
}

// A console that cannot be written ends a whole run with error 38 naming it
// (unit 6), the reports still complete with their "CPU TIME:" lines.
TEST(Zandik2RunTest, FullConsoleIsAWriteFailure) {
  TempDir dir;
  copy_inputs({"z2_families"}, dir.path());
  const auto result = run_in(dir.path(), program_path("zandik2"), {}, "/dev/full");
  EXPECT_EQ(result.status, 38);
  EXPECT_EQ(result.err, "zandik2: severe (38): error during write, unit 6, file /dev/full\n");
  const std::string sig = read_file(dir.file("pairwise_sig.out"));
  EXPECT_NE(sig.find(" CPU TIME:"), std::string::npos);
}

// ntop1 against N = 2 x 5 SNPs x 2 traits = 20 results: N and N + 1 give
// keep-all mode with N rows (line 1 shows 20), every result once in scan order
// (SNP by SNP, the traits in order, a before d); N - 1 gives top-list mode:
// the N - 1 smallest p-values, sorted by SNP and trait, each row as keep-all
// mode prints it. The figure file has its 10 rows, the same, in every mode.
TEST(Zandik2RunTest, ListModesAtTheirBoundary) {
  std::vector<std::string> keep_all_rows;
  std::string figures;
  for (const int ntop1 : {20, 21, 19}) {
    SCOPED_TRACE("ntop1 " + std::to_string(ntop1));
    TempDir dir;
    copy_inputs({"z2_families", "z2_keep_all"}, dir.path());
    set_setting(dir.path(), "ntop1", std::to_string(ntop1));
    const auto result = run_in(dir.path(), program_path("zandik2"));
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> fig = report_lines(read_file(dir.file("single_locus_fig.out")));
    ASSERT_EQ(fig.size(), 2u + 10u);
    if (figures.empty()) figures = read_file(dir.file("single_locus_fig.out"));
    EXPECT_EQ(read_file(dir.file("single_locus_fig.out")), figures);

    const std::vector<std::string> sig = report_lines(read_file(dir.file("single_locus_sig.out")));
    const std::vector<std::string> rows(sig.begin() + 14, sig.end() - 1);
    if (ntop1 >= 20) {
      EXPECT_EQ(sig[0].substr(0, 5), "  20 ");
      ASSERT_EQ(rows.size(), 20u);
      for (std::size_t r = 0; r < rows.size(); ++r) {
        // Row r: SNP r / 4, trait (r / 2) % 2, test a for even r.
        const std::size_t snp = r / 4;
        const std::string name = snp < 3 ? "c01_snp00" + std::to_string(snp + 1) : "c02_snp00" + std::to_string(snp - 2);
        EXPECT_EQ(zandik_e2e::tokens(rows[r])[1], name) << r;
        EXPECT_EQ(zandik_e2e::tokens(rows[r])[2], (r / 2) % 2 == 0 ? "trait1" : "trait2") << r;
        EXPECT_EQ(rows[r].substr(70, 1), r % 2 == 0 ? "a" : "d") << r;
        EXPECT_EQ(rows[r].size(), r % 2 == 0 ? 160u : 185u) << r;
      }
      if (keep_all_rows.empty()) keep_all_rows = rows;
      EXPECT_EQ(rows, keep_all_rows);
    } else {
      EXPECT_EQ(sig[0].substr(0, 5), "  19 ");
      ASSERT_EQ(rows.size(), 19u);
      // The one result left out has the largest p-value of all 20.
      double largest = 0.0;
      std::string left_out;
      for (const std::string& row : keep_all_rows) {
        const double p = zandik2_e2e::field_value(zandik_e2e::tokens(row)[7]);
        if (p > largest) {
          largest = p;
          left_out = row;
        }
      }
      std::vector<std::string> kept;
      for (const std::string& row : keep_all_rows)
        if (row != left_out) kept.push_back(row);
      // Sorted by SNP and trait: the keep-all order with a and d of one SNP and
      // trait in the order of their p-values.
      std::vector<std::string> sorted_rows = rows;
      std::sort(sorted_rows.begin(), sorted_rows.end());
      std::sort(kept.begin(), kept.end());
      EXPECT_EQ(sorted_rows, kept);
      for (std::size_t r = 1; r < rows.size(); ++r) {
        EXPECT_LE(rows[r - 1].substr(6, 33) + rows[r - 1].substr(41, 15), rows[r].substr(6, 33) + rows[r].substr(41, 15));
      }
    }
    EXPECT_FALSE(fs::exists(dir.file("pairwise_sig.out")));
    EXPECT_EQ(sig.back(), std::string(177, '-'));
  }
}

// The refusals: one line on standard error, exit status 1 and no report; a
// missing phenotype file is the run-time error 29 naming it.
TEST(Zandik2RunTest, BadInputEndsTheRunBeforeAnyReport) {
  struct Case {
    std::string name, label, values;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"second key column beyond maxcol", "pedcol(1..3) sexcol ignored sexcode", "1 3 9 2 0 1", 1,
       "error: pedcol(3) is 9 in parameter.dat; the second family key column must be one of the phenotype columns "
       "read, 1 to 8"},
      {"first key column 0", "pedcol(1..3) sexcol ignored sexcode", "1 0 4 2 0 1", 1,
       "error: pedcol(2) is 0 in parameter.dat; the first family key column must be one of the phenotype columns "
       "read, 1 to 8"},
      {"snpcol 102 in genotype codes", "snpcol", "102", 1,
       "error: snpcol is 102 in parameter.dat; at most 100 columns before the SNPs (snpcol 101) are supported"},
      {"nind 0", "nind", "0", 1, "error: nind is 0 in parameter.dat; the family scan needs at least 1 individual"},
      {"ntop1 0 in top-list mode", "ntop1", "0", 1,
       "error: ntop1 is 0 in parameter.dat; the single-locus scan keeps at least 1 result"},
      {"ntop2 0 in a pairwise run", "ntop2", "0", 1,
       "error: ntop2 is 0 in parameter.dat; the pairwise scan (dopair 1) keeps at least 1 result"},
      {"missing phenotype file", "phenofile", "nopheno.dat", 29, "severe (29): file not found, unit 4, file "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    copy_inputs({"z2_families"}, dir.path());
    set_setting(dir.path(), c.label, c.values);
    const auto result = run_in(dir.path(), program_path("zandik2"));
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
    const std::string expected_err =
        "zandik2: " + c.err + (c.status == 29 ? dir.file("nopheno.dat").string() : "") + "\n";
    EXPECT_EQ(result.err, expected_err);
    for (const char* report : kReports) EXPECT_FALSE(fs::exists(dir.file(report))) << report;
  }
  // snpcol 102 in allele-pair rows too (zandik2 has no snpcol message of its own).
  TempDir dir;
  copy_inputs({"z2_families", "z2_families_allele"}, dir.path());
  set_setting(dir.path(), "snpcol", "102");
  const auto result = run_in(dir.path(), program_path("zandik2"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "zandik2: error: snpcol is 102 in parameter.dat; at most 100 columns before the SNPs (snpcol 101) are "
            "supported\n");
  EXPECT_FALSE(fs::exists(dir.file("single_locus_fig.out")));
}

// A family key whose integer part lies outside the 32-bit integers is refused
// naming the individual, its record and column; and a trait without a value in
// any record gets no variance components: one warning line names it, and its
// tests find no record (0.999, nused 0) while the other trait is tested.
TEST(Zandik2RunTest, KeyValuesAndTraitsWithoutComponents) {
  {
    TempDir dir;
    copy_inputs({"z2_families"}, dir.path());
    std::string pheno = read_file(dir.file("pheno.dat"));
    const std::size_t at = pheno.find("\n5 ");
    ASSERT_NE(at, std::string::npos);
    const std::size_t key = pheno.find(' ', pheno.find(' ', at + 1) + 1) + 1;  // the sire of record 5
    pheno.replace(key, pheno.find(' ', key) - key, "3e9");
    write_file(dir.file("pheno.dat"), pheno);
    const auto result = run_in(dir.path(), program_path("zandik2"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zandik2: error: the first family key of individual 5 (record 6 of " +
                              dir.file("pheno.dat").string() +
                              ", column 3) 3e+09 has an integer part outside the 32-bit integers\n");
    EXPECT_FALSE(fs::exists(dir.file("single_locus_fig.out")));
  }
  TempDir dir;
  copy_inputs({"z2_families", "z2_keep_all"}, dir.path());
  // Column 8 (trait2) missing in every record.
  std::string pheno;
  std::istringstream in(read_file(dir.file("pheno.dat")));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f = zandik_e2e::tokens(line);
    if (f[0] != "id") f[7] = "-9";
    for (std::size_t k = 0; k < f.size(); ++k) pheno += (k ? " " : "") + f[k];
    pheno += "\n";
  }
  write_file(dir.file("pheno.dat"), pheno);
  const auto result = run_in(dir.path(), program_path("zandik2"));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err,
            "zandik2: warning: trait 2 (trait2, phenotype column 8) gets no variance components: no record has a "
            "value of it; the scans take it as missing in every record\n");
  const std::vector<std::string> fig = report_lines(read_file(dir.file("single_locus_fig.out")));
  ASSERT_EQ(fig.size(), 12u);
  for (std::size_t r = 2; r < fig.size(); ++r) {
    if (zandik_e2e::tokens(fig[r])[0] == "trait2") {
      EXPECT_EQ(fig[r].substr(61), "0.435E-03   0.435E-03   0.435E-03     0");
    } else {
      EXPECT_NE(fig[r].substr(61, 9), "0.435E-03");
    }
  }
}

// A trait constant over its records: the fixed effects explain it (one warning
// line), its whitened residuals are 0 and every test of it gives p-values 1 (figure
// values 0.000E+00). In top-list mode none of its single-locus results enters
// (a result enters only below the last row), so 10 of the 19 rows stay
// unfilled and are left out of the report, line 1 still showing 19; its pair
// results of p 1 enter the table of 80 rows at or below its starting values,
// and only filled rows reach the reports, each with its effects record.
TEST(Zandik2RunTest, UnfilledRowsAreLeftOut) {
  TempDir dir;
  copy_inputs({"z2_families"}, dir.path());
  std::string pheno;
  std::istringstream in(read_file(dir.file("pheno.dat")));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f = zandik_e2e::tokens(line);
    if (f[0] != "id") f[7] = "5.5";
    for (std::size_t k = 0; k < f.size(); ++k) pheno += (k ? " " : "") + f[k];
    pheno += "\n";
  }
  write_file(dir.file("pheno.dat"), pheno);
  set_setting(dir.path(), "ntop1", "19");
  set_setting(dir.path(), "ntop2", "80");
  const auto result = run_in(dir.path(), program_path("zandik2"));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err,
            "zandik2: warning: trait 2 (trait2, phenotype column 8) is explained exactly by the fixed effects: its "
            "residuals are rounding noise; the scans take it as 0 in every record with a value\n");

  for (const std::string& row : report_lines(read_file(dir.file("single_locus_fig.out")))) {
    if (zandik_e2e::tokens(row).size() == 7 && zandik_e2e::tokens(row)[0] == "trait2") {
      EXPECT_EQ(row.substr(61, 33), "0.000E+00   0.000E+00   0.000E+00");
    }
  }
  const std::vector<std::string> sig = report_lines(read_file(dir.file("single_locus_sig.out")));
  EXPECT_EQ(sig[0].substr(0, 5), "  19 ");
  const std::vector<std::string> rows(sig.begin() + 14, sig.end() - 2);  // up to the rule and the CPU TIME line
  ASSERT_EQ(rows.size(), 10u);
  for (const std::string& row : rows) EXPECT_EQ(zandik_e2e::tokens(row)[2], "trait1");

  const std::vector<std::string> pairs = report_lines(read_file(dir.file("pairwise_sig.out")));
  const std::vector<std::string> records = report_lines(read_file(dir.file("pairwise_net.out")));
  ASSERT_EQ(pairs.size(), 15u + records.size() + 2u);
  EXPECT_GE(records.size(), 40u);  // every trait1 result at least
  for (std::size_t n = 0; n < records.size(); ++n) {
    SCOPED_TRACE(records[n]);
    EXPECT_EQ(records[n].size(), 111u);
    EXPECT_EQ(pairs[15 + n].substr(130, 10), records[n].substr(101, 10));
  }
}

// A data file of 200000 + 1 SNPs in allele pairs: every record takes two
// lines, the second holding the last SNP in columns 1 to 4, with one leading
// field and without any (zandik2 holds at most 200000 groups on a line in
// either case); both give the reports of the same genotypes as genotype codes.
// Only the last SNP is polymorphic, so its a and d results are the two kept
// rows; the figure file has a row for every SNP.
TEST(Zandik2RunTest, AllelePairRowsOfMoreThan200000SnpsGoOnOverTwoLines) {
  constexpr int kNsnp = 200001;
  const std::string pheno = "id key yield\n1 0 1.5\n2 0 2.25\n3 0 4.5\n4 0 3.75\n5 0 2.5\n6 0 2.0\n";
  const auto settings = [](int genofmt, int snpcol) {
    return "0\n1\n3\n1 2 2 1 0 1\n-9\n6\n0\n\n0\n\n1\n0\n" + std::to_string(genofmt) + "\n" + std::to_string(snpcol) +
           "\n200001 chr01.dat\npheno.dat\n2\n1\n";
  };
  std::vector<std::string> figures, sigs;
  for (const int variant : {0, 1, 2}) {  // allele pairs with snpcol 2, with snpcol 1, genotype codes
    SCOPED_TRACE(variant);
    TempDir dir;
    write_file(dir.file("pheno.dat"), pheno);
    write_file(dir.file("parameter.dat"), variant == 0 ? settings(2, 2) : variant == 1 ? settings(2, 1) : settings(1, 1));
    write_file(dir.file("chr01.dat"), zandik_e2e::two_line_snp_file(variant, kNsnp, {0, 0, 1, 1, 2, 2}, true));
    const auto result = run_in(dir.path(), program_path("zandik2"));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    figures.push_back(read_file(dir.file("single_locus_fig.out")));
    sigs.push_back(read_file(dir.file("single_locus_sig.out")));
  }
  EXPECT_EQ(figures[0], figures[1]);
  EXPECT_EQ(figures[0], figures[2]);
  EXPECT_EQ(sigs[0], sigs[1]);
  EXPECT_EQ(sigs[0], sigs[2]);
  EXPECT_EQ(report_lines(figures[0]).size(), 2u + kNsnp);
  const std::vector<std::string> sig = report_lines(sigs[0]);
  ASSERT_EQ(sig.size(), 14u + 2u + 1u);
  EXPECT_EQ(zandik_e2e::tokens(sig[14])[1], "s200001");
  EXPECT_EQ(zandik_e2e::tokens(sig[15])[1], "s200001");
}

// tesmar draws the networks of zandik2's "pairwise_net.out" as it draws
// zandik1's: one PostScript and one PNG picture per network, no graph file
// left behind.
TEST(Zandik2RunTest, TesmarDrawsThePairwiseRecords) {
  TempDir dir;
  copy_inputs({"z2_families"}, dir.path());
  ASSERT_EQ(run_in(dir.path(), program_path("zandik2")).status, 0);
  const auto result = run_in(dir.path(), program_path("tesmar"), {"pairwise_net.out"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("tesmar"), std::string::npos) << result.out;
  EXPECT_TRUE(fs::exists(dir.file("1out.ps")));
  EXPECT_TRUE(fs::exists(dir.file("1out.png")));
  EXPECT_EQ(read_file(dir.file("1out.ps")).substr(0, 4), "%!PS");
  EXPECT_EQ(read_file(dir.file("1out.png")).substr(1, 3), "PNG");
  EXPECT_FALSE(fs::exists(dir.file("out.dot.1")));
}

}  // namespace

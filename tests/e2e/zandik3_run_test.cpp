// End-to-end runs of the zandik3 program in fresh directories: whole reports
// against their expected files, the row-number column as a family key, the
// refusals of bad input, a trait without variance components, and allele-pair
// rows over two lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_support.hpp"

namespace {

namespace fs = std::filesystem;
using zandik_e2e::copy_fixture;
using zandik_e2e::fixture_file;
using zandik_e2e::is_cpu_time_line;
using zandik_e2e::kScanReports;
using zandik_e2e::program_path;
using zandik_e2e::read_file;
using zandik_e2e::run_in;
using zandik_e2e::TempDir;
using zandik_e2e::write_file;

// Replaces the first occurrence of from in file name of dir by to.
void edit(const TempDir& dir, const std::string& name, const std::string& from, const std::string& to) {
  std::string text = read_file(dir.file(name));
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " in " << name;
  text.replace(at, from.size(), to);
  write_file(dir.file(name), text);
}

// The reports of a run, each without the "CPU TIME:" line that ends a result
// file (it varies); empty for a report not made.
std::vector<std::string> reports_of(const TempDir& dir, const std::string& cpu_line) {
  std::vector<std::string> out;
  for (const char* name : kScanReports) {
    if (!fs::exists(dir.file(name))) {
      out.emplace_back();
      continue;
    }
    std::string text = read_file(dir.file(name));
    if (text.size() >= cpu_line.size() && text.compare(text.size() - cpu_line.size(), cpu_line.size(), cpu_line) == 0)
      text.resize(text.size() - cpu_line.size());
    out.push_back(text);
  }
  return out;
}

struct GoldenCase {
  std::vector<std::string> inputs;  // fixture directories copied in turn, later over earlier
  std::string expected;             // the fixture of the expected reports
};

// The fixtures, checked against the independent high-precision oracle of
// tests/oracle (CTest test oracle_golden_fixtures): the family sort, the
// variance-component iteration, the adjusted values, the tests, effects,
// kept-results tables and field renderings:
//  - z3_families: 120 records in shuffled order, 29 families (sire, then dam)
//    of 1 to 9 records, 10 of unknown sire (first key 0, each a family of its
//    own) and 7 joined to the next sire group through a shared dam; a class
//    factor and a covariate (nfixdf 4); two traits with two missing values
//    each; 15 missing genotypes; the second data file is the sex chromosome,
//    its SNPs and every pair with one of them tested in sex 1 only. The
//    planted additive effect of c01_snp002 on trait1 and the AA pair
//    c01_snp001 x c01_snp003 on trait2 lead the reports.
//  - the same records with the genotypes as allele pairs: the same reports.
//  - z3_rownumber_key: 27 records; herd as the first key (3.2 and 3.7 one
//    family, 0 and -0.6 families of one), the row-number column maxcol + 1 as
//    the second; no class and no covariate (the intercept alone, nfixdf 1);
//    allele-pair rows without leading fields; a missing trait value and a
//    missing genotype; SNP m3 with only two "22" records, so its pairs have an
//    empty cell: 0.999 and zero effects and frequencies.
TEST(Zandik3RunTest, GoldenReports) {
  const std::vector<GoldenCase> cases = {
      {{"z3_families"}, "z3_families"},
      {{"z3_families", "z3_families_allele"}, "z3_families"},
      {{"z3_rownumber_key"}, "z3_rownumber_key"},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.inputs.back());
    TempDir dir;
    for (const std::string& input : c.inputs) copy_fixture(input, dir.path());
    const auto result = run_in(dir.path(), program_path("zandik3"));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    ASSERT_TRUE(is_cpu_time_line(result.out)) << "|" << result.out << "|";
    // The figures and the pairwise records whole; each result file is its
    // expected text followed by the console's "CPU TIME:" line.
    for (const char* name : {"single_locus_fig", "pairwise_net"}) {
      EXPECT_EQ(read_file(dir.file(std::string(name) + ".out")),
                read_file(fixture_file(c.expected, std::string(name) + ".expected")))
          << name;
    }
    for (const char* name : {"single_locus_sig", "pairwise_sig"}) {
      EXPECT_EQ(read_file(dir.file(std::string(name) + ".out")),
                read_file(fixture_file(c.expected, std::string(name) + ".expected")) + result.out)
          << name;
    }
  }
}

// Row numbers as the second key: the record numbers in column 1 (the id
// column, read and not used otherwise) as that key give the same run; so do
// other values of pedcol(1) and of the ignored value of record 4.
// A console that cannot be written ends a whole run with error 38 naming it
// (unit 6), the reports still complete with their "CPU TIME:" lines.
TEST(Zandik3RunTest, FullConsoleIsAWriteFailure) {
  TempDir dir;
  copy_fixture("z3_families", dir.path());
  const auto result = run_in(dir.path(), program_path("zandik3"), {}, "/dev/full");
  EXPECT_EQ(result.status, 38);
  EXPECT_EQ(result.err, "zandik3: severe (38): error during write, unit 6, file /dev/full\n");
  const std::string sig = read_file(dir.file("pairwise_sig.out"));
  EXPECT_NE(sig.find(" CPU TIME:"), std::string::npos);
}

TEST(Zandik3RunTest, TheRowNumberColumnServesAsAKey) {
  TempDir by_column;
  copy_fixture("z3_rownumber_key", by_column.path());
  edit(by_column, "parameter.dat", "1 3 5 2 0 1", "-7 3 1 2 99 1");
  const auto result = run_in(by_column.path(), program_path("zandik3"));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_file(by_column.file("pairwise_net.out")),
            read_file(fixture_file("z3_rownumber_key", "pairwise_net.expected")));
  EXPECT_EQ(read_file(by_column.file("single_locus_fig.out")),
            read_file(fixture_file("z3_rownumber_key", "single_locus_fig.expected")));
}

struct BadInputCase {
  std::string name;
  std::string file;  // edited in z3_rownumber_key ("" for none), or removed when to is "-"
  std::string from;
  std::string to;
  int status;
  std::string out;  // the console
  std::string err;  // standard error, %s for the working directory
};

// Bad input ends the run with one line and its status before any report is made.
TEST(Zandik3RunTest, BadInputEndsTheRunBeforeAnyReport) {
  const std::vector<BadInputCase> cases = {
      {"first key column beyond maxcol + 1", "parameter.dat", "1 3 5 2 0 1", "1 6 5 2 0 1", 1, "",
       "zandik3: error: pedcol(2) is 6 in parameter.dat; the first family key column must be 1 to 5 (the phenotype "
       "columns read, or 5 for the record numbers)\n"},
      {"second key column 0", "parameter.dat", "1 3 5 2 0 1", "1 3 0 2 0 1", 1, "",
       "zandik3: error: pedcol(3) is 0 in parameter.dat; the second family key column must be 1 to 5 (the "
       "phenotype columns read, or 5 for the record numbers)\n"},
      {"nind 0", "parameter.dat", "27       nind", "0 nind", 1, "",
       "zandik3: error: nind is 0 in parameter.dat; the family scan needs at least 1 individual\n"},
      {"snpcol 22 in allele pairs", "parameter.dat", "1        snpcol", "22       snpcol", 1,
       " There are too many columns before SNP data. Delete some columns before the SNPs.\r\n", ""},
      {"a key beyond the 32-bit integers", "pheno.dat", "\n3 1 8 ", "\n3 1 8e10 ", 1, "",
       "zandik3: error: the first family key of individual 3 (record 4 of %s/pheno.dat, column 3) 8e+10 has an "
       "integer part outside the 32-bit integers\n"},
      {"no phenotype file", "pheno.dat", "", "-", 29, "",
       "zandik3: severe (29): file not found, unit 4, file %s/pheno.dat\n"},
      {"no genotype file", "chr05.dat", "", "-", 29, "",
       "zandik3: severe (29): file not found, unit 1, file %s/chr05.dat\n"},
  };
  for (const BadInputCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    copy_fixture("z3_rownumber_key", dir.path());
    for (const char* name : {"single_locus_fig.expected", "single_locus_sig.expected", "pairwise_sig.expected",
                             "pairwise_net.expected"})
      fs::remove(dir.file(name));
    if (c.to == "-") {
      fs::remove(dir.file(c.file));
    } else {
      edit(dir, c.file, c.from, c.to);
    }
    const auto result = run_in(dir.path(), program_path("zandik3"));
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    std::string expected = c.err;
    if (const auto at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, dir.path().string());
    EXPECT_EQ(result.err, expected);
    for (const char* report : kScanReports) EXPECT_FALSE(fs::exists(dir.file(report))) << report;
  }
}

// A trait without variance components (no record with a value, or only one
// record with a value for the intercept): one warning line, and the run goes on
// with the trait missing in every record, so both runs report the same.
TEST(Zandik3RunTest, TraitWithoutComponentsIsMissingEverywhere) {
  std::vector<std::vector<std::string>> reports;
  std::vector<std::string> errors;
  for (const bool one_value : {false, true}) {
    TempDir dir;
    copy_fixture("z3_rownumber_key", dir.path());
    // The yield of every record but the first (one_value) or of every record
    // becomes the missing-value code.
    std::string pheno = read_file(dir.file("pheno.dat"));
    std::string out;
    std::size_t line_start = 0;
    for (int line = 0; line_start < pheno.size(); ++line) {
      const std::size_t end = pheno.find('\n', line_start);
      std::string text = pheno.substr(line_start, end - line_start);
      if (line >= (one_value ? 2 : 1)) text = text.substr(0, text.rfind(' ')) + " -9";
      out += text + "\n";
      line_start = end + 1;
    }
    write_file(dir.file("pheno.dat"), out);
    const auto result = run_in(dir.path(), program_path("zandik3"));
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_TRUE(is_cpu_time_line(result.out)) << result.out;
    errors.push_back(result.err);
    reports.push_back(reports_of(dir, result.out));
  }
  EXPECT_EQ(errors[0],
            "zandik3: warning: trait 1 (yield, phenotype column 4) gets no variance components: no record has a value "
            "of it; the scans take it as missing in every record\n");
  EXPECT_EQ(errors[1],
            "zandik3: warning: trait 1 (yield, phenotype column 4) gets no variance components: it has no more records "
            "with a value than independent fixed-effect columns, or values that are not finite numbers; the scans "
            "take it as missing in every record\n");
  EXPECT_EQ(reports[0], reports[1]);
  // No individual in any genotype class: every kept row is not testable.
  EXPECT_NE(reports[0][1].find("yield            0.999E+00 a  0.999E+00  0.999E+00  0.999E+00"), std::string::npos);
}

// A data file of 200000 + 1 SNPs: in allele pairs with one leading field each
// record takes two lines, the second holding the last SNP in columns 1 to 4;
// without leading fields one line; both give the reports of the same genotypes
// as genotype codes. Only the last SNP is polymorphic, so it leads the reports.
TEST(Zandik3RunTest, AllelePairRowsOfMoreThan200000SnpsGoOnOverTwoLines) {
  constexpr int kNsnp = 200001;
  const std::string pheno = "id key yield\n1 0 1.5\n2 0 2.25\n3 0 4.5\n4 0 3.75\n5 0 2.5\n6 0 2.0\n";
  const auto settings = [](int genofmt, int snpcol) {
    return "0\n1\n3\n1 2 1 1 0 1\n-9\n6\n0\n\n0\n\n1\n0\n" + std::to_string(genofmt) + "\n" + std::to_string(snpcol) +
           "\n200001 chr01.dat\npheno.dat\n2\n1\n";
  };
  std::vector<std::vector<std::string>> reports;
  for (const int variant : {0, 1, 2}) {  // allele pairs with snpcol 2, with snpcol 1, genotype codes
    SCOPED_TRACE(variant);
    TempDir dir;
    write_file(dir.file("pheno.dat"), pheno);
    write_file(dir.file("parameter.dat"), variant == 0 ? settings(2, 2) : variant == 1 ? settings(2, 1) : settings(1, 1));
    write_file(dir.file("chr01.dat"), zandik_e2e::two_line_snp_file(variant, kNsnp, {0, 0, 1, 1, 2, 2}, false));
    const auto result = run_in(dir.path(), program_path("zandik3"));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    reports.push_back(reports_of(dir, result.out));
    // dopair 0: no pairwise file, and the single-locus report ends with its rule.
    EXPECT_FALSE(fs::exists(dir.file("pairwise_sig.out")));
    EXPECT_TRUE(reports.back()[1].ends_with(std::string(177, '-') + "\r\n"));
  }
  EXPECT_EQ(reports[0], reports[1]);
  EXPECT_EQ(reports[0], reports[2]);
  // Both kept rows are the last SNP's a and d.
  const std::string& sig = reports[0][1];
  std::size_t rows = 0;
  for (std::size_t at = sig.find("s200001 "); at != std::string::npos; at = sig.find("s200001 ", at + 1)) ++rows;
  EXPECT_EQ(rows, 2u) << sig;
}

}  // namespace

// The family example (examples/family): the planted additive effect of
// c01_snp013 on trait1 has the smallest p-value of "single_locus_sig.out", and
// the planted AA pair c01_snp020 x c02_snp014 on trait2 the smallest of
// "pairwise_net.out".
TEST(Zandik3RunTest, FamilyExampleShowsItsPlantedEffects) {
  const fs::path example = fs::path(ZANDIK_FIXTURE_DIR).parent_path().parent_path() / "examples" / "family";
  TempDir dir;
  for (const char* name : {"parameter.dat", "pheno.dat", "chr01.dat", "chr02.dat"})
    fs::copy_file(example / name, dir.file(name));
  const auto result = run_in(dir.path(), program_path("zandik3"));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");

  // The row (or record) with the smallest p-value in columns [from, from + 10).
  const auto smallest = [](const std::vector<std::string>& lines, std::size_t from) {
    std::string best;
    double best_p = 2.0;
    for (const std::string& line : lines) {
      if (line.size() < from + 10 || line[0] == '-' || line[0] == ' ') continue;  // rules, the CPU TIME line
      const double p = std::stod(line.substr(from, 10));
      if (p < best_p) {
        best_p = p;
        best = line;
      }
    }
    return zandik_e2e::tokens(best);
  };
  const auto sig = zandik_e2e::report_lines(read_file(dir.file("single_locus_sig.out")));
  const std::vector<std::string> rows(sig.begin() + 14, sig.end());  // after the header
  const auto top_single = smallest(rows, 92);                         // P_value, columns 93-102
  ASSERT_GE(top_single.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(top_single.begin(), top_single.begin() + 5),
            (std::vector<std::string>{"01", "c01_snp013", "trait1", top_single[3], "a"}));
  const auto top_pair = smallest(zandik_e2e::report_lines(read_file(dir.file("pairwise_net.out"))), 101);
  ASSERT_EQ(top_pair.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(top_pair.begin(), top_pair.begin() + 6),
            (std::vector<std::string>{"01", "c01_snp020", "02", "c02_snp014", "trait2", "AA"}));
}

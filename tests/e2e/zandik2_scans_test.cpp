// End-to-end properties of zandik2's scans: one-record families against
// zandik1 on the same data, and the rules of the pairwise table (every result
// kept, admission on equality, no pairs from one SNP, the one-sex flag of a
// pair with a SNP of the sex chromosome).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/zandik2_support.hpp"

namespace {

namespace fs = std::filesystem;
using zandik2_e2e::copy_inputs;
using zandik2_e2e::result_rows;
using zandik2_e2e::RowValues;
using zandik2_e2e::set_setting;
using zandik_e2e::program_path;
using zandik_e2e::read_file;
using zandik_e2e::report_lines;
using zandik_e2e::run_in;
using zandik_e2e::TempDir;
using zandik_e2e::tokens;
using zandik_e2e::write_file;

constexpr int kSingleHeader = 14;
constexpr int kPairHeader = 15;

// Two printed values that agree to their three digits: at most one unit of
// the last digit apart (two equal numbers can round to neighbouring texts).
bool same_at_print(double a, double b) {
  const double m = std::fmax(std::fabs(a), std::fabs(b));
  if (m == 0.0) return true;
  return std::fabs(a - b) <= 1.0001e-3 * std::pow(10.0, std::ceil(std::log10(m) + 1e-12));
}

void expect_same_rows(const std::map<std::string, RowValues>& got, const std::map<std::string, RowValues>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [key, w] : want) {
    SCOPED_TRACE(key);
    ASSERT_EQ(got.count(key), 1u);
    const RowValues& g = got.at(key);
    EXPECT_TRUE(same_at_print(g.overall, w.overall)) << g.overall << " vs " << w.overall;
    EXPECT_TRUE(same_at_print(g.effect, w.effect)) << g.effect << " vs " << w.effect;
    EXPECT_TRUE(same_at_print(g.t, w.t)) << g.t << " vs " << w.t;
    EXPECT_TRUE(same_at_print(g.p, w.p)) << g.p << " vs " << w.p;
  }
}

// Appends a column to every record of the phenotype file: its name, then
// value(fields) of each record.
template <class Value>
void add_phenotype_column(const fs::path& dir, const std::string& name, Value value) {
  std::istringstream in(read_file(dir / "pheno.dat"));
  std::string out;
  bool header = true;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    out += line + " " + (header ? name : value(tokens(line))) + "\n";
    header = false;
  }
  write_file(dir / "pheno.dat", out);
}

// Sets the sire (column 3, the first family key) of every record of the
// phenotype file to 0: every record is then its own family.
void set_sire_to_zero(const fs::path& dir) {
  std::istringstream in(read_file(dir / "pheno.dat"));
  std::string out;
  bool header = true;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    std::vector<std::string> f = tokens(line);
    if (!header) f[2] = "0";
    header = false;
    for (std::size_t k = 0; k < f.size(); ++k) out += (k ? " " : "") + f[k];
    out += "\n";
  }
  write_file(dir / "pheno.dat", out);
}

std::string run_ok(const fs::path& dir, const std::string& program) {
  const auto result = run_in(dir, program_path(program));
  EXPECT_EQ(result.status, 0) << program << ": " << result.err;
  EXPECT_EQ(result.err, "") << program;
  return result.out;
}

// z2_singletons: 80 records, every one its own family (first key 0), a class
// factor and a covariate, no missing genotype, file 2 the sex chromosome;
// every result kept. The whitening then only scales each trait, so zandik2's
// tests are the least-squares tests of zandik1 on the same data, provided the
// error degrees of freedom agree. Single locus: zandik2's nfixdf counts the
// intercept (4 here against zandik1's 3) and its df is nused - nfixdf - 2,
// zandik1's nused - nfixdf - 3: the same. Pairs: both subtract 9 from
// nused - nfixdf, so zandik2's df is one below zandik1's on the same
// settings; a constant covariate (a column of ones, which the class factor
// already spans, so the fit stays) raises zandik1's nfixdf by one and makes
// them agree. P_m, P_I and every contrast's estimate, t value and p-value
// then agree to their printed digits.
TEST(Zandik2ScansTest, OneRecordFamiliesGiveZandik1sTests) {
  TempDir z2;
  copy_inputs({"z2_singletons"}, z2.path());
  run_ok(z2.path(), "zandik2");

  TempDir z1;
  copy_inputs({"z2_singletons"}, z1.path());
  set_setting(z1.path(), "pedcol(1..3) sexcol ignored sexcode", "2 0 1");
  run_ok(z1.path(), "zandik1");
  expect_same_rows(result_rows(read_file(z2.file("single_locus_sig.out")), kSingleHeader, false),
                   result_rows(read_file(z1.file("single_locus_sig.out")), kSingleHeader, false));

  TempDir z1pairs;
  copy_inputs({"z2_singletons"}, z1pairs.path());
  set_setting(z1pairs.path(), "pedcol(1..3) sexcol ignored sexcode", "2 0 1");
  add_phenotype_column(z1pairs.path(), "one", [](const std::vector<std::string>&) { return std::string("1"); });
  set_setting(z1pairs.path(), "ncovar", "2");
  set_setting(z1pairs.path(), "covarcol", "6 9");
  run_ok(z1pairs.path(), "zandik1");
  const auto pairs = result_rows(read_file(z2.file("pairwise_sig.out")), kPairHeader, true);
  EXPECT_EQ(pairs.size(), 48u);
  expect_same_rows(pairs, result_rows(read_file(z1pairs.file("pairwise_sig.out")), kPairHeader, true));
}

// ntop2 equal to the number of results (2 x 5 x 4 x 2 = 80) keeps every result
// once; 81 is lowered to 80 with the same reports. A second trait equal to the
// first gives every result twice with the same p-value: with tables of one
// row, the pair result of the second trait enters at the equal p-value and
// pushes the first out, while the single-locus table admits only a smaller one
// and keeps the first trait's.
TEST(Zandik2ScansTest, PairwiseTableRules) {
  std::string all_kept;
  for (const int ntop2 : {80, 81}) {
    TempDir dir;
    copy_inputs({"z2_families"}, dir.path());
    set_setting(dir.path(), "ntop2", std::to_string(ntop2));
    run_ok(dir.path(), "zandik2");
    const std::string sig = read_file(dir.file("pairwise_sig.out"));
    EXPECT_EQ(sig.substr(0, 5), "  80 ");
    EXPECT_EQ(result_rows(sig, kPairHeader, true).size(), 80u);
    EXPECT_EQ(report_lines(read_file(dir.file("pairwise_net.out"))).size(), 80u);
    if (all_kept.empty()) all_kept = sig.substr(0, sig.rfind(" CPU TIME:"));
    EXPECT_EQ(sig.substr(0, sig.rfind(" CPU TIME:")), all_kept);
  }

  TempDir dir;
  copy_inputs({"z2_families"}, dir.path());
  add_phenotype_column(dir.path(), "copy", [](const std::vector<std::string>& f) { return f[6]; });
  set_setting(dir.path(), "traitcol", "7 9");
  set_setting(dir.path(), "ntop1", "1");
  set_setting(dir.path(), "ntop2", "1");
  run_ok(dir.path(), "zandik2");
  const auto single = result_rows(read_file(dir.file("single_locus_sig.out")), kSingleHeader, false);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(tokens(single.begin()->first)[2], "trait1");
  const auto pair = result_rows(read_file(dir.file("pairwise_sig.out")), kPairHeader, true);
  ASSERT_EQ(pair.size(), 1u);
  EXPECT_EQ(tokens(pair.begin()->first)[4], "copy");
}

// One SNP: no pair, ntop2 capped to 0; the pairwise report has its header, the
// closing rule and the CPU TIME line, "pairwise_net.out" is empty.
TEST(Zandik2ScansTest, OneSnpGivesNoPairs) {
  TempDir dir;
  copy_inputs({"z2_strong"}, dir.path());
  set_setting(dir.path(), "nsnpfile datafile", "1 chr01.dat");
  const std::string cpu = run_ok(dir.path(), "zandik2");
  const std::vector<std::string> sig = report_lines(read_file(dir.file("pairwise_sig.out")));
  ASSERT_EQ(sig.size(), static_cast<std::size_t>(kPairHeader) + 2u);
  EXPECT_EQ(sig[0], "   0 MOST SIGNIFICANT RESULTS OF PAIRWISE EPISTASIS ANALYSIS");
  EXPECT_EQ(sig[kPairHeader], std::string(390, '-'));
  EXPECT_EQ(sig[kPairHeader + 1] + "\r\n", cpu);
  EXPECT_EQ(read_file(dir.file("pairwise_net.out")), "");
}

// xchrom 2 against xchrom 0 with every result kept: the SNPs of file 1 and
// their pairs are tested alike; a SNP of file 2, and every pair with one,
// in sex 1 only, with fewer records (nused of the figure rows) and other
// p-values.
TEST(Zandik2ScansTest, SexChromosomeSnpsAndPairsAreTestedInOneSex) {
  std::map<int, std::map<std::string, RowValues>> pairs;
  std::map<int, std::vector<std::string>> figures;
  for (const int xchrom : {2, 0}) {
    TempDir dir;
    copy_inputs({"z2_families"}, dir.path());
    set_setting(dir.path(), "xchrom", std::to_string(xchrom));
    set_setting(dir.path(), "ntop2", "80");
    run_ok(dir.path(), "zandik2");
    pairs[xchrom] = result_rows(read_file(dir.file("pairwise_sig.out")), kPairHeader, true);
    figures[xchrom] = report_lines(read_file(dir.file("single_locus_fig.out")));
  }
  ASSERT_EQ(pairs[2].size(), 80u);
  for (const auto& [key, one_sex] : pairs[2]) {
    SCOPED_TRACE(key);
    const std::vector<std::string> f = tokens(key);
    const RowValues& both = pairs[0].at(key);
    if (f[0] == "01" && f[2] == "01") {
      EXPECT_EQ(one_sex.p, both.p);
      EXPECT_EQ(one_sex.overall, both.overall);
    } else {
      EXPECT_TRUE(one_sex.p != both.p || one_sex.overall != both.overall);
    }
  }
  ASSERT_EQ(figures[2].size(), 12u);
  for (std::size_t r = 2; r < figures[2].size(); ++r) {
    const std::string& one_sex = figures[2][r];
    const std::string& both = figures[0][r];
    if (tokens(one_sex)[1] == "01") {
      EXPECT_EQ(one_sex, both);
    } else {
      EXPECT_LT(std::stoi(tokens(one_sex).back()), std::stoi(tokens(both).back())) << one_sex;
    }
  }
}

// The family example (examples/family): the planted additive effect of
// c01_snp013 on trait1 has the smallest p-value of "single_locus_sig.out", the
// planted AA pair c01_snp020 x c02_snp014 on trait2 the smallest of
// "pairwise_sig.out"; the figure file has a row for each of the 80 SNPs and
// 2 traits.
TEST(Zandik2ScansTest, FamilyExampleShowsItsPlantedEffects) {
  const fs::path example = fs::path(ZANDIK_FIXTURE_DIR).parent_path().parent_path() / "examples" / "family";
  TempDir dir;
  for (const char* name : {"parameter.dat", "pheno.dat", "chr01.dat", "chr02.dat"})
    fs::copy_file(example / name, dir.file(name));
  run_ok(dir.path(), "zandik2");
  const auto smallest = [](const std::map<std::string, RowValues>& rows) {
    std::string best;
    double best_p = 2.0;
    for (const auto& [key, v] : rows) {
      if (v.p < best_p) {
        best_p = v.p;
        best = key;
      }
    }
    return best;
  };
  EXPECT_EQ(smallest(result_rows(read_file(dir.file("single_locus_sig.out")), kSingleHeader, false)),
            "01 c01_snp013 trait1 a");
  EXPECT_EQ(smallest(result_rows(read_file(dir.file("pairwise_sig.out")), kPairHeader, true)),
            "01 c01_snp020 02 c02_snp014 trait2 AA");
  EXPECT_EQ(report_lines(read_file(dir.file("single_locus_fig.out"))).size(), 2u + 160u);
}

// The example data set (examples/family: 480 records, 80 SNPs, 3160 pairs)
// with a third trait equal to the first, so that tied p-values meet both
// tables, in top-list mode and in keep-all mode, in its families and with
// every record its own family (a first family key of 0: the pairwise scan
// then screens the pairs): the same reports (the "CPU TIME:" line aside) at 1,
// 3 and all threads. The scans run in tiles of SNPs and of pairs on the
// threads and replay every tile in scan order.
TEST(Zandik2ScansTest, SameReportsAtAnyThreadCount) {
  const fs::path example = fs::path(ZANDIK_FIXTURE_DIR).parent_path().parent_path() / "examples" / "family";
  const char* saved = std::getenv("OMP_NUM_THREADS");
  const std::string keep = saved ? saved : "";
  for (const bool one_record : {false, true}) {
    for (const std::string ntop1 : {"20", "1000"}) {
      std::map<std::string, std::string> first;
      for (const char* threads : {"1", "3", ""}) {
        SCOPED_TRACE(std::string(one_record ? "one-record families" : "families") + ", ntop1 " + ntop1 + " threads " +
                     (*threads ? threads : "all"));
        if (*threads)
          ::setenv("OMP_NUM_THREADS", threads, 1);
        else
          ::unsetenv("OMP_NUM_THREADS");
        TempDir dir;
        for (const char* name : {"parameter.dat", "pheno.dat", "chr01.dat", "chr02.dat"})
          fs::copy_file(example / name, dir.file(name));
        add_phenotype_column(dir.path(), "copy", [](const std::vector<std::string>& f) { return f[6]; });
        set_setting(dir.path(), "traitcol", "7 8 9");
        set_setting(dir.path(), "ntop1", ntop1);
        if (one_record) set_sire_to_zero(dir.path());
        const std::string cpu = run_ok(dir.path(), "zandik2");
        for (const char* report : {"single_locus_fig.out", "single_locus_sig.out", "pairwise_sig.out", "pairwise_net.out"}) {
          std::string text = read_file(dir.file(report));
          if (text.size() >= cpu.size() && text.compare(text.size() - cpu.size(), cpu.size(), cpu) == 0)
            text.resize(text.size() - cpu.size());
          if (first.count(report) == 0) first[report] = text;
          EXPECT_EQ(text, first[report]) << report;
        }
      }
    }
  }
  if (saved)
    ::setenv("OMP_NUM_THREADS", keep.c_str(), 1);
  else
    ::unsetenv("OMP_NUM_THREADS");
}

}  // namespace

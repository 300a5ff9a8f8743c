// End-to-end runs of zandik1 with the pairwise scan: whole pairwise reports
// against their expected files, the "CPU TIME:" line in its three places, and
// runs without the pairwise scan.
#include <gtest/gtest.h>

#include <sys/sysinfo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/e2e_support.hpp"

namespace {

namespace fs = std::filesystem;
using zandik_e2e::copy_fixture;
using zandik_e2e::fixture_file;
using zandik_e2e::is_cpu_time_line;
using zandik_e2e::program_path;
using zandik_e2e::read_file;
using zandik_e2e::report_lines;
using zandik_e2e::run_in;
using zandik_e2e::TempDir;
using zandik_e2e::tokens;
using zandik_e2e::write_file;

const std::string kRule177 = std::string(177, '-') + "\r\n";

// The text of file after its first prefix_size characters.
std::string rest_of(const std::string& text, std::size_t prefix_size) {
  return text.size() >= prefix_size ? text.substr(prefix_size) : std::string();
}

// Each fixture holds the inputs of a run and its expected pairwise reports
// (pairwise_sig.expected up to the closing rule: the "CPU TIME:" line after it
// varies), and some also their single-locus reports (single_locus_sig.expected
// likewise up to its closing rule). Every expected file is checked against the
// independent high-precision oracle of tests/oracle (CTest test
// oracle_golden_fixtures):
//  - pairwise_contrasts: one pair (files chr01.dat and chr03.dat, SNP names
//    shorter than 30) and two traits, ntop2 8. The first trait, with a name of
//    22 characters, keeps all four contrasts in ascending p-value, AA and P_I
//    below 1E-99 (written without the letter E) and a negative DD estimate;
//    the second has no used individual in cell 22_22, so its four rows show
//    0.999 and four, six or nine groups of the first label with effect and
//    frequency 0.
//  - pairwise_xchrom: three SNPs, the third in file 2 = xchrom: the pairs
//    (1, 2), (1, 3), (2, 3) in that order, the last two tested, re-tested and
//    valued in sex 2 only; every result kept (ntop2 12).
//  - pairwise_unfilled: one individual per cell, so no error degrees of
//    freedom: the four results of p 1.0 enter among the starting rows of the
//    table of four and push the first out; line 1 still shows 4, three rows.
//  - pairwise_single_snp: one SNP, ntop2 capped to 0: the header with |   0|,
//    the closing rule, the "CPU TIME:" line, an empty "pairwise_net.out".
//  - pairwise_fixed_effects: 48 individuals with a class factor of 3 levels
//    and a covariate (nfixdf 3), two traits with one missing value each, two
//    data files of 3 and 2 SNPs with two missing genotypes; every pair has all
//    nine cells filled. ntop1 8 of 20 results, ntop2 12 of 80: the planted
//    additive SNP (rs2_101 on daily_gain_grams) and the planted additive x
//    additive pair (rs2_102 x rs5_201 on feed_intake) are among the kept rows.
TEST(Zandik1PairwiseTest, GoldenPairwiseReports) {
  for (const std::string fixture : {"pairwise_contrasts", "pairwise_xchrom", "pairwise_unfilled",
                                    "pairwise_single_snp", "pairwise_fixed_effects"}) {
    SCOPED_TRACE(fixture);
    TempDir dir;
    copy_fixture(fixture, dir.path());
    const auto result = run_in(dir.path(), program_path("zandik1"));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    ASSERT_TRUE(is_cpu_time_line(result.out)) << "|" << result.out << "|";

    const std::string expected_sig = read_file(fixture_file(fixture, "pairwise_sig.expected"));
    const std::string sig = read_file(dir.file("pairwise_sig.out"));
    EXPECT_EQ(sig.substr(0, expected_sig.size()), expected_sig);
    // The same line closes both result files after the console.
    EXPECT_EQ(rest_of(sig, expected_sig.size()), result.out);
    EXPECT_EQ(read_file(dir.file("pairwise_net.out")), read_file(fixture_file(fixture, "pairwise_net.expected")));
    const std::string single = read_file(dir.file("single_locus_sig.out"));
    const std::string single_end = kRule177 + result.out;
    ASSERT_GE(single.size(), single_end.size());
    EXPECT_EQ(single.substr(single.size() - single_end.size()), single_end);
    if (fs::exists(fixture_file(fixture, "single_locus_sig.expected"))) {
      const std::string expected_single = read_file(fixture_file(fixture, "single_locus_sig.expected"));
      EXPECT_EQ(single.substr(0, expected_single.size()), expected_single);
      EXPECT_EQ(rest_of(single, expected_single.size()), result.out);
      EXPECT_EQ(read_file(dir.file("single_locus_fig.out")),
                read_file(fixture_file(fixture, "single_locus_fig.expected")));
    }
  }
}

// dopair 0 or 2: no pairwise scan; neither pairwise file is created or
// touched, and the "CPU TIME:" line goes to the console only.
TEST(Zandik1PairwiseTest, NoPairwiseFilesUnlessDopairIsOne) {
  for (const std::string dopair : {"0", "2"}) {
    SCOPED_TRACE("dopair " + dopair);
    TempDir dir;
    copy_fixture("pairwise_contrasts", dir.path());
    std::string settings = read_file(dir.file("parameter.dat"));
    ASSERT_EQ(settings.substr(0, 2), "1 ");
    settings.replace(0, 1, dopair);
    write_file(dir.file("parameter.dat"), settings);
    write_file(dir.file("pairwise_sig.out"), "from an earlier run\n");

    const auto result = run_in(dir.path(), program_path("zandik1"));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(is_cpu_time_line(result.out)) << "|" << result.out << "|";
    EXPECT_EQ(read_file(dir.file("pairwise_sig.out")), "from an earlier run\n");
    EXPECT_FALSE(fs::exists(dir.file("pairwise_net.out")));
    const std::string single = read_file(dir.file("single_locus_sig.out"));
    ASSERT_GE(single.size(), kRule177.size());
    EXPECT_EQ(single.substr(single.size() - kRule177.size()), kRule177);
  }
}

// The pairwise reports are made while the pairwise scan runs: long files of
// an earlier run are rewritten whole, and a report that cannot be made ends
// the run with error 30 after "pairwise_sig.out" was made (empty, its header
// not yet written) and before any pairwise row.
TEST(Zandik1PairwiseTest, PairwiseReportsMadeInTheirOrder) {
  {
    TempDir dir;
    copy_fixture("pairwise_fixed_effects", dir.path());
    const std::string old(3u << 20, 'x');
    write_file(dir.file("pairwise_sig.out"), old);
    write_file(dir.file("pairwise_net.out"), old);
    const auto result = run_in(dir.path(), program_path("zandik1"));
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string expected_sig = read_file(fixture_file("pairwise_fixed_effects", "pairwise_sig.expected"));
    EXPECT_EQ(read_file(dir.file("pairwise_sig.out")), expected_sig + result.out);
    EXPECT_EQ(read_file(dir.file("pairwise_net.out")),
              read_file(fixture_file("pairwise_fixed_effects", "pairwise_net.expected")));
  }
  {
    TempDir dir;
    copy_fixture("pairwise_fixed_effects", dir.path());
    fs::create_directory(dir.file("pairwise_net.out"));
    const auto result = run_in(dir.path(), program_path("zandik1"));
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.err, "zandik1: severe (30): open failure, unit 29, file " + dir.file("pairwise_net.out").string() + "\n");
    EXPECT_EQ(read_file(dir.file("pairwise_sig.out")), "");
  }
}

// The example data set (examples/demo), as given and with its second data file
// as the sex chromosome: record n of "pairwise_net.out" names the pair, trait
// and test of result row n of "pairwise_sig.out", and its p-value from the scan
// is the same text as the row's P_value from the re-test. As given, the planted
// additive x additive pair, SNPs 36 and 76 on trait1, is among the kept rows.
TEST(Zandik1PairwiseTest, ExampleRowsAndRecordsAgree) {
  const fs::path demo = fs::path(ZANDIK_FIXTURE_DIR).parent_path().parent_path() / "examples" / "demo";
  for (const bool sex_chromosome : {false, true}) {
    SCOPED_TRACE(sex_chromosome ? "xchrom 2" : "xchrom 0");
    TempDir dir;
    for (const char* name : {"parameter.dat", "pheno.dat", "chr01.dat", "chr02.dat"})
      fs::copy_file(demo / name, dir.file(name));
    if (sex_chromosome) {
      std::string settings = read_file(dir.file("parameter.dat"));
      const std::size_t at = settings.find("\n0                   xchrom");
      ASSERT_NE(at, std::string::npos);
      settings[at + 1] = '2';
      write_file(dir.file("parameter.dat"), settings);
    }
    const auto result = run_in(dir.path(), program_path("zandik1"));
    ASSERT_EQ(result.status, 0) << result.err;

    const std::vector<std::string> sig = report_lines(read_file(dir.file("pairwise_sig.out")));
    const std::vector<std::string> net = report_lines(read_file(dir.file("pairwise_net.out")));
    ASSERT_EQ(net.size(), 20u);
    ASSERT_EQ(sig.size(), 15u + 20u + 2u);  // header, rows, closing rule, CPU TIME line
    bool planted = false;
    for (std::size_t n = 0; n < net.size(); ++n) {
      const std::string& row = sig[15 + n];
      const std::string& record = net[n];
      SCOPED_TRACE(record);
      ASSERT_GE(row.size(), 138u);
      ASSERT_EQ(record.size(), 111u);
      EXPECT_EQ(row.substr(128, 10), record.substr(101, 10));  // P_value and the scan's p-value
      const std::vector<std::string> r = tokens(row.substr(0, 105));
      const std::vector<std::string> e = tokens(record);
      ASSERT_EQ(r.size(), 7u);
      ASSERT_EQ(e.size(), 7u);
      // chr1, locus1, chr2, locus2, trait; P_I in the row only; the test
      EXPECT_EQ(std::vector<std::string>(r.begin(), r.begin() + 5), std::vector<std::string>(e.begin(), e.begin() + 5));
      EXPECT_EQ(r[6], e[5]);
      planted = planted ||
                e == std::vector<std::string>{"01", "c01_snp036", "02", "c02_snp026", "trait1", "AA", e[6]};
    }
    if (!sex_chromosome) {
      EXPECT_TRUE(planted);
    }
  }
}

// With 32769 SNPs a requested ntop2 of 2^31 - 1 stays below the cap (the
// number of pairwise results), and its table would take 48 GiB: the run ends
// with error 41 before the table is made, after the single-locus reports.
TEST(Zandik1PairwiseTest, PairwiseTableBeyondTheMemoryIsError41) {
  struct sysinfo info {};
  ASSERT_EQ(::sysinfo(&info), 0);
  const std::uint64_t memory = (static_cast<std::uint64_t>(info.totalram) + info.totalswap) * info.mem_unit;
  if (memory >= (std::uint64_t{2147483647} * 24)) GTEST_SKIP() << "the machine could hold the table";

  constexpr int kNsnp = 32769;
  TempDir dir;
  write_file(dir.file("parameter.dat"),
             "1\n1\n3\n2 0 1\n-9\n2\n0\n\n0\n\n1\n0\n1\n2\n32769 chr01.dat\npheno.dat\n1\n2147483647\n");
  write_file(dir.file("pheno.dat"), "id sex t\n1 1 1.5\n2 2 2.5\n");
  std::string header = "id", row1 = "1", row2 = "2";
  for (int s = 1; s <= kNsnp; ++s) {
    header += " s" + std::to_string(s);
    row1 += " 0";
    row2 += " 1";
  }
  write_file(dir.file("chr01.dat"), header + "\n" + row1 + "\n" + row2 + "\n");

  const auto result = run_in(dir.path(), program_path("zandik1"));
  EXPECT_EQ(result.status, 41);
  EXPECT_EQ(result.err, "zandik1: severe (41): insufficient virtual memory\n");
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(fs::exists(dir.file("single_locus_sig.out")));
  EXPECT_FALSE(fs::exists(dir.file("pairwise_sig.out")));
}

}  // namespace

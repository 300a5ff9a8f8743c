// zandik1 on one, three and all threads: every report byte for byte the same,
// on a simulated run with odd genotype codes (3, -1, 9, 5), records over two
// lines, several files with a sex chromosome, in both row formats, with the
// pairwise scan on; and on the golden fixtures, whose expected files the other
// end-to-end tests check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.hpp"
#include "simulate/simdata.hpp"
#include "simulate/simfiles.hpp"

namespace {

namespace sim = zandik::sim;
using zandik_e2e::copy_fixture;
using zandik_e2e::kScanReports;
using zandik_e2e::program_path;
using zandik_e2e::read_file;
using zandik_e2e::run_in;
using zandik_e2e::TempDir;
using zandik_e2e::write_file;

// The reports of a run with OMP_NUM_THREADS = threads (empty: unset), the
// "CPU TIME:" lines left out.
std::string reports_of(const zandik_e2e::fs::path& dir, const std::string& threads) {
  if (threads.empty()) {
    ::unsetenv("OMP_NUM_THREADS");
  } else {
    ::setenv("OMP_NUM_THREADS", threads.c_str(), 1);
  }
  const auto result = run_in(dir, program_path("zandik1"));
  ::unsetenv("OMP_NUM_THREADS");
  EXPECT_EQ(result.status, 0) << result.err;
  std::string all;
  for (const char* report : kScanReports) {
    if (!zandik_e2e::fs::exists(dir / report)) continue;
    std::istringstream in(read_file(dir / report));
    all += std::string("== ") + report + "\n";
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(" CPU TIME:", 0) != 0) all += line + "\n";
    }
  }
  return all;
}

void expect_same_on_threads(const zandik_e2e::fs::path& dir) {
  const std::string one = reports_of(dir, "1");
  EXPECT_GT(one.size(), 200u);
  EXPECT_EQ(reports_of(dir, "3"), one);
  EXPECT_EQ(reports_of(dir, ""), one);
}

// Every seventh genotype code of a data file replaced by 3, -1, 9 or 5 in
// turn, and every tenth row split over two lines after its third value.
void make_odd(const std::string& path) {
  std::istringstream in(read_file(path));
  std::string out;
  std::getline(in, out);  // the header
  out += "\n";
  const char* const odd[] = {"3", "-1", "9", "5"};
  int k = 0;
  int row = 0;
  for (std::string line; std::getline(in, line); ++row) {
    std::istringstream tokens(line);
    std::string token;
    tokens >> token;  // the leading field
    std::string rebuilt = token;
    for (int j = 0; tokens >> token; ++j) {
      if (++k % 7 == 0) token = odd[(k / 7) % 4];
      rebuilt += (row % 10 == 0 && j == 3) ? "\n" : " ";
      rebuilt += token;
    }
    out += rebuilt + "\n";
  }
  write_file(path, out);
}

TEST(Zandik1ThreadsTest, SimulatedRunsAreTheSameOnAnyNumberOfThreads) {
  for (const int genofmt : {1, 2}) {
    SCOPED_TRACE("genofmt " + std::to_string(genofmt));
    sim::SimOptions opt;
    opt.seed = 777;
    opt.nind = 400;
    opt.nsnpfile = {40, 30, 20};
    opt.ntrait = 2;
    opt.genofmt = genofmt;
    opt.xchrom = 3;
    opt.miss_geno = 0.05;
    opt.dopair = 1;
    opt.ntop1 = 60;
    opt.ntop2 = 300;
    opt.effects = {{sim::EffectKind::additive, 4, 0, 1, 0.8}, {sim::EffectKind::AA, 5, 50, 2, 1.0}};
    TempDir dir;
    sim::write_files(sim::simulate(opt), dir.path().string());
    if (genofmt == 1) {
      for (const char* name : {"chr01.dat", "chr02.dat"}) make_odd((dir.path() / name).string());
    }
    expect_same_on_threads(dir.path());
  }
}

// A table of 20,000 rows on 20 individuals: most pairs have an empty cell, so
// their 0.999s tie at the table's last row and the deferred tests outgrow what
// the pairwise scan holds back; it then screens and tests in rounds.
TEST(Zandik1ThreadsTest, LargeTableWithTiesIsTheSameOnAnyNumberOfThreads) {
  sim::SimOptions opt;
  opt.seed = 5;
  opt.nind = 20;
  opt.nsnpfile = {400, 100};
  opt.ntrait = 2;
  opt.nfactor = 0;
  opt.ncovar = 0;
  opt.xchrom = 2;
  opt.dopair = 1;
  opt.ntop2 = 20000;
  TempDir dir;
  sim::write_files(sim::simulate(opt), dir.path().string());
  expect_same_on_threads(dir.path());
}

TEST(Zandik1ThreadsTest, FixturesAreTheSameOnAnyNumberOfThreads) {
  for (const std::vector<std::string>& fixtures :
       {std::vector<std::string>{"sl_scan"}, {"sl_scan", "sl_scan_allele"}, {"sl_scan", "sl_scan_top6"},
        {"pairwise_contrasts"}, {"pairwise_xchrom"}, {"pairwise_unfilled"}}) {
    SCOPED_TRACE(fixtures.back());
    TempDir dir;
    for (const auto& f : fixtures) copy_fixture(f, dir.path());
    expect_same_on_threads(dir.path());
  }
}

}  // namespace

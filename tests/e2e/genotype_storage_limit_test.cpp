// The memory stops of the genotype storage under a data-segment limit of the
// process (as a cluster job or a container imposes one): which of snp, mark
// and snpname a program makes in which row format, and in what order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_support.hpp"

namespace {

using zandik_e2e::copy_fixture;
using zandik_e2e::program_path;
using zandik_e2e::read_file;
using zandik_e2e::run_in;
using zandik_e2e::TempDir;
using zandik_e2e::write_file;


// The first line of dir/parameter.dat that begins with from begins with to instead.
void replace_setting(const TempDir& dir, const std::string& from, const std::string& to) {
  std::string text = read_file(dir.file("parameter.dat"));
  const std::size_t at = text.find("\n" + from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at + 1, from.size(), to);
  write_file(dir.file("parameter.dat"), text);
}

TEST(GenotypeStorageLimitTest, TheMatrixNeededStopsTheRunAndMarkOnlyWhereItIsMade) {
  if (zandik_e2e::kShadowMemory) GTEST_SKIP() << "the sanitizers' shadow memory does not run under a data limit";
  // A first data file said to hold 60 million SNPs: snp is 1 byte, mark 8 and
  // snpname 30 bytes per SNP and individual, SNP and SNP (z2_families 60
  // individuals, 3.6 GB of codes; sl_scan 24, 1.44 GB). The header holds three
  // names, so a run that gets past its storage ends in the header.
  struct Case {
    const char* name;
    const char* program;
    const char* fixture;
    const char* genofmt;  // the settings line of genofmt, or none
    long limit_kb;
    int status;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"zandik2, codes, the matrix beyond the limit", "zandik2", "z2_families", nullptr, 2000000, 1,
       " no memory allocated to snp\r\n", ""},
      {"zandik2, codes: no mark, the names beyond the limit", "zandik2", "z2_families", nullptr, 4000000, 41, "",
       "zandik2: severe (41): insufficient virtual memory\n"},
      {"zandik2, allele pairs: the names before mark", "zandik2", "z2_families", "2                   genofmt",
       4000000, 41, "", "zandik2: severe (41): insufficient virtual memory\n"},
      {"zandik2, codes: storage made, the header runs out", "zandik2", "z2_families", nullptr, 8000000, 24, "",
       "zandik2: severe (24): end-of-file during read, unit 1, file %s\n"},
      {"zandik1, codes, the matrix beyond the limit", "zandik1", "sl_scan", nullptr, 1000000, 1,
       " no memory allocated to snp\r\n", ""},
      {"zandik1, codes: mark made in either format", "zandik1", "sl_scan", nullptr, 1700000, 1,
       " no memory allocated to mark\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    copy_fixture(c.fixture, dir.path());
    replace_setting(dir, "3 chr01.dat", "60000000 chr01.dat");
    if (c.genofmt != nullptr) replace_setting(dir, "1                   genofmt", c.genofmt);
    // One thread: what the process holds besides the storage stays small on any machine.
    const std::string command = "ulimit -d " + std::to_string(c.limit_kb) + " && export OMP_NUM_THREADS=1 && exec " +
                                program_path(c.program);
    const auto result = run_in(dir.path(), "/bin/sh", {"-c", command});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    std::string err = c.err;
    if (const auto at = err.find("%s"); at != std::string::npos) err.replace(at, 2, dir.file("chr01.dat").string());
    EXPECT_EQ(result.err, err);
    EXPECT_FALSE(std::filesystem::exists(dir.file("single_locus_sig.out")));
  }
}

}  // namespace

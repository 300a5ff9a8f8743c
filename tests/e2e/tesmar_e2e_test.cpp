// End-to-end runs of the tesmar program with the real Graphviz renderer.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/e2e_support.hpp"

namespace {

namespace fs = std::filesystem;
using zandik_e2e::program_path;
using zandik_e2e::read_file;
using zandik_e2e::run_in;
using zandik_e2e::TempDir;
using zandik_e2e::write_file;

const fs::path kFixture = fs::path(ZANDIK_FIXTURE_DIR) / "tesmar_networks";

// A PNG file: the signature, a first IHDR chunk of a picture that is not empty,
// and the IEND chunk at its end.
void expect_png(const fs::path& path) {
  const std::string data = read_file(path);
  ASSERT_GE(data.size(), 8u + 25u + 12u) << path;
  EXPECT_EQ(data.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << path;
  EXPECT_EQ(data.substr(12, 4), "IHDR") << path;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
  const unsigned width = (byte(16) << 24) | (byte(17) << 16) | (byte(18) << 8) | byte(19);
  const unsigned height = (byte(20) << 24) | (byte(21) << 16) | (byte(22) << 8) | byte(23);
  EXPECT_GT(width, 0u) << path;
  EXPECT_GT(height, 0u) << path;
  EXPECT_EQ(data.substr(data.size() - 8, 4), "IEND") << path;
}

TEST(TesmarRunTest, DrawsTheNetworksOfAScanReportWithNeato) {
  TempDir dir;
  fs::copy_file(kFixture / "pairwise_net.out", dir.file("pairwise_net.out"));
  fs::copy_file(kFixture / "lorvex.par", dir.file("lorvex.par"));

  const auto result = run_in(dir.path(), program_path("tesmar"), {"pairwise_net.out"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, read_file(kFixture / "expected_console.txt"));
  // neato accepted both network files, the one with a quote and a backslash in
  // a marker name included.
  EXPECT_EQ(result.err, "");

  for (const char* n : {"1", "2"}) {
    const std::string ps = read_file(dir.file(std::string(n) + "out.ps"));
    EXPECT_EQ(ps.substr(0, 4), "%!PS") << n << "out.ps";
    expect_png(dir.file(std::string(n) + "out.png"));
    EXPECT_FALSE(fs::exists(dir.file(std::string("out.dot.") + n)));
  }
  EXPECT_FALSE(fs::exists(dir.file("3out.ps")));
}

TEST(TesmarRunTest, MissingEffectsFileFails) {
  TempDir dir;
  const auto result = run_in(dir.path(), program_path("tesmar"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "tesmar\nERROR: Cannot open data file effects.dat\n");
}

// tesmar writes all its messages to standard output: when it cannot, the run
// ends with status 1 and one line on standard error, though the same run exits
// with 0 when its console works.
TEST(TesmarRunTest, FullConsoleIsStatusOne) {
  TempDir dir;
  write_file(dir.file("effects.dat"), "");
  const auto works = run_in(dir.path(), program_path("tesmar"));
  EXPECT_EQ(works.status, 0);
  EXPECT_EQ(works.err, "");
  const auto full = run_in(dir.path(), program_path("tesmar"), {}, "/dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "tesmar: cannot write to standard output\n");
}

}  // namespace

// End-to-end runs of the tesmar program with the real Graphviz renderer.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path kTesmar = fs::path(ZANDIK_BIN_DIR) / "src" / "tesmar" / "tesmar";
const fs::path kFixture = fs::path(ZANDIK_FIXTURE_DIR) / "tesmar_networks";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A new empty directory, removed with everything in it at the end of the test.
class TesmarRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tesmar_e2e_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Runs tesmar in the directory with the given arguments; the console goes to
  // console.txt, standard error to stderr.txt. Returns the exit status.
  int run_tesmar(const std::string& args) {
    const std::string command = "cd '" + dir_.string() + "' && '" + kTesmar.string() + "' " +
                                args + " > console.txt 2> stderr.txt";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir_;
};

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

TEST_F(TesmarRunTest, DrawsTheNetworksOfAScanReportWithNeato) {
  fs::copy_file(kFixture / "pairwise_net.out", dir_ / "pairwise_net.out");
  fs::copy_file(kFixture / "lorvex.par", dir_ / "lorvex.par");

  EXPECT_EQ(run_tesmar("pairwise_net.out"), 0);
  EXPECT_EQ(read_file(dir_ / "console.txt"), read_file(kFixture / "expected_console.txt"));
  // neato accepted both network files, the one with a quote and a backslash in
  // a marker name included.
  EXPECT_EQ(read_file(dir_ / "stderr.txt"), "");

  for (const char* n : {"1", "2"}) {
    const std::string ps = read_file(dir_ / (std::string(n) + "out.ps"));
    EXPECT_EQ(ps.substr(0, 4), "%!PS") << n << "out.ps";
    expect_png(dir_ / (std::string(n) + "out.png"));
    EXPECT_FALSE(fs::exists(dir_ / (std::string("out.dot.") + n)));
  }
  EXPECT_FALSE(fs::exists(dir_ / "3out.ps"));
}

TEST_F(TesmarRunTest, MissingEffectsFileFails) {
  EXPECT_EQ(run_tesmar(""), 1);
  EXPECT_EQ(read_file(dir_ / "console.txt"),
            "tesmar\nERROR: Cannot open data file effects.dat\n");
}

}  // namespace

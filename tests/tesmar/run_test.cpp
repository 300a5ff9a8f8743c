/*
 * Drives the tool's run function end to end inside an empty working directory and checks its exact
 * console text, its return value and the commands it issues. The fixture passes its own stream and
 * a recording runner, so no drawing program starts. The log copies each network file when its
 * command is issued, because the tests expect those files to be gone once the run ends. Input
 * files have to be written before the call, and a test that runs the tool repeatedly must clear
 * the stream itself. A separate test covers the change to PATH and restores the variable.
 */
#include "tesmar/run.hpp"

#include "tesmar/test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tesmar_test::command_log;
using tesmar_test::write_file;

class RunTest : public tesmar_test::WorkDirTest {
 protected:
  // Runs the tool with the given arguments (after the program name).
  int run_tool(const std::vector<std::string>& args) {
    // The vector holds pointers into the strings of args, so args has to outlive the call to run.
    std::vector<const char*> argv{"tesmar"};
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    // The closing null pointer is not counted, as in main: two arguments give a vector of four
    // entries and an argc of 3.
    return tesmar::run(static_cast<int>(argv.size() - 1), argv.data(), console_, log_.runner());
  }

  std::ostringstream console_;
  command_log log_;
};

const char* const kBuiltinLine = "Threshold P values: 1e-08 1e-07 1e-06 1e-05\n";
// Seven markers in four records. D occurs in two of them, which joins C, D and E into one network
// of three beside the two pairs A-B and F-G.
const char* const kThreeNetworks =
    "1 A 1 B t AA 0.5\n"
    "2 C 2 D t AD 0.5\n"
    "2 D 2 E t DA 0.5\n"
    "3 F 3 G t DD 0.5\n";

TEST_F(RunTest, NoArgumentsReadsEffectsDatAndDrawsLargestFirst) {
  write_file("effects.dat", kThreeNetworks);
  EXPECT_EQ(run_tool({}), 0);
  EXPECT_EQ(console_.str(), std::string("tesmar\n") + kBuiltinLine +
                                "Reading input file effects.dat\n"
                                "Graphings 10 networks\n"
                                "7 markers\n"
                                "4 effects\n"
                                "Done\n");
  // Each network gets two commands, PostScript before PNG, that read the same file. Entries 0, 2
  // and 4 of the log therefore hold networks 1, 2 and 3. The 10 on the console is the limit, not
  // the 3 networks found.
  const std::vector<std::string> expected = {
      "neato.exe out.dot.1 -Tps -o 1out.ps", "neato.exe out.dot.1 -Tpng -o 1out.png",
      "neato.exe out.dot.2 -Tps -o 2out.ps", "neato.exe out.dot.2 -Tpng -o 2out.png",
      "neato.exe out.dot.3 -Tps -o 3out.ps", "neato.exe out.dot.3 -Tpng -o 3out.png"};
  EXPECT_EQ(log_.commands, expected);
  // Network 1 is C-D-E; of the two networks of two, A-B (representative B)
  // comes before F-G (representative G).
  EXPECT_NE(log_.network_files[0].find("\"C\" -- \"D\""), std::string::npos);
  EXPECT_NE(log_.network_files[2].find("\"A\" -- \"B\""), std::string::npos);
  EXPECT_NE(log_.network_files[4].find("\"F\" -- \"G\""), std::string::npos);
  for (const char* f : {"out.dot.1", "out.dot.2", "out.dot.3"}) EXPECT_FALSE(std::filesystem::exists(f));
}

TEST_F(RunTest, SecondArgumentLimitsTheNetworks) {
  write_file("mine.txt", kThreeNetworks);
  EXPECT_EQ(run_tool({"mine.txt", "1", "ignored"}), 0);
  EXPECT_NE(console_.str().find("Reading input file mine.txt\nGraphings 1 networks\n"),
            std::string::npos);
  EXPECT_EQ(log_.commands.size(), 2u);
}

TEST_F(RunTest, SecondArgumentAbcDrawsNothing) {
  write_file("effects.dat", kThreeNetworks);
  // A count that is not a number acts as 0: the input is still read and counted, but no command is
  // issued.
  EXPECT_EQ(run_tool({"effects.dat", "abc"}), 0);
  EXPECT_EQ(console_.str(), std::string("tesmar\n") + kBuiltinLine +
                                "Reading input file effects.dat\n"
                                "Graphings 0 networks\n"
                                "7 markers\n"
                                "4 effects\n"
                                "Done\n");
  EXPECT_TRUE(log_.commands.empty());
}

TEST_F(RunTest, MissingEffectsFilePrintsBannerAndErrorAndFails) {
  // The threshold file is present, yet no threshold line is expected: the missing input ends the
  // run before that line is printed.
  write_file("lorvex.par", "1e-5 red");
  EXPECT_EQ(run_tool({"absent.dat", "3"}), 1);
  EXPECT_EQ(console_.str(), "tesmar\nERROR: Cannot open data file absent.dat\n");
  EXPECT_TRUE(log_.commands.empty());
  // The one entry is lorvex.par, so the failed run left no file of its own behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);

  // Opening a directory for reading can succeed on Linux, so this name must be refused just like
  // an absent file.
  std::filesystem::create_directory("results");
  console_.str("");
  EXPECT_EQ(run_tool({"results"}), 1);
  EXPECT_EQ(console_.str(), "tesmar\nERROR: Cannot open data file results\n");
}

TEST_F(RunTest, ThresholdsLineShowsTheSortedTable) {
  struct Case {
    const char* lorvex;  // nullptr: no file
    const char* line;
  };
  // The table has four places, sorted ascending, with zeros for those not filled: two values give
  // 0 0 1e-08 1e-05. Of five entries the first four in file order count, so 1e-9 is dropped
  // although it is the smallest. An empty file gives zeros, not the built-in values.
  const Case cases[] = {
      {nullptr, kBuiltinLine},
      {"", "Threshold P values: 0 0 0 0\n"},
      {"1e-5 red\n1e-8 white\n", "Threshold P values: 0 0 1e-08 1e-05\n"},
      {"0.05 red 0.001 cyan 0.0001 green 0.00001 white 1e-9 black\n",
       "Threshold P values: 1e-05 0.0001 0.001 0.05\n"},
      {"1234567 red 0.5 blue", "Threshold P values: 0 0 0.5 1.23457e+06\n"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove("lorvex.par");
    if (c.lorvex != nullptr) write_file("lorvex.par", c.lorvex);
    write_file("effects.dat", "");
    console_.str("");
    // The fixture resets the run-wide values only once per test, so each case has to do it here or
    // it would start from the previous table.
    tesmar::reset_globals();
    EXPECT_EQ(run_tool({}), 0);
    EXPECT_EQ(console_.str(), std::string("tesmar\n") + c.line +
                                  "Reading input file effects.dat\n"
                                  "Graphings 10 networks\n"
                                  "0 markers\n"
                                  "0 effects\n"
                                  "Done\n")
        << (c.lorvex ? c.lorvex : "no lorvex.par");
  }
}

TEST_F(RunTest, UnknownEffectIsReportedWhileItsNetworkIsWritten) {
  // Zz lies in the network of three and XY in the pair A-B, which the limit of 1 leaves out. The
  // type is reported in lower case and does not make the run fail.
  write_file("effects.dat", "1 A 1 B t XY 0.5\n1 C 1 D t Zz 0.5\n1 D 1 E t AA 0.5\n");
  EXPECT_EQ(run_tool({"effects.dat", "1"}), 0);
  // Only network 1 (C-D-E) is drawn, so only its unknown type is reported.
  EXPECT_EQ(console_.str(), std::string("tesmar\n") + kBuiltinLine +
                                "Reading input file effects.dat\n"
                                "Graphings 1 networks\n"
                                "5 markers\n"
                                "3 effects\n"
                                "Unknown effect type: zz\n"
                                "Done\n");
}

TEST_F(RunTest, NetworkFileThatCannotBeCreatedEndsTheRun) {
  write_file("effects.dat", kThreeNetworks);
  // A directory of that name makes creating the third network file fail while the first two still
  // work.
  std::filesystem::create_directory("out.dot.3");
  EXPECT_EQ(run_tool({}), 1);
  EXPECT_EQ(console_.str(), std::string("tesmar\n") + kBuiltinLine +
                                "Reading input file effects.dat\n"
                                "Graphings 10 networks\n"
                                "7 markers\n"
                                "4 effects\n"
                                "ERROR: Cannot open data file out.dot.3\n");
  // Networks 1 and 2 were drawn before the failure, two commands each, and their files are removed
  // although the run fails.
  EXPECT_EQ(log_.commands.size(), 4u);
  EXPECT_FALSE(std::filesystem::exists("out.dot.1"));
  EXPECT_FALSE(std::filesystem::exists("out.dot.2"));
}

TEST_F(RunTest, TinyPvalueWithoutLetterEKeepsLaterRecords) {
  // Records as the scan reports write them, the second with a p-value below 1E-99.
  write_file("pairwise_net.out",
             "01     rs1                              02     rs2                              "
             "weight           AA   0.500E-08\r\n"
             "02     rs2                              03     rs3                              "
             "weight           DD   0.150-119\r\n"
             "04     rs4                              05     rs5                              "
             "weight           AD   0.435E-03\r\n");
  EXPECT_EQ(run_tool({"pairwise_net.out"}), 0);
  // Fortran drops the E when an exponent needs three digits. If 0.150-119 stopped the reading, the
  // third record and its markers rs4 and rs5 would be missing from these counts.
  EXPECT_NE(console_.str().find("5 markers\n3 effects\n"), std::string::npos) << console_.str();
  ASSERT_EQ(log_.network_files.size(), 4u);
  EXPECT_EQ(log_.network_files[0],
            "graph e {\n"
            " overlap=false;\n"
            "\"rs1\" -- \"rs2\" [color=red, len=1];\n"
            "\"rs2\" -- \"rs3\" [color=green, len=1];\n"
            "\"rs1\" [label= \"rs1\\nChr 01\", style=filled, fillcolor=white]\n"
            "\"rs2\" [label= \"rs2\\nChr 02\", style=filled, fillcolor=white]\n"
            "\"rs3\" [label= \"rs3\\nChr 03\", style=filled, fillcolor=white]\n"
            "}\n");
  EXPECT_NE(log_.network_files[2].find("\"rs4\" -- \"rs5\" [color=purple, len=1];"),
            std::string::npos);
}

TEST(PathTest, OwnDirectoryComesFirstOnPath) {
  const char* old = std::getenv("PATH");
  // Copied before the call, because changing the environment can invalidate the pointer that
  // getenv returned.
  const std::string saved = old ? old : "";
  tesmar::put_own_directory_first_on_path();
  const std::string own = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  EXPECT_EQ(std::string(std::getenv("PATH")), own + ":" + saved);
  setenv("PATH", saved.c_str(), 1);
}

}  // namespace

/*
 * Checks how networks of linked markers become graph files and rendering commands. Effects records
 * are read from text, grouped by form_networks and passed as a drawing_input to write_network,
 * which writes the graph, or to draw_network, which also runs the renderer and deletes the file.
 * The color and quoting helpers that shape this text are tested first. Commands go to a
 * command_log instead of a shell, so the tests compare the command lines and the file contents at
 * the time of each command.
 */
#include "tesmar/drawing.hpp"
#include "tesmar/input.hpp"
#include "tesmar/networks.hpp"

#include "tesmar/test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tesmar_test::command_log;
using tesmar_test::read_file;
using tesmar_test::WorkDirTest;

// The effect is compared in lower case, and the message shows that lowered form: XY is reported as
// xy. An unknown type still gets a color, brown, so its edge can be drawn.
TEST(ColorTest, EffectColorsIgnoreCaseAndReportUnknownTypes) {
  struct Case {
    const char* effect;
    const char* color;
    const char* message;
  };
  const Case cases[] = {
      {"I", "black", ""},      {"i", "black", ""},      {"AA", "red", ""},
      {"aa", "red", ""},       {"Aa", "red", ""},       {"AD", "purple", ""},
      {"DA", "blue", ""},      {"dd", "green", ""},     {"dD", "green", ""},
      {"XY", "brown", "Unknown effect type: xy\n"},
      {"AAA", "brown", "Unknown effect type: aaa\n"},
      {"\xC4X", "brown", "Unknown effect type: \xC4x\n"},  // bytes beyond ASCII stay
  };
  for (const auto& c : cases) {
    std::ostringstream console;
    EXPECT_EQ(tesmar::e_color(c.effect, console), c.color) << c.effect;
    EXPECT_EQ(console.str(), c.message) << c.effect;
  }
}

// The characters @, [ and ` sit directly beside the letter ranges in ASCII, so a range test that
// is off by one would change them. The two high bytes show that the result does not depend on a
// locale.
TEST(ColorTest, LowerChangesOnlyAsciiCapitals) {
  std::string text = "AbZ_09@[`\x80\xFF";
  tesmar::lower(text);
  EXPECT_EQ(text, "abz_09@[`\x80\xFF");
}

// The comparison is strict: 1e-8 is not below the threshold 1e-8, so it moves on to 1e-7 and
// becomes green. A p-value with no greater threshold is grey, as 1e-5 is.
TEST(ColorTest, NodeColorIsThatOfTheFirstGreaterThreshold) {
  const tesmar::threshold_table builtin = tesmar::builtin_thresholds();
  struct Case {
    double p;
    const char* color;
  };
  const Case cases[] = {
      {0.0, "white"},    {5e-9, "white"},  {1e-8, "green"},  {5e-8, "green"},
      {1e-7, "cyan"},    {5e-7, "cyan"},   {1e-6, "red"},    {9.99e-6, "red"},
      {1e-5, "grey"},    {0.5, "grey"},    {1.0, "grey"},
  };
  for (const auto& c : cases) EXPECT_EQ(tesmar::p_color(c.p, builtin), c.color) << c.p;

  // Entries that "lorvex.par" did not supply are never chosen for p >= 0, and
  // thresholds given in descending order colour like the ascending ones.
  std::istringstream short_file("1e-5 red\n1e-8 white\n");
  // The two entries not supplied keep threshold 0 and sort to the front. No p >= 0 is below 0, so
  // the search passes over them and reaches 1e-8.
  const tesmar::threshold_table two = tesmar::read_thresholds(short_file);
  EXPECT_EQ(tesmar::p_color(0.0, two), "white");
  EXPECT_EQ(tesmar::p_color(1e-8, two), "red");
  EXPECT_EQ(tesmar::p_color(1e-5, two), "grey");
  std::istringstream descending("1e-5 red 1e-6 cyan 1e-7 green 1e-8 white");
  const tesmar::threshold_table sorted = tesmar::read_thresholds(descending);
  for (const auto& c : cases) EXPECT_EQ(tesmar::p_color(c.p, sorted), c.color) << c.p;
}

// Quotes and backslashes inside a name each get a backslash. Without the doubling, the name ending
// in a backslash would escape its own closing quote and the string would run on into the following
// text.
TEST(QuotingTest, NamesBecomeQuotedStrings) {
  EXPECT_EQ(tesmar::quoted("rs1"), "\"rs1\"");
  EXPECT_EQ(tesmar::quoted(""), "\"\"");
  EXPECT_EQ(tesmar::quoted("a\"b"), "\"a\\\"b\"");
  EXPECT_EQ(tesmar::quoted("x\\"), "\"x\\\\\"");
  EXPECT_EQ(tesmar::quoted("a];b[shapefile=\"/etc/passwd\""),
            "\"a];b[shapefile=\\\"/etc/passwd\\\"\"");
}

// Effects records read from text, with their networks formed.
struct drawn_input {
  std::vector<tesmar::pairlist> pairs;
  tesmar::marker_table markers;
  std::int32_t count = 0;
  tesmar::network_set set;
  tesmar::threshold_table thresholds = tesmar::builtin_thresholds();

  // The order matters: form_networks needs the markers that read_effects numbered, and it stores
  // each record's network in pairs as well as filling set.
  explicit drawn_input(const std::string& text) {
    std::istringstream in(text);
    tesmar::read_effects(in, pairs, markers, count);
    set = tesmar::form_networks(pairs, markers);
  }
  tesmar::drawing_input view() const { return {pairs, markers, set.classes, thresholds}; }
  // at(0) throws when no network has two markers to draw, so the text needs at least one record
  // linking different markers.
  tesmar::net_node largest() const { return tesmar::networks_to_draw(set.nodes, 1).at(0); }
};

// B occurs with 5e-9 and 5e-7 and keeps the smaller, so A and B are both below 1e-8 and white; C
// has only 5e-7, which lies between 1e-7 and 1e-6, and is cyan.
const char* const kExampleRecords = "1 A 2 B weight AA 5e-9\n2 B 3 C weight dd 5e-7\n";
const char* const kExampleNetwork =
    "graph e {\n"
    " overlap=false;\n"
    "\"A\" -- \"B\" [color=red, len=1];\n"
    "\"B\" -- \"C\" [color=green, len=1];\n"
    "\"A\" [label= \"A\\nChr 1\", style=filled, fillcolor=white]\n"
    "\"B\" [label= \"B\\nChr 2\", style=filled, fillcolor=white]\n"
    "\"C\" [label= \"C\\nChr 3\", style=filled, fillcolor=cyan]\n"
    "}\n";

using DrawNetworkTest = WorkDirTest;

TEST_F(DrawNetworkTest, WritesRendersTwiceThenRemovesTheNetworkFile) {
  const drawn_input input(kExampleRecords);
  command_log log;
  std::ostringstream console;
  ASSERT_TRUE(tesmar::draw_network(1, input.largest(), input.view(), "out.dot", console, log.runner()));
  const std::vector<std::string> expected = {"neato.exe out.dot.1 -Tps -o 1out.ps",
                                             "neato.exe out.dot.1 -Tpng -o 1out.png"};
  EXPECT_EQ(log.commands, expected);
  // The log holds the file's content once per command, so the file must be complete before the
  // first rendering and still present for the second; it is removed only after both.
  ASSERT_EQ(log.network_files.size(), 2u);
  EXPECT_EQ(log.network_files[0], kExampleNetwork);
  EXPECT_EQ(log.network_files[1], kExampleNetwork);
  EXPECT_FALSE(std::filesystem::exists("out.dot.1"));
  EXPECT_EQ(console.str(), "");
}

// The number 12 is the caller's and goes into the file names alone; the graph is the same as for
// number 1. The old file is longer than the new graph, so any failure to truncate it would leave x
// characters at the end.
TEST_F(DrawNetworkTest, NetworkTwelveAndAnExistingFileRewritten) {
  const drawn_input input(kExampleRecords);
  tesmar_test::write_file("out.dot.12", std::string(5000, 'x'));
  command_log log;
  std::ostringstream console;
  ASSERT_TRUE(tesmar::draw_network(12, input.largest(), input.view(), "out.dot", console, log.runner()));
  const std::vector<std::string> expected = {"neato.exe out.dot.12 -Tps -o 12out.ps",
                                             "neato.exe out.dot.12 -Tpng -o 12out.png"};
  EXPECT_EQ(log.commands, expected);
  EXPECT_EQ(log.network_files[0], kExampleNetwork);
  EXPECT_FALSE(std::filesystem::exists("out.dot.12"));
}

TEST_F(DrawNetworkTest, OnlyTheNetworksOwnRecordsAndMarkersAreWritten) {
  const drawn_input input(
      "1 Z 1 Y t I 0.5\n"
      "1 A 2 B t AA 5e-9\n"
      "1 Y 1 X t XY 0.5\n"
      "2 B 3 C t dd 5e-7\n"
      "1 X 1 W t da 0.01\n");
  // Network 1 is Z-Y-X-W (4 markers); network 2 the example network.
  const auto drawn = tesmar::networks_to_draw(input.set.nodes, 10);
  ASSERT_EQ(drawn.size(), 2u);
  std::ostringstream file;
  std::ostringstream console;
  // The smaller network is written first, with the console still empty afterwards: the unknown
  // effect XY belongs to the other network and must not be reported here.
  tesmar::write_network(file, drawn[1].id, input.view(), console);
  EXPECT_EQ(file.str(), kExampleNetwork);
  EXPECT_EQ(console.str(), "");

  std::ostringstream first;
  tesmar::write_network(first, drawn[0].id, input.view(), console);
  // Edges keep the order of the records, Z-Y, Y-X, X-W, while the markers follow in order of name,
  // W to Z.
  EXPECT_EQ(first.str(),
            "graph e {\n"
            " overlap=false;\n"
            "\"Z\" -- \"Y\" [color=black, len=1];\n"
            "\"Y\" -- \"X\" [color=brown, len=1];\n"
            "\"X\" -- \"W\" [color=blue, len=1];\n"
            "\"W\" [label= \"W\\nChr 1\", style=filled, fillcolor=grey]\n"
            "\"X\" [label= \"X\\nChr 1\", style=filled, fillcolor=grey]\n"
            "\"Y\" [label= \"Y\\nChr 1\", style=filled, fillcolor=grey]\n"
            "\"Z\" [label= \"Z\\nChr 1\", style=filled, fillcolor=grey]\n"
            "}\n");
  EXPECT_EQ(console.str(), "Unknown effect type: xy\n");
}

TEST_F(DrawNetworkTest, NamesAndChromosomeTextsCannotAddAttributes) {
  // Tokens end at white space only, so the chromosome text carries the quotes and the comma, and
  // both the second chromosome and its marker end in a backslash.
  const drawn_input input("1\",shapefile=\"/etc/passwd a\"b 2\\ x\\ t AA 0.5\n");
  std::ostringstream file;
  std::ostringstream console;
  tesmar::write_network(file, input.largest().id, input.view(), console);
  // Only the marker and chromosome texts are escaped. The n escape between them is added by the
  // writer and keeps its single backslash, so the label still breaks into two lines.
  EXPECT_EQ(file.str(),
            "graph e {\n"
            " overlap=false;\n"
            "\"a\\\"b\" -- \"x\\\\\" [color=red, len=1];\n"
            "\"a\\\"b\" [label= \"a\\\"b\\nChr 1\\\",shapefile=\\\"/etc/passwd\", "
            "style=filled, fillcolor=grey]\n"
            "\"x\\\\\" [label= \"x\\\\\\nChr 2\\\\\", style=filled, fillcolor=grey]\n"
            "}\n");
}

TEST_F(DrawNetworkTest, NetworkFileThatCannotBeCreatedRunsNothing) {
  const drawn_input input(kExampleRecords);
  // A directory under the file's name makes opening it for writing fail. It is empty, so a cleanup
  // that ran despite the failure could delete it; the last check shows that it stays.
  std::filesystem::create_directory("out.dot.3");
  command_log log;
  std::ostringstream console;
  EXPECT_FALSE(tesmar::draw_network(3, input.largest(), input.view(), "out.dot", console, log.runner()));
  EXPECT_EQ(console.str(), "ERROR: Cannot open data file out.dot.3\n");
  EXPECT_TRUE(log.commands.empty());
  EXPECT_TRUE(std::filesystem::is_directory("out.dot.3"));
}

}  // namespace

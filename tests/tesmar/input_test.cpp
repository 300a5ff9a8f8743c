/*
 * Checks the three readers that turn text into the program's input: parse_count for a whole
 * number, read_thresholds and load_thresholds for the color table, and read_effects for the
 * records and their markers. Most cases are irregular text, because the readers work on tokens
 * rather than lines and must decide where a number ends and what a broken entry does to the rest.
 * Small helpers wrap the text in a stream, so that each case is only a string and its expected
 * result.
 */
#include "tesmar/input.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using tesmar::marker_table;
using tesmar::pairlist;
using tesmar::threshold_table;

// Leading white space and one sign are accepted, reading stops at the first character that is not
// a digit, and text without a number gives 0. In " - 5" the sign does not touch the digit, so the
// result is 0. Unlike atoi, a value outside 32 bits has a defined result: 2147483648, one past the
// maximum, is held at 2147483647.
TEST(ParseCountTest, ReadsLikeAtoiAndHoldsTheRange) {
  struct Case {
    const char* text;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"3", 3},          {"  12", 12},      {"+7", 7},         {"-2", -2},
      {"abc", 0},        {"", 0},           {"4x", 4},         {"1.9", 1},
      {" - 5", 0},       {"\t\n 8", 8},     {"2147483647", 2147483647},
      {"2147483648", std::numeric_limits<std::int32_t>::max()},
      {"99999999999999999999999", std::numeric_limits<std::int32_t>::max()},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"-99999999999999999999999", std::numeric_limits<std::int32_t>::min()},
  };
  for (const auto& c : cases) EXPECT_EQ(tesmar::parse_count(c.text), c.expected) << c.text;
}

threshold_table thresholds_of(const std::string& text) {
  std::istringstream in(text);
  return tesmar::read_thresholds(in);
}

void expect_table(const threshold_table& table,
                  const std::vector<std::pair<double, std::string>>& expected,
                  const std::string& what) {
  // The sizes must agree before the loop indexes both lists. A fatal assertion returns from this
  // helper only, so the caller goes on with its next case; what tells the cases apart in the
  // output.
  ASSERT_EQ(expected.size(), table.size()) << what;
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].threshold, expected[i].first) << what << ", entry " << i;
    EXPECT_EQ(table[i].color, expected[i].second) << what << ", entry " << i;
  }
}

TEST(ThresholdsTest, ReadsUpToFourPairsInAnyLayoutAndSortsThem) {
  struct Case {
    std::string text;
    std::vector<std::pair<double, std::string>> expected;
  };
  // The table has four entries whatever the text supplies. Those not filled keep threshold 0 and
  // no color, and the ascending sort moves them to the front: one pair read ends up in entry 3. A
  // number whose color is missing counts as filled, so 0.001 sorts after 1e-5 with an empty color.
  const std::vector<Case> cases = {
      {"", {{0, ""}, {0, ""}, {0, ""}, {0, ""}}},
      {"1e-5 red\n1e-8 white\n", {{0, ""}, {0, ""}, {1e-8, "white"}, {1e-5, "red"}}},
      {"1e-5\tred 1e-6\n\ncyan\r\n1e-7 green 1e-8 white",
       {{1e-8, "white"}, {1e-7, "green"}, {1e-6, "cyan"}, {1e-5, "red"}}},
      // Only four pairs are read.
      {"1e-5 red 1e-6 cyan 1e-7 green 1e-8 white 1e-9 black 1e-10 pink\n",
       {{1e-8, "white"}, {1e-7, "green"}, {1e-6, "cyan"}, {1e-5, "red"}}},
      // A number without its colour at the end keeps the number.
      {"1e-5 red 0.001", {{0, ""}, {0, ""}, {1e-5, "red"}, {0.001, ""}}},
      {"1e-5 red 0.001\n", {{0, ""}, {0, ""}, {1e-5, "red"}, {0.001, ""}}},
      // A word where a number belongs ends the reading.
      {"1e-5 red many blue 1e-8 white", {{0, ""}, {0, ""}, {0, ""}, {1e-5, "red"}}},
      // The rest of a number token is the colour.
      {"1e-5red 2e-6 cyan", {{0, ""}, {0, ""}, {2e-6, "cyan"}, {1e-5, "red"}}},
  };
  for (const auto& c : cases) expect_table(thresholds_of(c.text), c.expected, "'" + c.text + "'");
}

TEST(ThresholdsTest, EveryOrderOfFourThresholdsEndsAscendingWithItsColours) {
  // next_permutation returns false after the last arrangement in sorted order, so starting from 0,
  // 1, 2, 3 makes the loop cover all 24 orders.
  std::array<int, 4> order{0, 1, 2, 3};
  const char* colors[] = {"white", "green", "cyan", "red"};
  const double values[] = {1e-8, 1e-7, 1e-6, 1e-5};
  do {
    std::ostringstream file;
    for (const int k : order) file << values[k] << ' ' << colors[k] << '\n';
    const std::string text = file.str();
    const threshold_table table = thresholds_of(text);
    for (std::size_t i = 0; i < 4; ++i) {
      // The color is compared as well as the number, since a sort that exchanged only the
      // thresholds would pass a check of the numbers alone.
      EXPECT_EQ(table[i].color, colors[i]) << text;
      EXPECT_DOUBLE_EQ(table[i].threshold, values[i]) << text;
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(ThresholdsTest, SortExchangesOnlyTheFirstCountEntries) {
  threshold_table table{{{3, "c"}, {1, "a"}, {2, "b"}, {0.5, "z"}}};
  // With a count of 3, z stays last although 0.5 is the smallest threshold; once the count covers
  // all four entries it moves to the front.
  tesmar::sort(table, 3);
  EXPECT_EQ(table[0].color, "a");
  EXPECT_EQ(table[1].color, "b");
  EXPECT_EQ(table[2].color, "c");
  EXPECT_EQ(table[3].color, "z");
  tesmar::sort(table, 99);  // held to the table's size
  EXPECT_EQ(table[0].color, "z");
  tesmar::sort(table, -1);
  EXPECT_EQ(table[0].color, "z");
}

// The built-in table is the answer of load_thresholds to a file it cannot open. Empty text given
// to read_thresholds yields four blank entries instead, so the two situations stay distinct.
TEST(ThresholdsTest, MissingFileGivesTheBuiltInTable) {
  expect_table(tesmar::load_thresholds("/nonexistent/lorvex.par"),
               {{1e-8, "white"}, {1e-7, "green"}, {1e-6, "cyan"}, {1e-5, "red"}}, "built-in");
}

// Everything read_effects fills in. count must start at 0, as it supplies the index of the next
// new marker and ends as the number of distinct markers.
struct effects_read {
  std::vector<pairlist> pairs;
  marker_table markers;
  std::int32_t count = 0;
};

effects_read effects_of(const std::string& text) {
  effects_read read;
  std::istringstream in(text);
  tesmar::read_effects(in, read.pairs, read.markers, read.count);
  return read;
}

// A record is seven tokens: chromosome and marker twice, one word that is not kept here, the
// effect and the p-value. Indices start at 0, with the first marker of a record numbered before
// the second.
TEST(EffectsTest, OneRecordGivesTwoMarkersInOrderOfAppearance) {
  const effects_read read = effects_of("1 A 2 B weight AD 0.01\n");
  ASSERT_EQ(read.pairs.size(), 1u);
  const pairlist& p = read.pairs[0];
  EXPECT_EQ(p.chr1, "1");
  EXPECT_EQ(p.marker1, "A");
  EXPECT_EQ(p.chr2, "2");
  EXPECT_EQ(p.marker2, "B");
  EXPECT_EQ(p.effect, "AD");
  EXPECT_EQ(p.pval, 0.01);
  EXPECT_EQ(read.count, 2);
  ASSERT_EQ(read.markers.size(), 2u);
  EXPECT_EQ(read.markers.at("A").index, 0);
  EXPECT_EQ(read.markers.at("A").chr, "1");
  EXPECT_EQ(read.markers.at("B").index, 1);
  EXPECT_EQ(read.markers.at("B").chr, "2");
}

TEST(EffectsTest, MarkerKeepsSmallestPvalueAndFirstChromosomeOnEitherSide) {
  // A appears on the left, on the right and on the left again, with 0.5, 5e-9 and 0.01. The
  // minimum comes from the middle record, while the chromosome stays 1 and is not replaced by 9 or
  // 8. C and D get 2 and 3 because A does not take a new index.
  const effects_read read = effects_of(
      "1 A 2 B t AA 0.5\n"
      "3 C 9 A t dd 5e-9\n"
      "8 A 4 D t I 0.01\n");
  EXPECT_EQ(read.count, 4);
  const auto& a = read.markers.at("A");
  EXPECT_EQ(a.pval, 5e-9);
  EXPECT_EQ(a.chr, "1");
  EXPECT_EQ(a.index, 0);
  EXPECT_EQ(read.markers.at("C").index, 2);
  EXPECT_EQ(read.markers.at("D").index, 3);
  EXPECT_EQ(read.markers.at("D").pval, 0.01);
  EXPECT_EQ(read.pairs[1].effect, "dd");  // stored as read
}

// Records as (marker1, marker2, pval) for comparing whole readings.
std::vector<std::tuple<std::string, std::string, double>> edges(const effects_read& read) {
  std::vector<std::tuple<std::string, std::string, double>> out;
  for (const auto& p : read.pairs) out.emplace_back(p.marker1, p.marker2, p.pval);
  return out;
}

TEST(EffectsTest, TokenReadingCases) {
  using edge_list = std::vector<std::tuple<std::string, std::string, double>>;
  struct Case {
    std::string what;
    std::string text;
    edge_list expected;
  };
  // Reading continues exactly where the number stopped. In "0.1x C 4 D t DD 0.2" the x is left
  // over and becomes the next record's chromosome, so C and D remain the markers. With only six
  // tokens on a line, the 3 that opens the next line is taken as the p-value; the tokens after it
  // are then one short of a record and are dropped. A seventh token that is no number, or is out
  // of range, ends the reading, even if good records follow.
  const std::vector<Case> cases = {
      {"empty file", "", {}},
      {"record split over lines", "1 A\n2\n B t\r\nAA\n\n 0.01\n", {{"A", "B", 0.01}}},
      {"two records on one line", "1 A 2 B t AA 0.1 3 C 4 D t DD 0.2", {{"A", "B", 0.1}, {"C", "D", 0.2}}},
      {"last record without a line end", "1 A 2 B t AA 0.1\n3 C 4 D t DD 0.2",
       {{"A", "B", 0.1}, {"C", "D", 0.2}}},
      {"seventh token a word ends reading", "1 A 2 B t AA 0.1\n3 C 4 D t DD high\n5 E 6 F t I 0.3\n",
       {{"A", "B", 0.1}}},
      {"incomplete last record is dropped", "1 A 2 B t AA 0.1\n3 C 4 D t\n", {{"A", "B", 0.1}}},
      {"a line of six tokens shifts the next record",
       "1 A 2 B t AA\n3 C 4 D t DD 0.2\n", {{"A", "B", 3.0}}},
      {"p-value below 1E-99 without the letter E",
       "01 A 02 B t AA 0.150-119\r\n03 C 04 D t DD 0.999-100\r\n05 E 06 F t I 0.5E-03\r\n",
       {{"A", "B", 0.150e-119}, {"C", "D", 0.999e-100}, {"E", "F", 0.5e-3}}},
      {"positive bare exponent", "1 A 2 B t AA 0.25+101", {{"A", "B", 0.25e101}}},
      {"rest of a number token begins the next record",
       "1 A 2 B t AA 0.1x C 4 D t DD 0.2", {{"A", "B", 0.1}, {"C", "D", 0.2}}},
      {"exponent letter without digits stays in the input",
       "1 A 2 B t AA 1e C 4 D t DD 0.2", {{"A", "B", 1.0}, {"C", "D", 0.2}}},
      {"sign without digits after the mantissa stays in the input",
       "1 A 2 B t AA 0.5- C 4 D t DD 0.2", {{"A", "B", 0.5}, {"C", "D", 0.2}}},
      {"number beyond the range of a double ends reading",
       "1 A 2 B t AA 0.1\n3 C 4 D t DD 1e400\n5 E 6 F t I 0.3\n", {{"A", "B", 0.1}}},
      {"bare exponent beyond the range ends reading", "1 A 2 B t AA 0.5+400\n", {}},
      {"lone point is no number", "1 A 2 B t AA .\n", {}},
      {"fraction without leading digit", "1 A 2 B t AA .5\n", {{"A", "B", 0.5}}},
  };
  for (const auto& c : cases) {
    const effects_read read = effects_of(c.text);
    const edge_list got = edges(read);
    // Both lists are indexed below, so a difference in length has to stop the test here.
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(std::get<0>(got[i]), std::get<0>(c.expected[i])) << c.what;
      EXPECT_EQ(std::get<1>(got[i]), std::get<1>(c.expected[i])) << c.what;
      EXPECT_DOUBLE_EQ(std::get<2>(got[i]), std::get<2>(c.expected[i])) << c.what;
    }
    // This holds for the dropped records too: a marker is counted only together with its entry in
    // the table.
    EXPECT_EQ(static_cast<std::size_t>(read.count), read.markers.size()) << c.what;
  }
}

// The second record fails at its last token, after its markers have been read. Markers may be
// entered only once all seven tokens are there; otherwise Z would take index 2 without belonging
// to any record.
TEST(EffectsTest, DroppedRecordLeavesTheMarkersUntouched) {
  const effects_read read = effects_of("1 A 2 B t AA 0.1\n3 A 4 Z t DD word\n");
  EXPECT_EQ(read.count, 2);
  EXPECT_EQ(read.markers.count("Z"), 0u);
  EXPECT_EQ(read.markers.at("A").chr, "1");
}

}  // namespace

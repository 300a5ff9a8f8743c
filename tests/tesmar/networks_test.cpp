/*
 * Checks how records are joined into networks and which networks are chosen for drawing. eclass
 * merges marker indices into classes, each named by a representative index; form_networks applies
 * it to the records, stores the representative in each record's net and counts the class sizes;
 * networks_to_draw then picks the largest classes up to a limit. The tests describe links as short
 * strings and compare networks by marker names, so most of them need no indices.
 */
#include "tesmar/input.hpp"
#include "tesmar/networks.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tesmar::net_node;

struct read_networks {
  std::vector<tesmar::pairlist> pairs;
  tesmar::marker_table markers;
  std::int32_t count = 0;
  tesmar::network_set set;
};

// Reads records given as "A-B" (marker names only) and forms their networks.
read_networks networks_of(const std::vector<std::string>& links) {
  std::string text;
  for (const auto& link : links) {
    // The first dash separates the names, so a name cannot contain one. The other fields are
    // constant, because only the names decide which markers are joined.
    const auto dash = link.find('-');
    text += "1 " + link.substr(0, dash) + " 1 " + link.substr(dash + 1) + " t AA 0.01\n";
  }
  read_networks r;
  std::istringstream in(text);
  tesmar::read_effects(in, r.pairs, r.markers, r.count);
  r.set = tesmar::form_networks(r.pairs, r.markers);
  return r;
}

// The marker names of a network, by its representative.
std::set<std::string> members(const read_networks& r, std::int32_t id) {
  std::set<std::string> names;
  for (const auto& [name, m] : r.markers) {
    // classes is indexed by the marker's own index and holds the index of its representative,
    // which is what id must be.
    if (r.set.classes[static_cast<std::size_t>(m.index)] == id) names.insert(name);
  }
  return names;
}

TEST(EclassTest, FirstRepresentativeHangsUnderTheSecond) {
  std::vector<std::int32_t> classes;
  tesmar::eclass(classes, 2, {0}, {1}, 1);
  EXPECT_EQ(classes, (std::vector<std::int32_t>{1, 1}));

  // 0-1, 2-3, 1-3: the class of 1 (representative 1) goes under that of 3.
  classes.clear();
  // After the first two links 0 is under 1 and 2 under 3. The third puts 1 under 3, so 0 reaches 3
  // through 1 and must be flattened to point there directly. Index 4 is in no link and represents
  // itself.
  tesmar::eclass(classes, 5, {0, 2, 1}, {1, 3, 3}, 3);
  EXPECT_EQ(classes, (std::vector<std::int32_t>{3, 3, 3, 3, 4}));

  // A long chain leaves every entry on its representative directly.
  classes.clear();
  std::vector<std::int32_t> list1;
  std::vector<std::int32_t> list2;
  // Each link starts at 0, whose representative moves on by one each time: 1, then 2, up to 49.
  // Unflattened, this would be a chain of 49 steps.
  for (std::int32_t i = 0; i + 1 < 50; ++i) {
    list1.push_back(0);
    list2.push_back(i + 1);
  }
  tesmar::eclass(classes, 50, list1, list2, 49);
  EXPECT_EQ(classes, std::vector<std::int32_t>(50, 49));
}

TEST(NetworksTest, SingleRecordGivesOneNetworkOfTwo) {
  const read_networks r = networks_of({"A-B"});
  EXPECT_EQ(r.set.classes, (std::vector<std::int32_t>{1, 1}));
  ASSERT_EQ(r.set.nodes.size(), 2u);
  // There is a node for each marker, but the size is counted at the representative: A went under
  // B, so node 0 has size 0 and node 1 has both markers.
  EXPECT_EQ(r.set.nodes[0].id, 0);
  EXPECT_EQ(r.set.nodes[0].size, 0);
  EXPECT_EQ(r.set.nodes[1].id, 1);
  EXPECT_EQ(r.set.nodes[1].size, 2);
  EXPECT_EQ(r.pairs[0].net, 1);
  const auto drawn = tesmar::networks_to_draw(r.set.nodes, 10);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].id, 1);
}

TEST(NetworksTest, LargestNetworkIsDrawnFirst) {
  const read_networks r = networks_of({"A-B", "C-D", "D-E"});
  const auto drawn = tesmar::networks_to_draw(r.set.nodes, 10);
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].size, 3);
  EXPECT_EQ(members(r, drawn[0].id), (std::set<std::string>{"C", "D", "E"}));
  EXPECT_EQ(drawn[1].size, 2);
  EXPECT_EQ(members(r, drawn[1].id), (std::set<std::string>{"A", "B"}));
  EXPECT_EQ(r.pairs[0].net, drawn[1].id);
  // C-D alone would have D as representative, but D-E then puts D under E. The record must carry
  // the final representative, so net is set after all links are merged.
  EXPECT_EQ(r.pairs[1].net, drawn[0].id);
  EXPECT_EQ(r.pairs[2].net, drawn[0].id);
}

// Size decides first, then the smaller representative index. Writing G-F rather than F-G puts G
// under F and keeps F as representative; I-H joins two markers already in one class and changes
// nothing.
TEST(NetworksTest, EqualNetworksAreDrawnInRepresentativeOrder) {
  // Representatives: B (1), D (3), F (5) and I (8), for sizes 2, 2, 3 and 2.
  const read_networks r = networks_of({"A-B", "C-D", "E-F", "G-F", "H-I", "I-H"});
  const auto drawn = tesmar::networks_to_draw(r.set.nodes, 10);
  std::vector<std::set<std::string>> order;
  for (const auto& node : drawn) order.push_back(members(r, node.id));
  const std::vector<std::set<std::string>> expected = {
      {"E", "F", "G"}, {"A", "B"}, {"C", "D"}, {"H", "I"}};
  EXPECT_EQ(order, expected);
  for (std::size_t i = 1; i < drawn.size(); ++i) {
    if (drawn[i].size == drawn[i - 1].size) {
      EXPECT_LT(drawn[i - 1].id, drawn[i].id);
    }
  }
}

TEST(NetworksTest, DrawingLoopStops) {
  // The networks have 2, 3 and 4 markers. The limit is an upper bound, so 10 yields just three,
  // and zero or a negative limit yields none.
  const read_networks three = networks_of({"A-B", "C-D", "D-E", "F-G", "G-H", "H-J"});
  EXPECT_EQ(tesmar::networks_to_draw(three.set.nodes, 1).size(), 1u);
  EXPECT_EQ(tesmar::networks_to_draw(three.set.nodes, 1)[0].size, 4);
  EXPECT_EQ(tesmar::networks_to_draw(three.set.nodes, 10).size(), 3u);
  EXPECT_TRUE(tesmar::networks_to_draw(three.set.nodes, 0).empty());
  EXPECT_TRUE(tesmar::networks_to_draw(three.set.nodes, -5).empty());

  // A marker paired with itself: one marker, nothing drawn.
  const read_networks self = networks_of({"A-A"});
  EXPECT_EQ(self.count, 1);
  EXPECT_TRUE(tesmar::networks_to_draw(self.set.nodes, 10).empty());

  // No record at all.
  const read_networks none = networks_of({});
  EXPECT_TRUE(none.set.nodes.empty());
  EXPECT_TRUE(tesmar::networks_to_draw(none.set.nodes, 10).empty());
}

// The later records link markers that already share a representative. They must neither enlarge
// the class nor move it, and each record still receives its network.
TEST(NetworksTest, RepeatedPairBelongsToItsNetworkBothTimes) {
  const read_networks r = networks_of({"A-B", "B-A", "A-B", "C-D"});
  const auto drawn = tesmar::networks_to_draw(r.set.nodes, 10);
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(r.pairs[0].net, r.pairs[1].net);
  EXPECT_EQ(r.pairs[0].net, r.pairs[2].net);
  EXPECT_NE(r.pairs[0].net, r.pairs[3].net);
  EXPECT_EQ(members(r, r.pairs[0].net), (std::set<std::string>{"A", "B"}));
}

// Only the second member, the size, is compared, and strictly: equal sizes give false whatever the
// ids, as a sort requires. With an unsigned comparison -1 would be the largest value instead of
// lying below 0.
TEST(NetworksTest, ClassCompareIsSignedSizeOrder) {
  EXPECT_TRUE(tesmar::class_compare(net_node{5, 0}, net_node{0, 2}));
  EXPECT_FALSE(tesmar::class_compare(net_node{0, 2}, net_node{5, 2}));
  EXPECT_TRUE(tesmar::class_compare(net_node{0, -1}, net_node{5, 0}));
}

}  // namespace

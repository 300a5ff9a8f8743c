/*
 * Groups markers with a disjoint-set forest held in one vector, where an entry equal to its own
 * index is a root. form_networks() turns marker names into indices, lets eclass() join and flatten
 * the forest, counts the markers under each root, sorts by that count and writes the roots back to
 * the records. networks_to_draw() relies on the ascending order this leaves.
 */
#include "tesmar/networks.hpp"

#include <algorithm>
#include <cstddef>

namespace tesmar {

namespace {

// Representative of a's class. Halves the path on the way up, which shortens
// later walks without changing which marker represents a class.
std::int32_t representative(std::vector<std::int32_t>& classes, std::int32_t a) {
  while (classes[static_cast<std::size_t>(a)] != a) {
    auto& up = classes[static_cast<std::size_t>(a)];
    up = classes[static_cast<std::size_t>(up)];
    a = up;
  }
  return a;
}

}  // namespace

void eclass(std::vector<std::int32_t>& classes, std::int32_t n, std::vector<std::int32_t> list1,
            std::vector<std::int32_t> list2, std::int32_t m) {
  for (std::int32_t i = 0; i < n; ++i) classes.push_back(i);
  // A negative m counts as 0, and a list shorter than m ends the joins early, so list1[j] and
  // list2[j] stay in range.
  const std::size_t records =
      std::min({static_cast<std::size_t>(std::max(m, 0)), list1.size(), list2.size()});
  for (std::size_t j = 0; j < records; ++j) {
    const std::int32_t a = representative(classes, list1[j]);
    const std::int32_t b = representative(classes, list2[j]);
    // Records 0-1, 1-2 and 3-4 link root 0 to 1, 1 to 2 and 3 to 4; the loop below flattens that
    // to {2, 2, 2, 4, 4}.
    if (a != b) classes[static_cast<std::size_t>(a)] = b;
  }
  for (auto& k : classes) {
    while (k != classes[static_cast<std::size_t>(k)]) k = classes[static_cast<std::size_t>(k)];
  }
}

bool class_compare(const net_node& a, const net_node& b) { return a.size < b.size; }

network_set form_networks(std::vector<pairlist>& pairs, const marker_table& table) {
  std::vector<std::int32_t> list1;
  std::vector<std::int32_t> list2;
  list1.reserve(pairs.size());
  list2.reserve(pairs.size());
  for (const auto& record : pairs) {
    list1.push_back(table.at(record.marker1).index);
    list2.push_back(table.at(record.marker2).index);
  }

  const auto n = static_cast<std::int32_t>(table.size());
  const auto m = static_cast<std::int32_t>(pairs.size());
  network_set set;
  eclass(set.classes, n, list1, list2, m);

  set.nodes.reserve(set.classes.size());
  for (std::int32_t i = 0; i < n; ++i) set.nodes.push_back(net_node{i, 0});
  // Only representatives gain a count: classes {2, 2, 2, 4, 4} give sizes 0, 0, 3, 0, 2.
  for (const std::int32_t r : set.classes) ++set.nodes[static_cast<std::size_t>(r)].size;
  // Ties by representative, largest index first: drawing takes the list from
  // its end, so equal networks are drawn in ascending representative order.
  std::sort(set.nodes.begin(), set.nodes.end(), [](const net_node& a, const net_node& b) {
    if (class_compare(a, b)) return true;
    if (class_compare(b, a)) return false;
    return a.id > b.id;
  });

  for (std::size_t j = 0; j < pairs.size(); ++j) {
    // Both markers of a record share a class by now, so the first one alone decides.
    pairs[j].net = set.classes[static_cast<std::size_t>(list1[j])];
  }
  return set;
}

std::vector<net_node> networks_to_draw(const std::vector<net_node>& nodes,
                                       std::int32_t limit) {
  std::vector<net_node> drawn;
  const auto count = static_cast<std::int64_t>(nodes.size());
  for (std::int64_t n = 1; n <= limit && n < count; ++n) {
    const net_node& node = nodes[static_cast<std::size_t>(count - n)];
    // Sizes ascend, so the first 0 met from the end means no network is left.
    if (node.size == 0) break;
    drawn.push_back(node);
  }
  return drawn;
}

}  // namespace tesmar

#pragma once
// Marker networks: markers joined by a chain of effects records form one network.

#include "tesmar/records.hpp"

#include <cstdint>
#include <vector>

namespace tesmar {

// Appends n entries to classes (empty on entry), then joins the classes of
// list1[j] and list2[j] for the records j = 0 .. m-1: the representative of the
// first marker's class is hung under that of the second. Afterwards every entry
// holds the index of its class's representative directly.
void eclass(std::vector<std::int32_t>& classes, std::int32_t n, std::vector<std::int32_t> list1,
            std::vector<std::int32_t> list2, std::int32_t m);

// Whether a is the smaller network (signed comparison of the sizes).
bool class_compare(const net_node& a, const net_node& b);

// The networks of the records, ready for drawing.
struct network_set {
  std::vector<std::int32_t> classes;  // representative of every marker index
  std::vector<net_node> nodes;        // one per marker index, ascending by size
};

// Finds the networks of pairs over the markers of table (which names every
// marker of pairs), sets the net field of every record to its network's
// representative, and ranks the networks: ascending by size, networks of equal
// size in descending order of their representative index, so that of two equal
// networks the one with the smaller representative is drawn first.
network_set form_networks(std::vector<pairlist>& pairs, const marker_table& table);

// The networks to draw, in drawing order (network 1 first): taken from the end
// of the ranked nodes, at most limit of them, stopping at the first empty
// entry and never reaching position 0 of the ranked list.
std::vector<net_node> networks_to_draw(const std::vector<net_node>& nodes,
                                       std::int32_t limit);

}  // namespace tesmar

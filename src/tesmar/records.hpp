#pragma once
// The record types and the run-wide settings of tesmar, the network graph tool.
//
// tesmar reads the pairwise effect records of a scan ("pairwise_net.out"),
// groups the markers they connect into networks and draws the largest networks
// with Graphviz. The record types are plain values with public fields.

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace tesmar {

// One marker of the effects file.
struct marker {
  double pval = 0.0;       // smallest p-value of all records that name the marker
  std::string chr;         // chromosome text beside the name in the first such record
  std::int32_t index = 0;  // 0-based order of first appearance
};

// One p-value threshold with the node colour (a Graphviz colour name) below it.
struct pvalue {
  double threshold = 0.0;
  std::string color;
};

// One effects record: an edge of a network.
struct pairlist {
  std::string marker1;   // token 2
  std::string marker2;   // token 4
  std::string chr1;      // token 1
  std::string chr2;      // token 3
  std::string effect;    // token 6, case as read
  double pval = 0.0;     // token 7
  std::int32_t net = 0;  // representative marker index of the record's network
};

// One candidate network: the representative marker index and the marker count.
struct net_node {
  std::int32_t id = 0;
  std::int32_t size = 0;
};

// Markers by name, in byte-wise ascending order of the names.
using marker_table = std::map<std::string, marker>;
using threshold_table = std::array<pvalue, 4>;

// Run-wide settings and tables.
extern std::int32_t num_networks;  // how many networks to draw at most (argument 2)
extern std::string input;          // effects file name (argument 1)
extern const std::string output;   // stem of the network file names
extern const std::string parameter;  // thresholds file name
extern std::int32_t marker_count;  // distinct markers seen, the next new marker's index
extern threshold_table pvalues;    // thresholds with node colours, ascending
extern marker_table markers;       // every distinct marker by name

// Puts every run-wide value back to its start value (for running the tool more
// than once in one process, as the tests do).
void reset_globals();

}  // namespace tesmar

#pragma once
// Network drawing: one Graphviz file per network, rendered by neato to a
// PostScript and a PNG picture, then removed.

#include "tesmar/records.hpp"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tesmar {

// Runs one command line and returns when it has ended; its result is not used.
using command_runner = std::function<void(const std::string&)>;

// The runner of the tool: the platform's command interpreter (std::system).
void run_through_shell(const std::string& command);

// Replaces A to Z by a to z in place; every other character stays.
void lower(std::string& text);

// Edge colour of an effect type, whatever its case: i black, aa red, ad purple,
// da blue, dd green. Any other type is brown, after the line
// "Unknown effect type: " and the lower-cased type on console.
std::string e_color(std::string effect, std::ostream& console);

// Node colour of a smallest p-value: the colour of the first threshold, in table
// order, that is strictly greater than p; "grey" when none is.
std::string p_color(double p, std::span<const pvalue> thresholds);

// text as a Graphviz quoted string: between double quotes, with every double
// quote and backslash preceded by a backslash, so that a marker name can be any
// text and never adds attributes of its own.
std::string quoted(std::string_view text);

// What the drawing of a network reads.
struct drawing_input {
  const std::vector<pairlist>& pairs;        // every record, net assigned
  const marker_table& markers;               // every marker by name
  const std::vector<std::int32_t>& classes;  // representative of every marker index
  std::span<const pvalue> thresholds;        // ascending, with node colours
};

// Writes the Graphviz text of the network represented by marker index r: the
// header, one edge line per record of the network in input order, one node line
// per marker of the network in name order, the closing line. Effect types
// without a colour of their own are reported on console as their lines are
// written.
void write_network(std::ostream& file, std::int32_t r, const drawing_input& in,
                   std::ostream& console);

// Draws network number n from its node: writes "<stem>.<n>", runs
// "neato.exe <stem>.<n> -Tps -o <n>out.ps", then the same with -Tpng and
// <n>out.png, and removes the network file. When the network file cannot be
// created, prints "ERROR: Cannot open data file " and its name and returns false
// (the run ends there); otherwise returns true. File names are relative to the
// working directory.
bool draw_network(std::int32_t n, const net_node& node, const drawing_input& in,
                  const std::string& stem, std::ostream& console, const command_runner& run);

}  // namespace tesmar

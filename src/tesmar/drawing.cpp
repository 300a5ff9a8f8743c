/*
 * Turns one network of linked markers into Graphviz text and has neato render it twice.
 * draw_network writes a temporary file through write_network, then hands two command lines to the
 * runner it was given. write_network picks edges by record.net and nodes by classes, both against
 * the same representative index, so both must be filled in beforehand.
 */
#include "tesmar/drawing.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>

namespace tesmar {

namespace {

// text with every double quote and backslash preceded by a backslash.
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

void run_through_shell(const std::string& command) {
  // The renderer's exit status is not examined: a failed rendering shows in
  // its own messages and in the missing pictures.
  [[maybe_unused]] const int status = std::system(command.c_str());
}

void lower(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

std::string e_color(std::string effect, std::ostream& console) {
  lower(effect);
  if (effect == "i") return "black";
  if (effect == "aa") return "red";
  if (effect == "ad") return "purple";
  if (effect == "da") return "blue";
  if (effect == "dd") return "green";
  console << "Unknown effect type: " << effect << "\n";
  return "brown";
}

std::string p_color(double p, std::span<const pvalue> thresholds) {
  for (const auto& entry : thresholds) {
    // The strict test and ascending order give each colour the range below its threshold. With the
    // built-in table, 1e-07 is not below 1e-07, so it gets cyan, and 1e-05 gets grey.
    if (entry.threshold > p) return entry.color;
  }
  return "grey";
}

std::string quoted(std::string_view text) { return '"' + escaped(text) + '"'; }

void write_network(std::ostream& file, std::int32_t r, const drawing_input& in,
                   std::ostream& console) {
  file << "graph e {\n" << " overlap=false;\n";
  for (const auto& record : in.pairs) {
    if (record.net != r) continue;
    file << quoted(record.marker1) << " -- " << quoted(record.marker2)
         << " [color=" << e_color(record.effect, console) << ", len=1];\n";
  }
  for (const auto& [name, m] : in.markers) {
    if (in.classes[static_cast<std::size_t>(m.index)] != r) continue;
    // The \\n reaches the file as a backslash and an n, Graphviz's own line break; it stays
    // outside escaped(), which would double the backslash.
    file << quoted(name) << " [label= \"" << escaped(name) << "\\nChr " << escaped(m.chr)
         << "\", style=filled, fillcolor=" << p_color(m.pval, in.thresholds) << "]\n";
  }
  file << "}\n";
}

bool draw_network(std::int32_t n, const net_node& node, const drawing_input& in,
                  const std::string& stem, std::ostream& console, const command_runner& run) {
  const std::string number = std::to_string(n);
  const std::string file_name = stem + "." + number;
  {
    // The inner block closes the file, so its text is on disk before neato opens it.
    std::ofstream file(file_name, std::ios::out | std::ios::trunc);
    if (!file) {
      console << "ERROR: Cannot open data file " << file_name << "\n";
      return false;
    }
    write_network(file, node.id, in, console);
  }
  // The renderer writes to the same console: what the tool printed so far
  // comes first.
  console.flush();
  run("neato.exe " + file_name + " -Tps -o " + number + "out.ps");
  run("neato.exe " + file_name + " -Tpng -o " + number + "out.png");
  // Removal relies on the runner returning only after each command has ended.
  std::remove(file_name.c_str());
  return true;
}

}  // namespace tesmar

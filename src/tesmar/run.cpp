#include "tesmar/run.hpp"

#include "tesmar/input.hpp"
#include "tesmar/networks.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tesmar {

namespace {

// "Threshold P values: " and the four thresholds in the general number form
// with six significant digits (1e-08, 0.0001, 0).
void print_thresholds(std::ostream& console, const threshold_table& table) {
  std::ostringstream line;  // default formatting, whatever console was set to
  line << "Threshold P values:";
  for (const auto& entry : table) line << ' ' << entry.threshold;
  console << line.str() << "\n";
}

}  // namespace

int run(int argc, const char* const* argv, std::ostream& console, const command_runner& runner) {
  console << "tesmar\n";
  if (argc >= 2) input = argv[1];

  // A directory opens as a stream but gives no records: it is no data file.
  std::error_code ignored;
  std::ifstream effects(input);
  if (!effects || std::filesystem::is_directory(input, ignored)) {
    console << "ERROR: Cannot open data file " << input << "\n";
    return 1;
  }

  pvalues = load_thresholds(parameter);
  print_thresholds(console, pvalues);
  console << "Reading input file " << input << "\n";
  if (argc >= 3) num_networks = parse_count(argv[2]);
  console << "Graphings " << num_networks << " networks\n";

  std::vector<pairlist> pairs;
  read_effects(effects, pairs, markers, marker_count);
  console << marker_count << " markers\n" << pairs.size() << " effects\n";

  const network_set networks = form_networks(pairs, markers);
  const drawing_input drawing{pairs, markers, networks.classes, pvalues};
  std::int32_t n = 0;
  for (const net_node& node : networks_to_draw(networks.nodes, num_networks)) {
    if (!draw_network(++n, node, drawing, output, console, runner)) return 1;
  }

  console << "Done\n";
  return 0;
}

void put_own_directory_first_on_path() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !exe.has_parent_path()) return;
  std::string path = exe.parent_path().string();
  if (const char* old = std::getenv("PATH"); old != nullptr) {
    path += ':';
    path += old;
  } else {
    path += ":/usr/bin:/bin";  // the shell's own default when PATH is unset
  }
  setenv("PATH", path.c_str(), 1);
}

}  // namespace tesmar

#pragma once
// The command line of zandik_simulate.
#include "simulate/simdata.hpp"

#include <string>
#include <vector>

namespace zandik::sim {

struct CommandLine {
  SimOptions options;
  std::string out;  // output directory
  bool help = false;
};

// Reads the options (without the program name) and validates them; --help
// stops the reading and leaves the rest unchecked. Throws SimError with a
// message that names the offending option.
CommandLine parse_command_line(const std::vector<std::string>& args);

std::string usage_text();

}  // namespace zandik::sim

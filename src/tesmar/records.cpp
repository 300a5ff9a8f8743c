/*
 * Defines the settings and tables shared by a whole run; reset_globals() repeats their initial
 * values, so both places must change together.
 */
#include "tesmar/records.hpp"

namespace tesmar {

std::int32_t num_networks = 10;
std::string input = "effects.dat";
const std::string output = "out.dot";
const std::string parameter = "lorvex.par";
std::int32_t marker_count = 0;
threshold_table pvalues{};
marker_table markers;

void reset_globals() {
  num_networks = 10;
  input = "effects.dat";
  marker_count = 0;
  pvalues = threshold_table{};
  markers.clear();
}

}  // namespace tesmar

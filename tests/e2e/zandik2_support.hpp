#pragma once
// Helpers of the zandik2 end-to-end tests: runs on fixture directories with
// settings changed by their labels, the CPU TIME line, and the fields of the
// result rows read back as numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "e2e/e2e_support.hpp"

namespace zandik2_e2e {

namespace fs = std::filesystem;
using zandik_e2e::read_file;
using zandik_e2e::report_lines;
using zandik_e2e::TempDir;
using zandik_e2e::tokens;
using zandik_e2e::write_file;

// Copies the files of the fixture directories into dir, later ones over
// earlier ones, leaving out expected files.
inline void copy_inputs(const std::vector<std::string>& fixtures, const fs::path& dir) {
  for (const std::string& name : fixtures) {
    for (const auto& entry : fs::directory_iterator(fs::path(ZANDIK_FIXTURE_DIR) / name)) {
      if (entry.path().extension() == ".expected") continue;
      fs::copy_file(entry.path(), dir / entry.path().filename(), fs::copy_options::overwrite_existing);
    }
  }
}

// Replaces the values of the settings line that ends with label (the
// fixtures' settings files name every record after its values).
inline void set_setting(const fs::path& dir, const std::string& label, const std::string& values) {
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> out;
    std::string text = read_file(dir / "parameter.dat");
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      out.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }();
  std::string out;
  bool found = false;
  for (const std::string& line : lines) {
    const std::size_t at = line.rfind(label);
    if (!found && at != std::string::npos && at + label.size() == line.size() && at > 0 && line[at - 1] == ' ') {
      out += values + "  " + label + "\n";
      found = true;
    } else {
      out += line + "\n";
    }
  }
  ASSERT_TRUE(found) << "no settings line " << label;
  write_file(dir / "parameter.dat", out);
}

// An exponent field as written: "0.123E+01", or "0.123-100" without the letter.
inline double field_value(const std::string& text) {
  const std::size_t e = text.find('E');
  if (e != std::string::npos) return std::strtod(text.c_str(), nullptr);
  const std::size_t sign = text.find_last_of("+-");
  if (sign == std::string::npos || sign == 0) return std::strtod(text.c_str(), nullptr);
  return std::strtod(text.substr(0, sign).c_str(), nullptr) * std::pow(10.0, std::atoi(text.c_str() + sign));
}

// The numbers of the kept rows of a result report (rows after the header of
// header_lines lines, up to the closing rule), by the row's identifying
// tokens: chromosome, SNP, trait and test (single locus) or both chromosomes
// and SNPs, trait and test (pairs). Values: P_m or P_I, Effect, t-value,
// P_value.
struct RowValues {
  double overall = 0, effect = 0, t = 0, p = 0;
};
inline std::map<std::string, RowValues> result_rows(const std::string& text, int header_lines, bool pair) {
  std::map<std::string, RowValues> rows;
  const std::vector<std::string> lines = report_lines(text);
  for (std::size_t n = static_cast<std::size_t>(header_lines); n < lines.size(); ++n) {
    if (lines[n].empty() || lines[n][0] == '-' || lines[n][0] == ' ') break;
    const std::vector<std::string> f = tokens(lines[n]);
    const std::size_t id = pair ? 5 : 3;  // fields before P_m or P_I
    std::string key;
    for (std::size_t k = 0; k < id; ++k) key += f[k] + " ";
    key += f[id + 1];
    rows[key] = {field_value(f[id]), field_value(f[id + 2]), field_value(f[id + 3]), field_value(f[id + 4])};
  }
  return rows;
}

}  // namespace zandik2_e2e

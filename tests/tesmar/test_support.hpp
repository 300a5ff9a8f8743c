#pragma once
// Helpers of the tesmar unit tests: a fresh working directory per test, file
// reading and writing, and a command runner that records instead of running.

#include "tesmar/drawing.hpp"
#include "tesmar/records.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tesmar_test {

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs each test in a new empty working directory (tesmar writes its files
// relative to it) with the run-wide values at their start values.
class WorkDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "tesmar_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
    tesmar::reset_globals();
  }
  void TearDown() override {
    std::filesystem::current_path(home_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    tesmar::reset_globals();
  }

  std::filesystem::path dir_;

 private:
  std::filesystem::path home_;
};

// Records every command line and, for each, the text of the network file that
// it names (its second word) at the moment the command would have run.
struct command_log {
  std::vector<std::string> commands;
  std::vector<std::string> network_files;

  tesmar::command_runner runner() {
    return [this](const std::string& command) {
      commands.push_back(command);
      std::istringstream words(command);
      std::string program;
      std::string file;
      words >> program >> file;
      network_files.push_back(std::filesystem::exists(file) ? read_file(file) : "<missing>");
    };
  }
};

}  // namespace tesmar_test

#pragma once
// Error of a scan stage that ends the run: the message is one line, ready for the
// program's error output (exit status 1).

#include <stdexcept>
#include <string>

namespace zandik1 {

struct StageError : std::runtime_error {
  explicit StageError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace zandik1

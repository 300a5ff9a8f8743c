/*
 * Trims file names and builds the paths shown to users, falling back to a plain text when the
 * system gives no answer.
 */
#include "io/files.hpp"

#include <filesystem>
#include <system_error>

namespace zandik::io {

std::string_view trim_blanks(std::string_view name) {
  const auto first = name.find_first_not_of(' ');
  // An empty or all-blank name ends here, since substr from npos would throw.
  if (first == std::string_view::npos) return {};
  const auto last = name.find_last_not_of(' ');
  // Still a view into the caller's characters; inner blanks stay.
  return name.substr(first, last - first + 1);
}

std::string full_path(std::string_view name) {
  if (!name.empty() && name.front() == '/') return std::string(name);
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return std::string(name);
  // Joined without normalizing: "../a" in /x/y gives /x/y/../a.
  return (cwd / std::string(name)).string();
}

std::string console_path() {
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::read_symlink("/proc/self/fd/1", ec);
  if (ec || target.empty()) return "/dev/stdout";
  return target.string();
}

}  // namespace zandik::io

#pragma once
// Fixed file numbers of the scan programs (the run-time error messages name
// them) and the naming of files.

#include <string>
#include <string_view>

namespace zandik::io {

inline constexpr int kUnitGenotypeFile = 1;  // each genotype data file in turn
inline constexpr int kUnitParameterFile = 3;
inline constexpr int kUnitPhenotypeFile = 4;
inline constexpr int kUnitSingleLocusFig = 26;
inline constexpr int kUnitSingleLocusSig = 27;
inline constexpr int kUnitPairwiseSig = 28;
inline constexpr int kUnitPairwiseNet = 29;
// Standard output, the console: the number its write-failure message names.
inline constexpr int kUnitConsole = 6;

inline constexpr const char* kParameterFileName = "parameter.dat";

// A file name as the settings hold it (a text of fixed length) without its
// leading and trailing blanks, which are not part of it.
std::string_view trim_blanks(std::string_view name);

// The full path of name relative to the working directory, as error messages
// show it.
std::string full_path(std::string_view name);

// The path standard output refers to (/proc/self/fd/1: a file, a terminal,
// /dev/full, or "pipe:[n]" for a pipe), "/dev/stdout" when it cannot be read.
std::string console_path();

}  // namespace zandik::io

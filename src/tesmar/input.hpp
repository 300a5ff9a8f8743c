#pragma once
// tesmar's input: the command-line count, the thresholds file "lorvex.par" and
// the effects file.

#include "tesmar/records.hpp"

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace tesmar {

// The count argument read as the C library's atoi reads it: leading white space,
// an optional sign, then the decimal digits up to the first other character;
// text without leading digits gives 0. A value beyond the 32-bit range is held
// at the nearest end of it instead of overflowing.
std::int32_t parse_count(const char* text);

// The thresholds used when "lorvex.par" is missing; already ascending.
threshold_table builtin_thresholds();

// Sorts the first count entries of table ascending by threshold (an exchange
// sort: each entry i is compared with every entry before it). count is held to
// the table's size.
void sort(std::span<pvalue> table, int count);

// Reads up to four "number colour" pairs from in, in any layout, then sorts the
// table. Reading stops at the first number that cannot be read; entries not read
// keep threshold 0 and an empty colour, and an entry whose colour is missing at
// the end of the file keeps its number with an empty colour.
threshold_table read_thresholds(std::istream& in);

// The thresholds of the file at path, or the built-in table when it cannot be
// opened.
threshold_table load_thresholds(const std::string& path);

// Records a marker named by an effects record: a new name gets the next index
// and the record's p-value and chromosome text; a known one keeps its index and
// chromosome text and takes p when p is smaller than its p-value.
void update(marker_table& table, std::int32_t& count, std::string name, double p, std::string chr);

// Reads effects records of seven white-space separated tokens (line ends carry
// no meaning) and appends each to pairs, recording both markers with update.
// Reading ends without a message at the first record that is incomplete or whose
// seventh token does not begin with a number in the range of a double; that
// record is dropped and the rest of the input ignored. Whatever follows the
// number in the seventh token begins the next record. A mantissa directly
// followed by a signed exponent, the form in which the scan reports write a
// p-value below 1E-99 (0.150-119), is read as that number (0.150E-119).
void read_effects(std::istream& in, std::vector<pairlist>& pairs, marker_table& table,
                  std::int32_t& count);

}  // namespace tesmar

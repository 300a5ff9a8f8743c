// The two inner steps of the genotype reader against plain oracles: a line
// parsed into stored codes against the free-form reader's quick records, and
// a round of rows stored into the columns against a copy code by code, with
// the vector instructions and with the portable loops.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "io/input_file.hpp"
#include "scan/code_rows.hpp"

namespace {

using zandik::GenotypeCode;
using zandik::io::InputFile;
using zandik::scan::free_form_code_row;
using zandik::scan::ReaderIsa;
using zandik::scan::RowTargets;
using zandik::scan::store_round;

// The codes of a line as quick_int_record reads it, stored; false where it
// does not read the line.
bool oracle_row(const std::string& line, std::size_t nleading, std::size_t ncodes, std::vector<GenotypeCode>& codes) {
  std::vector<std::int32_t> values(nleading + ncodes);
  if (!InputFile::quick_int_record(line, values.data(), values.size())) return false;
  codes.clear();
  for (std::size_t j = 0; j < ncodes; ++j) codes.push_back(zandik::stored_code(values[nleading + j]));
  return true;
}

TEST(CodeRowsTest, LinesReadAsQuickRecords) {
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> percent(0, 99), digit(0, 9);
  const std::vector<std::string> odd = {"12", "-1", "+2", "007", "3", "9", "1234567890", "x", "1,", "1.5", "/",
                                        "\t1", "2.0", ",", "1e0", "0.9999999", "'1'", "2*1", "-0.5"};
  // Separators of the rows of a line: blanks, tabs, commas, a comma between
  // blanks, and two commas (a null value after every code).
  const std::vector<std::string> separators = {" ", "\t", ",", " , ", "  ", ", ", " ,", ",,", "\t,"};
  std::uniform_int_distribution<std::size_t> pick(0, odd.size() - 1);
  for (int trial = 0; trial < 6000; ++trial) {
    const std::size_t nleading = static_cast<std::size_t>(trial % 3);
    const std::size_t ncodes = static_cast<std::size_t>(1 + trial % 70);
    const std::string& sep = separators[static_cast<std::size_t>(trial / 3) % separators.size()];
    const bool reals = trial % 7 == 0;
    std::string line;
    for (std::size_t m = 0; m < nleading; ++m) line += std::to_string(100 + trial) + sep;
    // Most lines of one form; some with one odd token or separator, a short line, or more after the codes.
    const int form = percent(rng);
    const std::size_t odd_at = ncodes * static_cast<std::size_t>(percent(rng)) / 100;
    for (std::size_t j = 0; j < ncodes; ++j) {
      if (form < 20 && j == odd_at) {
        line += odd[pick(rng)];
      } else {
        line += std::to_string(digit(rng) < 8 ? digit(rng) % 3 : digit(rng));
        if (reals) line += ".0";
      }
      if (j + 1 < ncodes || form >= 90) line += (form >= 20 && form < 25 && j == odd_at) ? sep + sep : sep;
    }
    if (form >= 25 && form < 30) line.resize(line.size() / 2);  // a record that goes on over a line
    if (form >= 95) line += "5 junk,/";
    std::vector<GenotypeCode> expected;
    const bool read = oracle_row(line, nleading, ncodes, expected);
    for (const ReaderIsa isa : {ReaderIsa::portable, zandik::scan::reader_isa()}) {
      std::vector<std::int32_t> leading(nleading + 1);
      std::vector<GenotypeCode> codes(ncodes);
      ASSERT_EQ(free_form_code_row(line, leading.data(), nleading, codes.data(), ncodes, isa), read)
          << '"' << line << '"';
      if (read) {
        EXPECT_EQ(codes, expected) << '"' << line << '"';
      }
    }
  }
}

TEST(CodeRowsTest, RoundsStoredAsCodeByCodeCopies) {
  std::mt19937 rng(23);
  std::uniform_int_distribution<int> code(-1, 3);
  struct Case {
    std::size_t nrows, nsnp, first_snp, last_snp;
  };
  for (const Case c : {Case{1, 1, 0, 1}, Case{16, 16, 0, 16}, Case{17, 33, 16, 33}, Case{40, 50, 0, 50},
                       Case{15, 48, 16, 32}, Case{33, 20, 3, 19}}) {
    std::vector<GenotypeCode> round(c.nrows * c.nsnp);
    for (GenotypeCode& v : round) v = static_cast<GenotypeCode>(code(rng));
    const std::size_t nind = c.nrows + 7;
    // Rows in file order from row 5 on, and in a shuffled order.
    std::vector<std::size_t> shuffled(nind);
    for (std::size_t i = 0; i < nind; ++i) shuffled[i] = nind - 1 - i;
    for (const bool consecutive : {true, false}) {
      const RowTargets targets = consecutive ? RowTargets(std::size_t{5}) : RowTargets(shuffled.data());
      std::vector<GenotypeCode> columns(nind * c.nsnp, 9);
      std::vector<GenotypeCode> expected = columns;
      for (std::size_t j = c.first_snp; j < c.last_snp; ++j)
        for (std::size_t r = 0; r < c.nrows; ++r) expected[j * nind + targets[r]] = round[r * c.nsnp + j];
      for (const ReaderIsa isa : {ReaderIsa::portable, zandik::scan::reader_isa()}) {
        std::vector<GenotypeCode> stored = columns;
        store_round(round.data(), c.nsnp, c.nrows, c.first_snp, c.last_snp, stored.data(), nind, targets, isa);
        EXPECT_EQ(stored, expected) << c.nrows << " rows, SNPs " << c.first_snp << " .. " << c.last_snp
                                    << (consecutive ? "" : ", shuffled");
      }
    }
  }
}

}  // namespace

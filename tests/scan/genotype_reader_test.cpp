// The genotype reader on many threads against the rows read one after another
// with the free-form reader's items: plain rows mixed with every form that needs
// the full rules, odd codes, rows over several lines, and errors deep in a file.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "e2e/e2e_support.hpp"
#include "io/files.hpp"
#include "io/input_file.hpp"
#include "io/run_error.hpp"
#include "scan/genotype_input.hpp"
#include "scan/worker_pool.hpp"

namespace {

using zandik::io::InputFile;
using zandik::io::RunError;
using zandik::scan::GenotypeLayout;
using zandik::scan::GenotypeStorage;
using zandik_e2e::TempDir;
using zandik_e2e::write_file;

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
constexpr int kUnit = zandik::io::kUnitGenotypeFile;

// What a read gives: the codes of the matrix, row by row, or the error line.
struct Outcome {
  std::vector<std::int32_t> codes;
  std::string error;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << o.codes.size() << " codes";
  if (!o.error.empty()) *os << ", error: " << o.error;
}

std::vector<std::int32_t> all_codes(const GenotypeStorage& s) {
  std::vector<std::int32_t> codes;
  for (int i = 0; i < s.genotypes.nind; ++i)
    for (int isnp = 1; isnp <= s.genotypes.nsnp; ++isnp) codes.push_back(s.genotypes.column(isnp)[i]);
  return codes;
}

Outcome read_with_threads(const std::string& path, int nind, int nsnp, const GenotypeLayout& layout, int nthreads) {
  GenotypeStorage s = zandik::scan::allocate_genotype_storage(nind, nsnp, nsnp, kNoLimit);
  try {
    InputFile file(kUnit, path);
    zandik::scan::read_genotype_file(file, 1, nsnp, layout, s, {}, nthreads);
  } catch (const RunError& e) {
    return {{}, std::to_string(e.status()) + " " + e.line()};
  }
  return {all_codes(s), ""};
}

// Genotype-code rows one after another: the header's names, then per row one
// record of integer items, an unset code being 5.
Outcome read_in_order(const std::string& path, int nind, int nsnp, int leading) {
  std::vector<std::int32_t> codes;
  try {
    InputFile file(kUnit, path);
    file.begin_record();
    char name[30];
    for (int k = 0; k < leading + nsnp; ++k) file.read_text(name, k < leading ? 25 : 30);
    file.end_record();
    for (int i = 0; i < nind; ++i) {
      file.begin_record();
      std::int32_t v = 0;
      for (int m = 0; m < leading; ++m) file.read_int(v);
      for (int j = 0; j < nsnp; ++j) {
        v = 5;
        file.read_int(v);
        codes.push_back(zandik::stored_code(v));
      }
      file.end_record();
    }
  } catch (const RunError& e) {
    return {{}, std::to_string(e.status()) + " " + e.line()};
  }
  return {codes, ""};
}

std::string header(int leading, int nsnp) {
  std::string h;
  for (int m = 0; m < leading; ++m) h += "lead ";
  for (int j = 1; j <= nsnp; ++j) {
    h += 's';
    h += std::to_string(j);
    h += ' ';
  }
  h += '\n';
  return h;
}

// nind rows of nsnp codes after one leading field. Most rows are plain; with
// odd set, one row in about twenty takes a form that needs the full rules.
std::string code_rows(int nind, int nsnp, bool odd, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> code(0, 2), percent(0, 99);
  const std::vector<std::string> odd_codes = {"3", "-1", "9", "5", "+1", "0000000002", "1.7", "12"};
  std::uniform_int_distribution<std::size_t> pick(0, odd_codes.size() - 1);
  std::string text = header(1, nsnp);
  for (int i = 1; i <= nind; ++i) {
    const int form = odd ? percent(rng) : 99;
    std::string row = std::to_string(i);
    for (int j = 0; j < nsnp; ++j) {
      const bool odd_code = odd && percent(rng) < 3;
      char sep = ' ';
      if (form == 0 && j == nsnp / 2) sep = '\n';              // a record over two lines
      if (form == 1 && j == nsnp / 3) sep = ',';               // a comma
      if (form == 2 && j == 1) sep = '\t';                     // a tab
      if (form == 3 && j == nsnp - 2) { row += " /"; break; }  // a slash leaves the rest unset
      if (form == 4 && j == 2) { row += " 3*1"; j += 2; continue; }  // a repeat count
      if (form == 5 && j == 1) { row += " ,,"; continue; }     // a null value
      row.push_back(sep);
      row += odd_code ? odd_codes[pick(rng)] : std::to_string(code(rng));
    }
    if (form == 6) row += " 7 x, / junk";  // more after the last value: not read
    if (form == 7) row += "  ";
    text += row + (form == 8 ? "\r\n" : "\n");
  }
  return text;
}

TEST(GenotypeReaderTest, ThreadsReadEveryRowAsTheRecordsInOrder) {
  const int all = zandik::scan::scan_threads();
  struct Case {
    int nind, nsnp;
    bool odd;
  };
  for (const Case c : {Case{3000, 24, false}, Case{3000, 24, true}, Case{700, 1500, true}, Case{5, 3, true}}) {
    TempDir dir;
    const std::string path = dir.file("chr01.dat").string();
    write_file(path, code_rows(c.nind, c.nsnp, c.odd, 41u + static_cast<unsigned>(c.nsnp)));
    const Outcome expected = read_in_order(path, c.nind, c.nsnp, 1);
    ASSERT_EQ(expected.error, "");
    for (const int nthreads : {1, 3, all}) {
      EXPECT_EQ(read_with_threads(path, c.nind, c.nsnp, GenotypeLayout{1, 2, 0}, nthreads), expected)
          << c.nind << " x " << c.nsnp << (c.odd ? " odd" : "") << ", " << nthreads << " threads";
    }
  }
}

// Rows longer than the text a round reads ahead (here by 300 KB of blanks after
// their codes), between shorter rows read on threads, and a file that ends
// with such a row: the round's text is read on until its lines are whole, and
// every row reads as in order.
TEST(GenotypeReaderTest, RowsLongerThanARoundReadAsInOrder) {
  const int nind = 400;
  const int nsnp = 3000;
  std::string text = code_rows(nind, nsnp, false, 17);
  for (const int row : {150, 151, 320, nind}) {
    std::size_t at = 0;
    for (int r = 0; r <= row; ++r) at = text.find('\n', at) + 1;  // past the header and `row` rows
    text.insert(at - 1, std::string(300000, ' '));
  }
  TempDir dir;
  const std::string path = dir.file("chr01.dat").string();
  write_file(path, text);
  const Outcome expected = read_in_order(path, nind, nsnp, 1);
  ASSERT_EQ(expected.error, "");
  for (const int nthreads : {1, 3, zandik::scan::scan_threads()}) {
    EXPECT_EQ(read_with_threads(path, nind, nsnp, GenotypeLayout{1, 2, 0}, nthreads), expected)
        << nthreads << " threads";
  }
}

// A fault deep in a file gives the error that reading in order gives, with unit
// 1 and the file's path, whatever thread parses the row.
TEST(GenotypeReaderTest, DeepErrorsAreThoseOfReadingInOrder) {
  const int nind = 3000;
  const int nsnp = 30;
  const std::string plain = code_rows(nind, nsnp, false, 5);
  const auto row_start = [&plain](int row) {  // offset of row `row` (1-based) after the header
    std::size_t at = plain.find('\n') + 1;
    for (int r = 1; r < row; ++r) at = plain.find('\n', at) + 1;
    return at;
  };
  struct Case {
    std::string name;
    std::string text;
    std::string error;
  };
  const auto with = [&plain](std::size_t at, std::string_view inserted) {
    std::string text(plain, 0, at);
    text.append(inserted);
    text.append(plain, at);
    return text;
  };
  const std::string bad59 = with(row_start(2901) + 5, "x");  // a character that cannot belong to a number
  const std::string bad64 = with(row_start(2500) + 5, "T");  // a logical-looking token
  const std::string bad64b = with(row_start(1777) + 2, "1.2.3 ");
  const std::string short_file = plain.substr(0, row_start(nind));  // a row short
  const std::vector<Case> cases = {
      {"59", bad59, "59 severe (59): list-directed I/O syntax error, unit 1, file "},
      {"64", bad64, "64 severe (64): input conversion error, unit 1, file "},
      {"64b", bad64b, "64 severe (64): input conversion error, unit 1, file "},
      {"24", short_file, "24 severe (24): end-of-file during read, unit 1, file "},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.file("chr01.dat").string();
    write_file(path, c.text);
    const Outcome expected = read_in_order(path, nind, nsnp, 1);
    EXPECT_EQ(expected.error, c.error + path) << c.name;
    for (const int nthreads : {1, 3, zandik::scan::scan_threads()}) {
      EXPECT_EQ(read_with_threads(path, nind, nsnp, GenotypeLayout{1, 2, 0}, nthreads), expected)
          << c.name << ", " << nthreads << " threads";
    }
  }
}

// Allele-pair rows, on one line or over several, against the column rules
// applied here; a bad character deep in the file is error 64.
TEST(GenotypeReaderTest, AllelePairRowsOnThreads) {
  const int nind = 2000;
  const int nsnp = 37;
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> allele(0, 3), percent(0, 99);
  const std::string separators = "/ -|1";
  for (const int groups_per_line : {0, 10}) {
    std::string text = header(1, nsnp);
    std::vector<std::int32_t> expected;
    for (int i = 0; i < nind; ++i) {
      std::string line = "        " + std::to_string(i % 10);  // one leading field of 9 columns
      const bool short_line = percent(rng) < 5;
      for (int j = 0; j < nsnp; ++j) {
        if (groups_per_line > 0 && j > 0 && j % groups_per_line == 0) {
          text += line + "\n";
          line.clear();
        }
        const int a1 = allele(rng);
        const int a2 = allele(rng);
        if (short_line && j >= nsnp - 3) {
          expected.push_back(zandik::stored_code(5));  // beyond the end of the line: two alleles 0
          continue;
        }
        line.push_back(a1 == 0 && percent(rng) < 50 ? ' ' : static_cast<char>('0' + a1));
        line.push_back(separators[static_cast<std::size_t>(j) % separators.size()]);
        line.push_back(static_cast<char>('0' + a2));
        line.push_back('x');
        expected.push_back(zandik::stored_code(a1 != a2 ? 1 : (a1 == 0 ? 5 : (a1 == 2 ? 2 : 0))));
      }
      text += line + "\n";
    }
    TempDir dir;
    const std::string path = dir.file("chr01.dat").string();
    write_file(path, text);
    const GenotypeLayout layout{2, 2, groups_per_line};
    for (const int nthreads : {1, 3, zandik::scan::scan_threads()}) {
      EXPECT_EQ(read_with_threads(path, nind, nsnp, layout, nthreads), (Outcome{expected, ""}))
          << groups_per_line << " groups per line, " << nthreads << " threads";
    }
    std::string bad = text;
    // The first allele column of the last line: after the leading field on a row's one line.
    bad[bad.rfind('\n', bad.size() - 2) + 1 + (groups_per_line > 0 ? 0 : 9)] = 'A';
    write_file(path, bad);
    for (const int nthreads : {1, 3}) {
      EXPECT_EQ(read_with_threads(path, nind, nsnp, layout, nthreads).error,
                "64 severe (64): input conversion error, unit 1, file " + path);
    }
  }
}

}  // namespace

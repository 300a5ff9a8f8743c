// The genotype reader on many threads against the rows read one after another
// with the free-form reader's items: plain rows mixed with every form that needs
// the full rules, odd codes, rows over several lines, and errors deep in a file.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <span>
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

Outcome read_with_threads(const std::string& path, int nind, int nsnp, const GenotypeLayout& layout, int nthreads,
                          std::span<const int> record_row = {}) {
  GenotypeStorage s = zandik::scan::allocate_genotype_storage(nind, nsnp, nsnp, kNoLimit);
  try {
    InputFile file(kUnit, path);
    zandik::scan::read_genotype_file(file, 1, nsnp, layout, s, record_row, nthreads);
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

// The row of individual i: its number, then each code c after sep, followed by suffix.
std::string joined(int i, const std::vector<int>& c, const char* sep, const char* suffix) {
  std::string row = std::to_string(i);
  for (const int code : c) row.append(sep).append(std::to_string(code)).append(suffix);
  return row;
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
// their codes, or in the middle of a row that goes on over a second line),
// between shorter rows read on threads, and a file that ends with such a row:
// the round's text is read on until its lines are whole, a record read in
// file order may go on beyond it, and every row reads as in order.
TEST(GenotypeReaderTest, RowsLongerThanARoundReadAsInOrder) {
  const int nind = 400;
  const int nsnp = 3000;
  for (const bool split : {false, true}) {
    std::string text = code_rows(nind, nsnp, false, 17);
    for (const int row : {150, 151, 320, nind}) {
      std::size_t at = 0;
      for (int r = 0; r <= row; ++r) at = text.find('\n', at) + 1;  // past the header and `row` rows
      if (split) {
        // After the separator in the middle of row `row`: the rest on a line of its own.
        const std::size_t middle = text.find(' ', text.rfind('\n', at - 2) + nsnp);
        text.insert(middle + 1, std::string(300000, ' ') + "\n");
      } else {
        text.insert(at - 1, std::string(300000, ' '));
      }
    }
    TempDir dir;
    const std::string path = dir.file("chr01.dat").string();
    write_file(path, text);
    const Outcome expected = read_in_order(path, nind, nsnp, 1);
    ASSERT_EQ(expected.error, "");
    for (const int nthreads : {1, 3, zandik::scan::scan_threads()}) {
      EXPECT_EQ(read_with_threads(path, nind, nsnp, GenotypeLayout{1, 2, 0}, nthreads), expected)
          << nthreads << " threads" << (split ? ", rows over two lines" : "");
    }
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

// Every form a genotype-code row can take, in every row of a file (dense) and
// in one row of seven among rows between blanks (sparse), read on threads
// against the rows read one after another, also into a reversed row order;
// then errors in rows of these forms deep in a file.
TEST(GenotypeReaderTest, EveryRowFormReadsAsInOrder) {
  const int nind = 1200;
  const int nsnp = 40;
  // A row of codes c (0 .. 9) for individual i in one form.
  using Form = std::string (*)(int i, const std::vector<int>& c);
  struct Case {
    const char* name;
    Form form;
  };
  const std::vector<Case> forms = {
      {"blanks", [](int i, const std::vector<int>& c) { return joined(i, c, " ", ""); }},
      {"commas", [](int i, const std::vector<int>& c) { return joined(i, c, ",", ""); }},
      {"tabs", [](int i, const std::vector<int>& c) { return joined(i, c, "\t", ""); }},
      {"comma and blank", [](int i, const std::vector<int>& c) { return joined(i, c, ", ", ""); }},
      {"blank comma blank", [](int i, const std::vector<int>& c) { return joined(i, c, " ,\t", ""); }},
      {"runs of blanks", [](int i, const std::vector<int>& c) { return std::string("  ").append(joined(i, c, "   ", "")); }},
      {"reals 1.0", [](int i, const std::vector<int>& c) { return joined(i, c, " ", ".0"); }},
      {"reals 1.0 with commas", [](int i, const std::vector<int>& c) { return joined(i, c, ",", ".0"); }},
      {"reals 1.00", [](int i, const std::vector<int>& c) { return joined(i, c, "\t", ".00"); }},
      {"reals truncated", [](int i, const std::vector<int>& c) { return joined(i, c, " ", ".75"); }},
      {"reals 1.9999999 and 2.99999999999999999", [](int i, const std::vector<int>& c) {
         return joined(i, c, " ", i % 2 == 0 ? ".9999999" : ".99999999999999999");
       }},
      {"signs and leading zeros", [](int i, const std::vector<int>& c) { return joined(i, c, " -0", ""); }},
      {"exponents", [](int i, const std::vector<int>& c) { return joined(i, c, " ", "E0"); }},
      {"CR LF", [](int i, const std::vector<int>& c) { return joined(i, c, ",", "") + "\r"; }},
      {"more after the last code", [](int i, const std::vector<int>& c) {
         return joined(i, c, ",", "") + ", x 'y' / 7";
       }},
      {"over two lines", [](int i, const std::vector<int>& c) {
         std::string row = joined(i, c, ",", "");
         row[row.size() / 2 + (row[row.size() / 2] == ',' ? 0 : 1)] = '\n';
         return row;
       }},
      {"over three lines after commas", [](int i, const std::vector<int>& c) {
         const std::size_t third = c.size() / 3;
         std::string row = joined(i, std::vector<int>(c.begin(), c.begin() + third), ",", "");
         for (std::size_t j = third; j < c.size(); ++j) {
           row.append(j == third || j == 2 * third ? ",\n" : ",").append(std::to_string(c[j]));
         }
         return row;
       }},
      {"a slash ends it early", [](int i, const std::vector<int>& c) {
         return joined(i, std::vector<int>(c.begin(), c.begin() + 30), ",", "") + " / 1 1";
       }},
      {"null values", [](int i, const std::vector<int>& c) {
         std::string row = joined(i, std::vector<int>(c.begin(), c.begin() + 10), ",", "");
         for (std::size_t j = 11; j < c.size(); ++j) row.append(j == 11 ? ",," : ",").append(std::to_string(c[j]));
         return row;
       }},
      {"a null value first", [](int i, const std::vector<int>& c) { return std::string(",").append(joined(i, c, ",", "")); }},
      {"repeat counts", [](int i, const std::vector<int>& c) {
         return joined(i, std::vector<int>(c.begin(), c.begin() + 20), ",", "") + ",20*1";
       }},
  };
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> code(0, 2), percent(0, 99);
  std::vector<std::vector<int>> codes(nind + 1, std::vector<int>(nsnp));
  for (auto& row : codes)
    for (int& c : row) c = percent(rng) < 3 ? 9 : code(rng);
  std::vector<int> reversed(nind);
  for (int i = 0; i < nind; ++i) reversed[static_cast<std::size_t>(i)] = nind - i;
  const int all = zandik::scan::scan_threads();
  for (const Case& f : forms) {
    for (const bool dense : {true, false}) {
      std::string text = header(1, nsnp);
      for (int i = 1; i <= nind; ++i) {
        const std::vector<int>& c = codes[static_cast<std::size_t>(i)];
        text += (dense || i % 7 == 3 ? f.form(i, c) : joined(i, c, " ", "")) + "\n";
      }
      TempDir dir;
      const std::string path = dir.file("chr01.dat").string();
      write_file(path, text);
      const Outcome expected = read_in_order(path, nind, nsnp, 1);
      ASSERT_EQ(expected.error, "") << f.name;
      Outcome in_reverse{std::vector<std::int32_t>(expected.codes.size()), ""};
      for (int i = 0; i < nind; ++i) {
        for (int j = 0; j < nsnp; ++j) {
          in_reverse.codes[static_cast<std::size_t>((nind - 1 - i) * nsnp + j)] =
              expected.codes[static_cast<std::size_t>(i * nsnp + j)];
        }
      }
      for (const int nthreads : {1, 3, all}) {
        const std::string trace = std::string(f.name) + (dense ? ", every row, " : ", one row in seven, ") +
                                  std::to_string(nthreads) + " threads";
        EXPECT_EQ(read_with_threads(path, nind, nsnp, GenotypeLayout{1, 2, 0}, nthreads), expected) << trace;
        EXPECT_EQ(read_with_threads(path, nind, nsnp, GenotypeLayout{1, 2, 0}, nthreads, reversed), in_reverse)
            << trace << ", reversed";
      }
    }
  }

  // Errors in comma-separated and real-coded rows, deep in the file and early.
  const std::string plain = [&] {
    std::string text = header(1, nsnp);
    for (int i = 1; i <= nind; ++i) text += joined(i, codes[static_cast<std::size_t>(i)], ",", "") + "\n";
    return text;
  }();
  // The text with the line of row `row` (counting lines after the header) replaced.
  const auto replaced_row = [&plain](int row, const std::string& content, std::string text = "") {
    if (text.empty()) text = plain;
    std::size_t at = text.find('\n') + 1;
    for (int r = 1; r < row; ++r) at = text.find('\n', at) + 1;
    text.replace(at, text.find('\n', at) - at, content);
    return text;
  };
  struct ErrorCase {
    const char* name;
    std::string text;
    std::string error;
  };
  const std::string e59 = "59 severe (59): list-directed I/O syntax error, unit 1, file ";
  const std::string e64 = "64 severe (64): input conversion error, unit 1, file ";
  const std::string e24 = "24 severe (24): end-of-file during read, unit 1, file ";
  const std::vector<ErrorCase> errors = {
      {"a letter among commas", replaced_row(1100, "1100,1,0,x,2"), e59},
      {"a quoted code", replaced_row(900, "900,'1',0"), e59},
      {"a lone point", replaced_row(2, "2,1,.,0"), e59},
      {"a sign at the end", replaced_row(1000, "1000,1,2-,0"), e59},
      {"a logical", replaced_row(1150, "1150\tT\t1"), e64},
      {"two points", replaced_row(700, "700 1.2.3 1"), e64},
      {"an exponent without digits", replaced_row(1199, "1199,2.5e,1"), e64},
      {"a code beyond 32 bits", replaced_row(650, "650,99999999999,1"), e64},
      {"a real beyond 32 bits", replaced_row(651, "651,3.0e10,1"), e64},
      {"a repeat count of zero", replaced_row(640, "640,0*1"), e59},
      {"the last row runs on past the end", replaced_row(nind, std::to_string(nind) + ",1,2"), e24},
      {"a row short", plain.substr(0, plain.rfind('\n', plain.size() - 2) + 1), e24},
      {"an error in the row after one over two lines", replaced_row(802, "801,x", replaced_row(800, "800,1,1\n1,2")),
       e59},
  };
  for (const ErrorCase& c : errors) {
    TempDir dir;
    const std::string path = dir.file("chr01.dat").string();
    write_file(path, c.text);
    const Outcome expected = read_in_order(path, nind, nsnp, 1);
    EXPECT_EQ(expected.error, c.error + path) << c.name;
    for (const int nthreads : {1, 3, all}) {
      EXPECT_EQ(read_with_threads(path, nind, nsnp, GenotypeLayout{1, 2, 0}, nthreads), expected)
          << c.name << ", " << nthreads << " threads";
    }
  }
}

}  // namespace

#include "io/input_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/e2e_support.hpp"

namespace {

using zandik::io::InputFile;
using zandik::io::RunError;
using zandik_e2e::TempDir;
using zandik_e2e::write_file;

// The error tests spell this number out in the text they expect (", unit 7, file "), so the two
// must change together.
constexpr int kUnit = 7;
// The expected texts in brackets and the "######" start value are all this long; another length
// would need new tables.
constexpr std::size_t kTextLength = 6;

// Reads one record of items into values that start at -1, -1.5 or "######",
// given by kinds (i = integer, d = double, t = text of 6). The result lists the
// values, "-" for an item left unchanged, texts in brackets.
std::string read_record(InputFile& file, std::string_view kinds) {
  std::string shown;
  file.begin_record();
  for (const char kind : kinds) {
    if (!shown.empty()) shown += ' ';
    if (kind == 'i') {
      // The start value doubles as a check: when read_int returns false it must not have touched
      // v, and "changed!" in the result shows that it did. A real -1 in the file still shows as
      // "-1", because got is then true.
      std::int32_t v = -1;
      const bool got = file.read_int(v);
      shown += got ? std::to_string(v) : (v == -1 ? "-" : "changed!");
    } else if (kind == 'd') {
      double v = -1.5;
      const bool got = file.read_double(v);
      char text[40];
      // Seventeen significant digits tell any two doubles apart, so a value off by one last bit
      // gives another string; 0.1 therefore shows as 0.10000000000000001.
      std::snprintf(text, sizeof text, "%.17g", v);
      shown += got ? text : (v == -1.5 ? "-" : "changed!");
    } else {
      std::string v = "######";
      const bool got = file.read_text(v, kTextLength);
      shown += got ? "[" + v + "]" : (v == "######" ? "-" : "changed!");
    }
  }
  // Drops what is left of the current line, so the next record starts on a fresh one. A RunError
  // from a read skips this call, and the callers that expect one do not use the file again.
  file.end_record();
  return shown;
}

// Reads the records of content, one kinds string per record, and joins what
// they give with " | ".
std::string read_records(std::string_view content, const std::vector<std::string>& records) {
  // Declared before the file so that it is destroyed after it.
  TempDir dir;
  write_file(dir.file("in.txt"), content);
  InputFile file(kUnit, dir.file("in.txt").string());
  std::string shown;
  for (std::size_t r = 0; r < records.size(); ++r) {
    // Added even when the record before gave nothing: the kinds {"", "i"} over two lines give " |
    // 5".
    if (r > 0) shown += " | ";
    shown += read_record(file, records[r]);
  }
  return shown;
}

struct ReadCase {
  const char* what;
  std::string content;
  std::vector<std::string> records;
  std::string expected;
};

TEST(FreeFormReadTest, Rules) {
  // Each row isolates one rule. In ",5,,6 , ,7" the five items are null, 5, null, 6, null, and the
  // 7 is a sixth that nobody asks for. In "3*7\n8\n" read as two items and then one, the third 7
  // does not carry over, so the second record gives 8. A null, a slash or a repeat without a value
  // leaves the variable as it was, shown as "-".
  const std::vector<ReadCase> cases = {
      {"record split over lines", "1 2\n3\n4 5\n9\n", {"iiii", "i"}, "1 2 3 4 | 9"},
      {"rest of the last line ignored", "1 2 3 4\n5\n", {"ii", "i"}, "1 2 | 5"},
      {"zero items consume one line", "whatever 'unclosed\n5\n", {"", "i"}, " | 5"},
      {"empty lines inside a record", "\n\n5\n6\n", {"i", "i"}, "5 | 6"},
      {"tabs and commas separate", "1\t2 ,3,4 , 5\n", {"iiiii"}, "1 2 3 4 5"},
      {"repeat count", "3*7 4\n", {"iiii"}, "7 7 7 4"},
      {"repeat beyond the record is dropped", "3*7\n8\n", {"ii", "i"}, "7 7 | 8"},
      {"repeated null values", "2* 5\n", {"iii"}, "- - 5"},
      {"repeated null before a comma", "2*,5\n", {"iii"}, "- - 5"},
      {"null values", ",5,,6 , ,7\n", {"iiiii"}, "- 5 - 6 -"},
      {"comma after a line end separates", "5\n,6\n", {"ii"}, "5 6"},
      {"comma before a line end, then one after it", "5,\n,6\n", {"iii"}, "5 - 6"},
      {"slash mid-record", "1 2 / 3\n4\n", {"iiii", "i"}, "1 2 - - | 4"},
      {"slash after a comma", "1,/ 3\n", {"ii"}, "1 -"},
      {"unquoted text stops at a slash", "a/b c\n", {"tt"}, "[a     ] -"},
      {"quoted text keeps blanks", "'my file.txt'\n", {"t"}, "[my fil]"},
      {"doubled apostrophe", "'it''s' \"a\"\"b\"\n", {"tt"}, "[it's  ] [a\"b   ]"},
      {"quotes inside an unquoted text", "it's a\"b\n", {"tt"}, "[it's  ] [a\"b   ]"},
      {"quoted text over lines", "'ab\ncd' 5\n", {"ti"}, "[abcd  ] 5"},
      {"texts cut and padded", "abcdefghij xy\n", {"tt"}, "[abcdef] [xy    ]"},
      {"repeat of texts", "2*ab 2*'x y'\n", {"tttt"}, "[ab    ] [ab    ] [x y   ] [x y   ]"},
      {"digits and asterisk in a text are a repeat", "2*\n", {"tt"}, "- -"},
      {"CR before LF is not part of the line", "ab\r\n3\r\n", {"t", "i"}, "[ab    ] | 3"},
      {"last line without a line feed", "1 2", {"ii"}, "1 2"},
      {"CR at the very end", "x\r", {"t"}, "[x     ]"},
      {"integer items truncate toward zero", "1.9 1e0 -2.7 1E2 1d1 2q0 .5e1\n", {"iiiiiii"}, "1 1 -2 100 10 2 5"},
      {"integer range", "+5 -0 2147483647 -2147483648 -2147483648.9\n", {"iiiii"},
       "5 0 2147483647 -2147483648 -2147483648"},
      {"double forms", "0.1 1D-3 -2.5q1 .5 5. 1e-400 4.9e-324\n", {"ddddddd"},
       "0.10000000000000001 0.001 -25 0.5 5 0 4.9406564584124654e-324"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_records(c.content, c.records), c.expected) << c.what;
  }
}

// Doubles convert exactly as strtod does.
TEST(FreeFormReadTest, DoublesAreCorrectlyRounded) {
  // Values where a shortcut in the conversion shows: 9007199254740993 is 2^53 + 1, halfway between
  // two doubles; the long 0.3000... is the exact expansion of the double just above 0.3;
  // 1.7976931348623157e308 is the largest finite double.
  const std::vector<std::string> tokens = {"0.1", "2.2250738585072011e-308", "1.7976931348623157e308",
                                           "9007199254740993", "0.3000000000000000444089209850062616169452667236328125",
                                           "123456789012345678901234567890e-20", "7.038531e-26"};
  std::string content;
  for (const auto& t : tokens) content += t + "\n";
  TempDir dir;
  write_file(dir.file("in.txt"), content);
  InputFile file(kUnit, dir.file("in.txt").string());
  for (const auto& t : tokens) {
    double v = 0.0;
    file.begin_record();
    ASSERT_TRUE(file.read_double(v));
    file.end_record();
    // Compared for equality, without a tolerance, since one unit in the last place is already a
    // failure.
    EXPECT_EQ(v, std::strtod(t.c_str(), nullptr)) << t;
  }
}

// One record that must fail: kinds is read from content, and error is the status expected.
struct ErrorCase {
  std::string content;
  std::string kinds;
  int error;
};

TEST(FreeFormReadTest, ErrorsNameTheFile) {
  // Status 64 covers numbers out of range as well as malformed ones, and 24 covers input that runs
  // out, also inside an open quotation. The last row shows that a record of no items still needs a
  // line. Compare the Rules table: 1e-400 quietly reads as 0 while 1e999 is an error, and
  // -2147483648.9 truncates into range while -2147483649 does not.
  const std::vector<ErrorCase> cases = {
      {"abc\n", "d", 59},         {"NaN\n", "d", 59},       {"1.5x\n", "i", 59},
      {".\n", "d", 59},           {"5+\n", "i", 59},        {"'5'\n", "i", 59},
      {"1*2*3\n", "i", 59},       {"0*5\n", "i", 59},       {"1.2.3\n", "d", 64},
      {"1.2.3\n", "i", 64},       {"T\n", "i", 64},         {".t\n", "d", 64},
      {"F5\n", "d", 64},          {"E5\n", "d", 64},        {"1-2\n", "i", 64},
      {"--1\n", "d", 64},         {"1e\n", "d", 64},        {"2147483648\n", "i", 64},
      {"-2147483649\n", "i", 64}, {"1e10\n", "i", 64},      {"1e999\n", "d", 64},
      {"1 2\n", "iii", 24},       {"'open\nstill\n", "t", 24}, {"", "", 24},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir.file("in.txt"), c.content);
    // Opened outside the try block, so that a failure to open is not taken for the read error
    // under test.
    InputFile file(kUnit, dir.file("in.txt").string());
    try {
      read_record(file, c.kinds);
      ADD_FAILURE() << "no error for |" << c.content << "|";
    } catch (const RunError& e) {
      EXPECT_EQ(e.status(), c.error) << c.content;
      // Only the tail is compared, because the start of the line differs with the error number.
      EXPECT_NE(std::string(e.line()).find(", unit 7, file " + dir.file("in.txt").string()), std::string::npos)
          << e.line();
    }
  }
}

TEST(FreeFormReadTest, FileOneRecordShortEndsWithError24) {
  TempDir dir;
  write_file(dir.file("in.txt"), "1\n2\n");
  InputFile file(kUnit, dir.file("in.txt").string());
  EXPECT_EQ(read_record(file, "i"), "1");
  EXPECT_EQ(read_record(file, "i"), "2");
  try {
    read_record(file, "i");
    FAIL() << "read past the last line";
  } catch (const RunError& e) {
    EXPECT_EQ(e.status(), 24);
    EXPECT_EQ(std::string(e.line()), "severe (24): end-of-file during read, unit 7, file " + dir.file("in.txt").string());
  }
}

TEST(InputFileTest, MissingFileIsError29WithFullPath) {
  TempDir dir;
  const auto cwd = std::filesystem::current_path();
  // A relative name is resolved against the current directory, so the test moves there to know the
  // full path the message must show.
  std::filesystem::current_path(dir.path());
  try {
    // The blanks around the name must be gone from the path in the message.
    InputFile file(3, "  nothere.dat   ");
    ADD_FAILURE() << "opened a missing file";
  } catch (const RunError& e) {
    EXPECT_EQ(e.status(), 29);
    EXPECT_EQ(std::string(e.line()), "severe (29): file not found, unit 3, file " + dir.file("nothere.dat").string());
  }
  // The current directory belongs to the whole process, so it is put back for later tests, and
  // before dir is destroyed.
  std::filesystem::current_path(cwd);
}

// The path exists, so the status is 30 and not the 29 of a missing file; the constructor itself
// must throw.
TEST(InputFileTest, DirectoryIsAnOpenFailure) {
  TempDir dir;
  try {
    InputFile file(4, dir.path().string());
    ADD_FAILURE() << "opened a directory";
  } catch (const RunError& e) {
    EXPECT_EQ(e.status(), 30);
  }
}

// Records across the chunks in which the file is read, and a line longer than a
// chunk, give every value in order.
TEST(InputFileTest, LongFilesAndLongLines) {
  TempDir dir;
  std::string content;
  constexpr int kRows = 400;
  constexpr int kPerRow = 1500;
  for (int r = 0; r < kRows; ++r) {
    // A row takes 3001 bytes with its CR LF, about 1.2 MB for all of them. As 7 % 3 is 1, each row
    // is the one before shifted by one value, so a row skipped or read twice gives mismatches.
    for (int j = 0; j < kPerRow; ++j) content += std::to_string((r * 7 + j) % 3) + (j + 1 < kPerRow ? " " : "\r\n");
  }
  std::string long_line;
  for (int j = 0; j < 300000; ++j) long_line += "12345 ";
  content += long_line + "\n";
  write_file(dir.file("rows.txt"), content);

  InputFile file(1, dir.file("rows.txt").string());
  // Counted and checked once after the loop, in place of an expectation for each of the 600000
  // values.
  std::int64_t mismatches = 0;
  for (int r = 0; r < kRows; ++r) {
    file.begin_record();
    for (int j = 0; j < kPerRow; ++j) {
      std::int32_t code = -1;
      ASSERT_TRUE(file.read_int(code));
      mismatches += code != (r * 7 + j) % 3;
    }
    file.end_record();
  }
  EXPECT_EQ(mismatches, 0);
  file.begin_record();
  // The total is 3703500000, which a 32-bit integer cannot hold.
  std::int64_t sum = 0;
  for (int j = 0; j < 300000; ++j) {
    std::int32_t v = 0;
    ASSERT_TRUE(file.read_int(v));
    sum += v;
  }
  file.end_record();
  EXPECT_EQ(sum, std::int64_t{12345} * 300000);
}

// The buffer's free space is written ahead of a read by the size the file had
// when opened: a file that has grown or shrunk since is read as it stands.
TEST(InputFileTest, FileChangedAfterOpenIsReadAsItStands) {
  TempDir dir;
  std::string rows;
  for (int r = 0; r < 60000; ++r) rows += std::to_string(r) + "\n";  // beyond one read
  for (const bool grows : {true, false}) {
    // The size at open is wrong in both directions: 2 bytes when the file grows, twice the final
    // text when it shrinks.
    write_file(dir.file("in.txt"), grows ? "0\n" : rows + rows);
    InputFile file(kUnit, dir.file("in.txt").string());
    // Done before the first record is read; the grown case gives all rows only if the reader goes
    // on past the size it saw at open.
    write_file(dir.file("in.txt"), rows);
    std::int64_t sum = 0, count = 0;
    for (int r = 0; r < 60000; ++r) {
      file.begin_record();
      std::int32_t v = -1;
      ASSERT_TRUE(file.read_int(v)) << grows << " " << r;
      file.end_record();
      sum += v, ++count;
    }
    // The sum itself fits 32 bits, but the product before the division, 3599940000, does not.
    EXPECT_EQ(sum, std::int64_t{59999} * 60000 / 2) << grows;
    EXPECT_THROW(file.begin_record(), RunError) << grows;  // the end of the file
  }
}

struct FixedCase {
  std::string field;
  std::int32_t expected;
};

TEST(FixedColumnTest, IntegerFields) {
  // Blanks count for nothing wherever they stand, so "1 2 " is 12, and a field with no digits,
  // even a lone sign or an empty line, is 0.
  const std::vector<FixedCase> cases = {
      {"  12", 12}, {"    ", 0}, {" -3 ", -3}, {"1 2 ", 12}, {"+7  ", 7}, {"-   ", 0}, {"", 0}, {"  5", 5},
  };
  TempDir dir;
  std::string content;
  for (const auto& c : cases) content += c.field + "\n";
  write_file(dir.file("rows.txt"), content);
  InputFile file(1, dir.file("rows.txt").string());
  for (const auto& c : cases) {
    const std::string_view line = file.read_line();
    EXPECT_EQ(file.fixed_int_field(line, 1, 4), c.expected) << "|" << c.field << "|";
  }
  try {
    file.read_line();
    FAIL() << "read past the last line";
  } catch (const RunError& e) {
    EXPECT_EQ(e.status(), 24);
  }
}

TEST(FixedColumnTest, BadCharactersAreError64) {
  // Stricter than free form: a tab is no separator here and " .5 " is not truncated to 0.
  for (const std::string field : {"1a  ", "1-  ", "--1 ", " .5 ", "1\t2 ", "2147483648", "-2147483649"}) {
    TempDir dir;
    write_file(dir.file("rows.txt"), field + "\n");
    InputFile file(1, dir.file("rows.txt").string());
    const std::string_view line = file.read_line();
    try {
      // The whole field is read, since the two values out of range are 10 and 11 characters long
      // and four columns would cut them to valid numbers.
      file.fixed_int_field(line, 1, field.size());
      ADD_FAILURE() << "no error for |" << field << "|";
    } catch (const RunError& e) {
      EXPECT_EQ(e.status(), 64) << field;
    }
  }
}

// Columns count from 1, and those past the end of a line read as blanks: column 9 of a
// four-character line is ' ', and a number field wholly beyond the line is 0. A slash is plain
// text here.
TEST(FixedColumnTest, OneColumnTextAndShortLines) {
  TempDir dir;
  write_file(dir.file("rows.txt"), "1/2 \n7\n");
  InputFile file(1, dir.file("rows.txt").string());
  std::string_view line = file.read_line();
  EXPECT_EQ(InputFile::fixed_text_field(line, 1), '1');
  EXPECT_EQ(InputFile::fixed_text_field(line, 2), '/');
  EXPECT_EQ(InputFile::fixed_text_field(line, 4), ' ');
  EXPECT_EQ(InputFile::fixed_text_field(line, 9), ' ');
  line = file.read_line();
  EXPECT_EQ(file.fixed_int_field(line, 1, 9), 7);
  EXPECT_EQ(file.fixed_int_field(line, 10, 9), 0);
}

}  // namespace

namespace {

// read_int_items against read_int item by item: plain runs, every form that
// needs the full rules in between, line ends inside the run, errors.
TEST(BulkReadTest, IntItemsReadAsReadIntOneByOne) {
  const std::vector<std::string> contents = {
      "0 1 2 1 0 2 2 1 0 1\n",
      "1 2\t3  4 -5 +6 0000000007 12345678901 -2147483648 2147483647\n",
      "1 2 3\r\n4 5 6 7 8 9 1 2 3 4\n",
      "1,2 3,,4 2*7 3* 5 / 9 9\n0 0 0 0 0 0 0 0 0 0\n",
      "1 2 1.5 -2.7 3E1 'x'\n",
      "1 2 3 4 x5\n",
      "1 2 3 4 5 6 7 8 .\n",
      "1 2 3 4\n5 6\n",
      "0 1 2 1 0 2 2 1 0 1 junk / , after\n",
      "4*1 2 1 2 1 2 2\n",
      "  9 9 9 9 9 9 9 9 9 9",
      "1,0,2,1,0,2,2,1,0,1\n",
      "1,2,3,4,,5,6,7,8,9,0\n",
      "1\t2\t3\t4\t\t5 6 7 8 9 0\n",
      "1 2,3\t4,\n,5 6 7 8 9 0\n",
      "1, 2 ,3\t,\t4 ,5,6 , 7 8 9 0\n",
      "1,2,3,\n4,5,,6 7 8 9 0\n",
      ",1 2 3 4 5 6 7 8 9\n",
      "1.0 2.0 0.0 -1.0 1. .5 -.5 -0.9 +2.00 9.999999\n",
      "1.9999999 2.99999999999999999999 3.0000000000000000000 0.1234567 5 5 5 5 5 5\n",
      "1.5e0 2d0 1.2.3 4\n",
      "1 2 3+ 4\n",
      "1 2 3 4 5 6 7 8 9/\n",
      "1 2 3 4 5 6 7 8 9 10/\n",
      "1 2 3 4 5 6 7 8 9,/\n",
      "999999999 -999999999 1000000000 1 2 3 4 5 6 7\n",
  };
  for (const std::string& content : contents) {
    TempDir dir;
    write_file(dir.file("in.txt"), content);
    const auto read = [&](bool bulk) {
      std::vector<std::int32_t> values(10, -77);
      std::string outcome;
      try {
        InputFile file(kUnit, dir.file("in.txt").string());
        file.begin_record();
        if (bulk) {
          file.read_int_items(values.data(), values.size());
        } else {
          for (auto& v : values) file.read_int(v);
        }
        file.end_record();
      } catch (const RunError& e) {
        outcome = std::to_string(e.status()) + " ";
      }
      for (const std::int32_t v : values) outcome += std::to_string(v) + " ";
      return outcome;
    };
    EXPECT_EQ(read(true), read(false)) << content;
  }
}

TEST(BulkReadTest, QuickRecordsAndBufferedLines) {
  struct Case {
    const char* line;
    bool quick;  // the record's 3 items are quick tokens on the line
    std::int32_t second;
  };
  const std::vector<Case> cases = {
      {"1 -2 3", true, -2},
      {" 1\t2 3 4,x/", true, 2},  // the rest of the line is not read
      {"1,2,3", true, 2},
      {"1 , -2 ,\t3", true, -2},
      {"1.0 2.0 3.0", true, 2},
      {"0.5 -1.7 +2.", true, -1},
      {"1 2.000000000000 3", true, 2},
      {"1 2", false, 0},             // the record goes on over a line
      {"1 2,", false, 0},            // and after a comma
      {",1 2 3", false, 0},          // a null value first
      {"1,,2 3", false, 0},          // a null value
      {"1 2 / 3", false, 0},         // a slash
      {"1 2*3", false, 0},           // a repeat count
      {"1 2 1234567890", false, 0},  // ten digits
      {"1 2.9999999 3", false, 0},   // a fraction that could round up
      {"1 2e0 3", false, 0},         // an exponent
      {"1 '2' 3", false, 0},
      {"1 2 x", false, 0},
  };
  for (const Case& c : cases) {
    std::int32_t v[3] = {};
    EXPECT_EQ(InputFile::quick_int_record(c.line, v, 3), c.quick) << c.line;
    if (c.quick) {
      EXPECT_EQ(v[1], c.second) << c.line;
    }
  }

  TempDir dir;
  write_file(dir.file("in.txt"), "head\nA 1\r\nB 2\nC");
  InputFile file(kUnit, dir.file("in.txt").string());
  file.begin_record();
  file.end_record();
  EXPECT_EQ(file.buffered_lines(1).substr(0, 5), "A 1\r\n");  // whole lines, one at least
  std::string_view text = file.buffered_lines(1000);              // to the end of the file
  EXPECT_EQ(text, "A 1\r\nB 2\nC");
  EXPECT_EQ(InputFile::take_line(text), "A 1");
  EXPECT_EQ(InputFile::take_line(text), "B 2");
  EXPECT_EQ(InputFile::take_line(text), "C");
  EXPECT_TRUE(text.empty());
  file.skip_buffered(5);  // the line "A 1" taken
  EXPECT_EQ(file.read_line(), "B 2");
  EXPECT_EQ(file.read_line(), "C");
  EXPECT_TRUE(file.buffered_lines(1).empty());
}

// Text read ahead in parts, in any order, is the file's text, and the reading
// goes on after it; a buffer that holds enough reads nothing ahead.
TEST(BulkReadTest, ReadAheadInParts) {
  std::string content = "head\n";
  for (int i = 0; i < 50000; ++i) content += std::to_string(i) + " 1 2 0\n";  // beyond one read
  TempDir dir;
  write_file(dir.file("in.txt"), content);
  InputFile file(kUnit, dir.file("in.txt").string());
  file.begin_record();
  file.end_record();
  // Asks for more than the file holds, so the last part read must come back short.
  const InputFile::ReadAhead ahead = file.begin_read_ahead(content.size() + 100);
  ASSERT_GT(ahead.bytes, 100u);
  // A quarter in fact, which makes the two parts unequal.
  const std::size_t half = ahead.bytes / 4;
  const std::int64_t second = file.read_ahead_part(ahead, half, ahead.bytes - half);
  const std::int64_t first = file.read_ahead_part(ahead, 0, half);
  EXPECT_EQ(first, static_cast<std::int64_t>(half));
  // The sum marks the end of the text only because the first part came back full; a gap between
  // the parts would count bytes that were never read.
  file.end_read_ahead(static_cast<std::size_t>(first + second));
  EXPECT_EQ(file.begin_read_ahead(10).bytes, 0u);
  const std::string_view text = file.buffered_lines(10);
  EXPECT_EQ(text.size(), content.size() - 5);
  file.skip_buffered(text.find('\n') + 1);
  EXPECT_EQ(file.read_line(), "1 1 2 0");
  // Leaves the last 12 bytes, "49999 1 2 0" and its line feed; this works because the rest of the
  // file is already in the buffer.
  file.skip_buffered(file.buffered_lines(1).size() - 12);
  EXPECT_EQ(file.read_line(), "49999 1 2 0");
  EXPECT_TRUE(file.buffered_lines(1).empty());
}

}  // namespace

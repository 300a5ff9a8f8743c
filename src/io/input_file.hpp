#pragma once
// An input file of a scan program: the settings, the phenotype file and the
// genotype data files are all read through this one reader.
//
// Free-form records. begin_record() starts a record on the next line of the file
// (a read past the last line is error 24); the item reads take values in order;
// end_record() ends it, and the rest of its last line is never read. The rules:
//  - values are separated by blanks, tabs, a comma with or without blanks around
//    it, or a line end; a record needs as many lines as its items need;
//  - a slash outside quotes ends the record: the items not yet filled keep their
//    values; a null value (two commas with only blanks between, a comma at the
//    start of the record, or "r*" followed by a separator) leaves its item as it
//    was; each item read returns whether the item received a value;
//  - "r*c" stands for r values c, "r*" for r null values, for text items too;
//  - a number is an optional sign, digits with at most one point, and an optional
//    exponent (E, D or Q in either case, then an optionally signed integer);
//    an integer item truncates a number with a point or an exponent toward zero;
//  - a text item takes the next token; a token that begins with an apostrophe or a
//    quotation mark runs to its closing mark (doubled marks stand for one) and may
//    go on over lines; the text is cut or blank-padded to the item's length;
//  - a line ends at a line feed; a carriage return just before it (or at the very
//    end of the file) is not part of the line.
// Errors: a numeric token with a character that cannot belong to a number, a lone
// point, a token ending in a sign or a quoted token is error 59; any other token
// that gives no number is error 64: "1.2.3", a token beginning with T or F or with a
// point and T or F, and a number outside the range of its item (an integer item
// outside the 32 bits, a double beyond the largest finite double).
//
// Fixed-column lines (allele-pair rows): read_line() gives the next whole line;
// fixed_int_field() and fixed_text_field() read its columns, a line shorter than
// the layout reading as if padded with blanks.
//
// The file is read in large chunks into one buffer; the integer and double items
// neither allocate nor copy the line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/run_error.hpp"

namespace zandik::io {

class InputFile {
 public:
  // Opens name (leading and trailing blanks are not part of it), relative to the
  // working directory, as an existing file with file number unit. A missing file
  // is error 29; a file that exists but cannot be read (a directory, no
  // permission) is error 30.
  InputFile(int unit, std::string_view name);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  int unit() const { return unit_; }
  // The full path of the file, as the error messages name it.
  const std::string& path() const { return path_; }
  void close();

  void begin_record();
  bool read_int(std::int32_t& value);
  bool read_double(double& value);
  // Texts of fixed length: exactly length characters are written when a value is
  // received.
  bool read_text(char* value, std::size_t length);
  bool read_text(std::string& value, std::size_t length);
  void end_record();

  // The next line, whole; valid until the next read of this file.
  std::string_view read_line();
  // Columns first_column to first_column + width - 1 (1-based) of line as an
  // integer: blanks are ignored, an all-blank field is 0, a sign may precede the
  // digits (a sign alone reads as 0); any other character, or a value outside the
  // 32 bits, is error 64.
  std::int32_t fixed_int_field(std::string_view line, std::size_t first_column, std::size_t width) const;
  // Column column (1-based) of line; a blank beyond the end of the line.
  static char fixed_text_field(std::string_view line, std::size_t column);

  // Ends the run with a run-time error naming this file.
  [[noreturn]] void fail(Severe error) const;

 private:
  enum class Kind { none, null, token };
  struct Value {
    Kind kind = Kind::none;
    bool quoted = false;
    std::string_view text;
  };

  bool fetch_line();
  void refill();
  Value next_value();
  Value scan_value();
  void skip_blanks();
  double token_to_double(std::string_view token) const;

  int unit_;
  std::string path_;
  int fd_ = -1;

  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // first unread byte of buffer_
  std::size_t end_ = 0;    // one past the last byte read into buffer_
  bool at_eof_ = false;

  std::string_view line_;  // the current line, without its line end
  std::size_t pos_ = 0;    // next character of line_
  bool slash_ = false;        // a slash has ended the current record
  bool after_comma_ = false;  // a comma (or the start of the record) precedes the next value
  std::int64_t repeat_left_ = 0;
  Value repeat_value_;
  std::string quoted_;  // the value of the last quoted token
};

}  // namespace zandik::io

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
//
// Bulk reading for the genotype rows: read_int_items() reads a run of integer
// items, the common tokens (integers and numbers with a point, between blanks,
// tabs or commas) in one tight loop (quick_ints) and any other token by the
// rules above. buffered_lines() shows the complete lines ahead without reading
// them, so that a caller can find the rows of a file and parse them on several
// threads with quick_int_record(), quick_ints() and fixed_int_value() (which
// read no state); skip_buffered() then passes over the lines taken, and
// offset() tells where the reading stands. A line that those do not take is
// read as usual, so every error comes from the ordinary reading.
#include <cstddef>
#include <cstdint>
#include <memory>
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
  // count integer items into values[0 .. count - 1], each exactly as read_int
  // reads it (an item that receives no value keeps its entry).
  void read_int_items(std::int32_t* values, std::size_t count);
  void end_record();

  // The complete lines from the next unread line on, with their line ends: at
  // least min_bytes of the file where it has them, and at least one line unless
  // the file has ended (then empty). Valid until the next read of this file.
  // Only between records.
  std::string_view buffered_lines(std::size_t min_bytes);
  // Takes the first bytes of buffered_lines() (whole lines) as read.
  void skip_buffered(std::size_t bytes);
  // The file offset of the next unread byte (between records: the start of
  // the next line).
  std::uint64_t offset() const { return file_offset_ - (end_ - begin_); }

  // Reading ahead on several threads, for a regular file (only between
  // records): begin_read_ahead makes room for at least min_bytes of unread
  // text and gives the space to fill, which starts at file offset `offset`;
  // read_ahead_part fills any part of it and may run for several parts at once,
  // each part once; end_read_ahead then takes `bytes` bytes from the start of
  // the space as read (fewer than the space holds: the file ended there). A
  // space of 0 bytes: nothing to read ahead (enough is held, the file has ended
  // or cannot be read at an offset), and buffered_lines() reads as usual.
  struct ReadAhead {
    char* space = nullptr;
    std::size_t bytes = 0;
    std::uint64_t offset = 0;
  };
  ReadAhead begin_read_ahead(std::size_t min_bytes);
  // Reads count bytes of the space from byte first on; returns the bytes read
  // (fewer only at the end of the file), or -1 when the read fails.
  std::int64_t read_ahead_part(const ReadAhead& ahead, std::size_t first, std::size_t count) const;
  // A failed part is the read failure of this file (error 39).
  void end_read_ahead(std::size_t bytes);
  // Splits the next line off text (from buffered_lines()): the line without its
  // line end, as begin_record or read_line would see it.
  static std::string_view take_line(std::string_view& text);
  // Whether a record that begins on line gets all of its count integer items
  // from quick tokens on this line (quick_ints); then values holds them, as
  // begin_record, count read_int and end_record would give them. Otherwise
  // values is undefined and the record is to be read as usual.
  static bool quick_int_record(std::string_view line, std::int32_t* values, std::size_t count);
  // Integer items of a free-form record by the quick rules, from text[pos ..]
  // on; after_comma tells whether a comma, or the start of the record,
  // precedes the next value (true at the start of a record). Before each item
  // its separators are passed (blanks, tabs, one comma), then its token must
  // be quick: an optional sign, at most 9 digits, optionally a point and
  // digits (at least one digit in all; more than 6 fraction digits only when
  // they are all zeros), so that its value truncated toward zero is plainly
  // its integer part. Takes at most count items into values and returns how
  // many; pos and after_comma are left as the full rules leave them, after
  // the last item taken or at what the quick rules do not read (a null value,
  // a slash, any other token, the end of text), where reading by the full
  // rules goes on.
  static std::size_t quick_ints(std::string_view text, std::size_t& pos, bool& after_comma, std::int32_t* values,
                                std::size_t count);

  // The next line, whole; valid until the next read of this file.
  std::string_view read_line();
  // Columns first_column to first_column + width - 1 (1-based) of line as an
  // integer: blanks are ignored, an all-blank field is 0, a sign may precede the
  // digits (a sign alone reads as 0); any other character, or a value outside the
  // 32 bits, is error 64.
  std::int32_t fixed_int_field(std::string_view line, std::size_t first_column, std::size_t width) const;
  // The same field read without a file: false where fixed_int_field fails.
  static bool fixed_int_value(std::string_view line, std::size_t first_column, std::size_t width,
                              std::int32_t& value);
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
  void refill(std::size_t min_free);
  void map_free_space();
  std::size_t read_quick_items(std::int32_t* values, std::size_t count);
  Value next_value();
  Value scan_value();
  void skip_blanks();
  double token_to_double(std::string_view token) const;

  int unit_;
  std::string path_;
  int fd_ = -1;
  bool regular_ = false;           // a regular file: it may be read at an offset
  std::uint64_t file_size_ = 0;    // of a regular file, when opened
  std::uint64_t file_offset_ = 0;  // bytes of the file read into the buffer so far

  // Not cleared when made or grown: only the bytes read are ever touched (and,
  // just before a read, a byte of each page that it will fill), so a small file
  // costs the memory of its bytes.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;  // bytes of buffer_
  std::size_t begin_ = 0;     // first unread byte of buffer_
  std::size_t end_ = 0;    // one past the last byte read into buffer_
  std::size_t mapped_ = 0;  // the bytes of buffer_ from its start that have been written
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

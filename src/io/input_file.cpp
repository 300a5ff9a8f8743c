#include "io/input_file.hpp"

#include "io/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace zandik::io {
namespace {

constexpr std::size_t kChunk = std::size_t{256} << 10;  // bytes read from the file at a time
constexpr std::size_t kPageBytes = 4096;                 // at most the size of a page

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool ends_token(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; }
bool is_exponent_letter(char c) {
  return c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q';
}
bool is_number_character(char c) { return is_digit(c) || c == '.' || c == '+' || c == '-' || is_exponent_letter(c); }
bool is_logical_start(char c) { return c == 'T' || c == 't' || c == 'F' || c == 'f'; }

// An optionally signed run of digits. Returns false when token is not of that
// form; otherwise in_range tells whether it fits in 32 bits, and value holds it.
bool plain_integer(std::string_view token, std::int32_t& value, bool& in_range) {
  std::size_t i = 0;
  const bool negative = token[0] == '-';
  if (token[0] == '+' || token[0] == '-') i = 1;
  if (i == token.size()) return false;
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;
  std::uint64_t magnitude = 0;
  for (; i < token.size(); ++i) {
    const unsigned digit = static_cast<unsigned char>(token[i]) - static_cast<unsigned>('0');
    if (digit > 9) return false;
    if (magnitude <= kLimit) magnitude = magnitude * 10 + digit;
  }
  in_range = magnitude < kLimit || (negative && magnitude == kLimit);
  if (in_range) {
    const auto signed_magnitude = static_cast<std::int64_t>(magnitude);
    value = static_cast<std::int32_t>(negative ? -signed_magnitude : signed_magnitude);
  }
  return true;
}

// Checks token against the number rules. Returns 0 for a number, or the error.
int number_error(std::string_view token) {
  if (is_logical_start(token[0]) || (token[0] == '.' && token.size() > 1 && is_logical_start(token[1]))) {
    return static_cast<int>(Severe::conversion);
  }
  for (const char c : token) {
    if (!is_number_character(c)) return static_cast<int>(Severe::syntax);
  }
  if (token == "." || token.back() == '+' || token.back() == '-') return static_cast<int>(Severe::syntax);
  // [sign] digits [. digits] [letter [sign] digits], at least one mantissa digit.
  std::size_t i = 0;
  const std::size_t n = token.size();
  if (token[i] == '+' || token[i] == '-') ++i;
  std::size_t digits = 0;
  while (i < n && is_digit(token[i])) ++i, ++digits;
  if (i < n && token[i] == '.') {
    ++i;
    while (i < n && is_digit(token[i])) ++i, ++digits;
  }
  if (digits == 0) return static_cast<int>(Severe::conversion);
  if (i < n && is_exponent_letter(token[i])) {
    ++i;
    if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < n && is_digit(token[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return static_cast<int>(Severe::conversion);
  }
  return i == n ? 0 : static_cast<int>(Severe::conversion);
}

// Converts a checked number held in text (NUL-terminated, exponent letter 'e',
// no leading '+') to the correctly rounded double. Returns false on overflow.
bool convert_checked_number(const char* text, std::size_t length, double& value) {
  const auto result = std::from_chars(text, text + length, value);
  if (result.ec == std::errc()) return result.ptr == text + length;
  if (result.ec != std::errc::result_out_of_range) return false;
  // from_chars reports an underflow to zero as out of range; strtod gives the
  // rounded (zero or subnormal) value then, and an infinity on overflow.
  const double v = std::strtod(text, nullptr);
  if (std::isinf(v)) return false;
  value = v;
  return true;
}

// The high bit of each byte of v that is zero, and of no other byte.
constexpr std::uint64_t zero_bytes(std::uint64_t v) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  return ~(((v & kLow7) + kLow7) | v | kLow7);
}

// Four one-digit tokens, each followed by one separator (a blank, a tab or a
// comma), in the 8 bytes at p: the common forms of a genotype row, read
// without a branch per character. Each separator follows a token, so a comma
// among them is never a null value; last_comma tells whether the last one is
// a comma.
bool four_one_digit_tokens(const char* p, std::int32_t* values, bool& last_comma) {
  if constexpr (std::endian::native != std::endian::little) return false;  // the masks read p[0] as the low byte
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  // Bytes 0, 2, 4, 6 (from p on) less '0' must be at most 9; bytes 1, 3, 5, 7
  // a blank, a tab or a comma.
  constexpr std::uint64_t kDigitBytes = 0x00FF00FF00FF00FFULL;
  const std::uint64_t digits = (word ^ 0x3030303030303030ULL) & kDigitBytes;
  if ((word & 0x00F000F000F000F0ULL) != 0x0030003000300030ULL) return false;  // 0x30 .. 0x3F
  if (((digits + 0x0076007600760076ULL) & 0x0080008000800080ULL) != 0) return false;
  const std::uint64_t separators =
      zero_bytes(word ^ 0x2020202020202020ULL) | zero_bytes(word ^ 0x2C2C2C2C2C2C2C2CULL) |
      zero_bytes(word ^ 0x0909090909090909ULL);
  if ((separators & 0x8000800080008000ULL) != 0x8000800080008000ULL) return false;
  for (int k = 0; k < 4; ++k) values[k] = p[2 * k] - '0';
  last_comma = p[7] == ',';
  return true;
}

// Digits of a fraction beyond which a nonzero fraction could round the
// number up to the next integer: below 10^9 a double resolves 2^-23, far finer
// than 10^-6.
constexpr std::size_t kQuickFractionDigits = 6;

// One quick token at p (before end): an optional sign, at most 9 digits, and
// optionally a point and digits (at least one digit in all; a fraction of more
// than kQuickFractionDigits digits only when they are all zeros), ending at a
// blank, a tab, a comma, a slash or end. Its value, truncated toward zero,
// into value; the end of the token, or nullptr when the token is not of this
// form (it is read by the full rules).
const char* quick_token(const char* p, const char* end, std::int32_t& value) {
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  std::int32_t magnitude = 0;
  std::size_t ndigits = 0;
  for (; p != end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
    if (digit > 9) break;
    if (++ndigits > 9) return nullptr;  // beyond the quick range
    magnitude = magnitude * 10 + static_cast<std::int32_t>(digit);
  }
  if (p != end && *p == '.') {
    ++p;
    std::size_t nfraction = 0;
    bool nonzero = false;
    for (; p != end; ++p) {
      const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
      if (digit > 9) break;
      ++nfraction;
      nonzero = nonzero || digit != 0;
    }
    if (nonzero && nfraction > kQuickFractionDigits) return nullptr;
    ndigits += nfraction;
  }
  if (ndigits == 0 || (p != end && !ends_token(*p))) return nullptr;
  value = negative ? -magnitude : magnitude;
  return p;
}

// Integer items of a free-form record read by quick rules from text[pos ..];
// after_comma tells whether a comma (or the record's start) precedes the next
// value. Before each item the separators are passed: blanks, tabs and one
// comma; then its token must be quick (quick_token). Takes at most count items
// into values and returns how many. pos and after_comma are left as the full
// rules would leave them: after the last item taken, or at what stops the
// quick reading (a second comma, which is a null value; a slash; a token that
// is not quick; the end of text, after the separators before it).
std::size_t scan_quick_ints(std::string_view text, std::size_t& pos, bool& after_comma, std::int32_t* values,
                            std::size_t count) {
  const char* p = text.data() + pos;
  const char* const end = text.data() + text.size();
  std::size_t taken = 0;
  while (taken < count) {
    // The common forms, four digits each followed by one separator.
    while (count - taken >= 4 && end - p >= 8 && four_one_digit_tokens(p, values + taken, after_comma)) {
      p += 8;
      taken += 4;
    }
    if (taken == count) break;
    while (p != end) {
      if (is_blank(*p)) {
        ++p;
      } else if (*p == ',' && !after_comma) {
        after_comma = true;
        ++p;
      } else {
        break;
      }
    }
    if (p == end || *p == ',' || *p == '/') break;
    // A one-digit token, the common case, without the token loop.
    const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
    if (digit <= 9 && (p + 1 == end || ends_token(p[1]))) {
      values[taken++] = static_cast<std::int32_t>(digit);
      ++p;
      after_comma = false;
      continue;
    }
    const char* token_end = quick_token(p, end, values[taken]);
    if (token_end == nullptr) break;
    p = token_end;
    ++taken;
    after_comma = false;
  }
  pos = static_cast<std::size_t>(p - text.data());
  return taken;
}

// line (from data[begin] to the line feed at line_end, or to the end of the
// file) without its line end.
std::string_view line_at(const char* data, std::size_t begin, std::size_t line_end) {
  std::size_t length = line_end - begin;
  if (length > 0 && data[begin + length - 1] == '\r') --length;
  return std::string_view(data + begin, length);
}

}  // namespace

InputFile::InputFile(int unit, std::string_view name) : unit_(unit) {
  const std::string_view trimmed = trim_blanks(name);
  path_ = full_path(trimmed);
  if (trimmed.empty()) fail(Severe::file_not_found);
  // Before the open, so a failed reservation leaves no file open.
  buffer_.reset(new char[kChunk]);
  capacity_ = kChunk;
  fd_ = ::open(std::string(trimmed).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) fail(errno == ENOENT || errno == ENOTDIR ? Severe::file_not_found : Severe::open_failure);
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    fail(Severe::open_failure);
  }
  regular_ = S_ISREG(info.st_mode);
  file_size_ = regular_ && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

InputFile::~InputFile() { close(); }

void InputFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  at_eof_ = true;
  begin_ = end_ = 0;
  line_ = {};
  pos_ = 0;
  buffer_.reset();
  capacity_ = 0;
  mapped_ = 0;
}

void InputFile::fail(Severe error) const { raise_severe(error, unit_, path_); }

// Writes a byte of every page of the buffer's free space that the file's
// remaining bytes will fill and that has not been written yet, before the
// system copies file bytes there: a copy into a page that is not mapped yet
// waits, in the system, on every change of the process's mappings under way,
// and as a run begins the worker threads being started make many (a read
// into pages written before only copies, without such a wait). Only the
// bytes that the file still holds (by its size when opened) are written, so a
// small file's buffer stays as small as its bytes.
void InputFile::map_free_space() {
  if (!regular_) return;
  const std::uint64_t left = file_size_ > file_offset_ ? file_size_ - file_offset_ : 0;
  const std::size_t end = end_ + static_cast<std::size_t>(std::min<std::uint64_t>(capacity_ - end_, left));
  const std::size_t from = std::max(mapped_, end_);
  if (from >= end) return;
  char* data = buffer_.get();
  for (std::size_t at = from; at < end; at += kPageBytes) data[at] = 0;
  data[end - 1] = 0;
  mapped_ = end;
}

void InputFile::refill(std::size_t min_free) {
  // Keep the unread bytes, moved to the front; grow the buffer when a single
  // line fills it.
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (capacity_ - end_ < min_free) {
    std::unique_ptr<char[]> larger(new char[end_ + min_free]);
    if (end_ > 0) std::memcpy(larger.get(), buffer_.get(), end_);
    buffer_ = std::move(larger);
    capacity_ = end_ + min_free;
    mapped_ = end_;
  }
  map_free_space();
  for (;;) {
    const ssize_t got = fd_ >= 0 ? ::read(fd_, buffer_.get() + end_, capacity_ - end_) : 0;
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
      file_offset_ += static_cast<std::uint64_t>(got);
      return;
    }
    if (got == 0) {
      at_eof_ = true;
      return;
    }
    if (errno != EINTR) fail(Severe::read_failure);
  }
}

bool InputFile::fetch_line() {
  std::size_t searched = begin_;  // bytes before this hold no line feed
  for (;;) {
    const char* data = buffer_.get();
    const void* feed = end_ > searched ? std::memchr(data + searched, '\n', end_ - searched) : nullptr;
    std::size_t line_end;
    if (feed != nullptr) {
      line_end = static_cast<std::size_t>(static_cast<const char*>(feed) - data);
    } else if (!at_eof_) {
      searched = end_ - begin_;
      refill(kChunk);
      continue;
    } else if (begin_ == end_) {
      return false;
    } else {
      line_end = end_;  // a last line without a line feed
    }
    line_ = line_at(data, begin_, line_end);
    begin_ = line_end < end_ ? line_end + 1 : end_;
    pos_ = 0;
    return true;
  }
}

void InputFile::begin_record() {
  if (!fetch_line()) fail(Severe::end_of_file);
  slash_ = false;
  after_comma_ = true;
  repeat_left_ = 0;
}

void InputFile::end_record() {
  slash_ = false;
  repeat_left_ = 0;
  pos_ = line_.size();
}

std::string_view InputFile::buffered_lines(std::size_t min_bytes) {
  while (!at_eof_ && end_ - begin_ < min_bytes) refill(min_bytes > kChunk ? min_bytes : kChunk);
  for (;;) {
    const char* data = buffer_.get() + begin_;
    const std::size_t held = end_ - begin_;
    if (at_eof_) return std::string_view(data, held);  // the last line needs no line feed
    std::size_t complete = held;
    while (complete > 0 && data[complete - 1] != '\n') --complete;
    if (complete > 0) return std::string_view(data, complete);
    refill(kChunk);  // no whole line yet
  }
}

InputFile::ReadAhead InputFile::begin_read_ahead(std::size_t min_bytes) {
  if (!regular_ || fd_ < 0 || at_eof_ || end_ - begin_ >= min_bytes) return {};
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (capacity_ < min_bytes) {
    std::unique_ptr<char[]> larger(new char[min_bytes]);
    if (end_ > 0) std::memcpy(larger.get(), buffer_.get(), end_);
    buffer_ = std::move(larger);
    capacity_ = min_bytes;
    mapped_ = end_;
  }
  map_free_space();
  return ReadAhead{buffer_.get() + end_, capacity_ - end_, file_offset_};
}

std::int64_t InputFile::read_ahead_part(const ReadAhead& ahead, std::size_t first, std::size_t count) const {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(fd_, ahead.space + first + done, count - done,
                                static_cast<off_t>(ahead.offset + first + done));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

void InputFile::end_read_ahead(std::size_t bytes) {
  const std::size_t space = capacity_ - end_;
  if (bytes > space) bytes = space;
  end_ += bytes;
  file_offset_ += bytes;
  if (bytes < space) at_eof_ = true;
  // The reads after these go on from the bytes taken.
  if (::lseek(fd_, static_cast<off_t>(file_offset_), SEEK_SET) < 0) fail(Severe::read_failure);
}

void InputFile::skip_buffered(std::size_t bytes) {
  begin_ += bytes < end_ - begin_ ? bytes : end_ - begin_;
  line_ = {};
  pos_ = 0;
}

std::string_view InputFile::take_line(std::string_view& text) {
  const void* feed = text.empty() ? nullptr : std::memchr(text.data(), '\n', text.size());
  const std::size_t line_end = feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - text.data())
                                               : text.size();
  const std::string_view line = line_at(text.data(), 0, line_end);
  text.remove_prefix(line_end < text.size() ? line_end + 1 : text.size());
  return line;
}

bool InputFile::quick_int_record(std::string_view line, std::int32_t* values, std::size_t count) {
  std::size_t pos = 0;
  bool after_comma = true;
  return scan_quick_ints(line, pos, after_comma, values, count) == count;
}

std::size_t InputFile::quick_ints(std::string_view text, std::size_t& pos, bool& after_comma, std::int32_t* values,
                                  std::size_t count) {
  return scan_quick_ints(text, pos, after_comma, values, count);
}

std::size_t InputFile::read_quick_items(std::int32_t* values, std::size_t count) {
  // Quick tokens only, as next_value and read_int would take them: no slash or
  // repeat pending, a line end read as a blank.
  if (slash_ || repeat_left_ > 0) return 0;
  std::size_t taken = 0;
  while (taken < count) {
    taken += scan_quick_ints(line_, pos_, after_comma_, values + taken, count - taken);
    if (taken == count || pos_ < line_.size()) break;
    if (!fetch_line()) fail(Severe::end_of_file);
  }
  return taken;
}

void InputFile::read_int_items(std::int32_t* values, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    done += read_quick_items(values + done, count - done);
    if (done < count) read_int(values[done++]);  // a token of any other form
  }
}

std::string_view InputFile::read_line() {
  if (!fetch_line()) fail(Severe::end_of_file);
  slash_ = false;
  repeat_left_ = 0;
  pos_ = line_.size();
  return line_;
}

void InputFile::skip_blanks() {
  while (pos_ < line_.size() && is_blank(line_[pos_])) ++pos_;
}

InputFile::Value InputFile::next_value() {
  if (slash_) return {};
  if (repeat_left_ > 0) {
    --repeat_left_;
    return repeat_value_;
  }
  for (;;) {
    skip_blanks();
    if (pos_ == line_.size()) {
      // A line end separates values like a blank; the record goes on.
      if (!fetch_line()) fail(Severe::end_of_file);
      continue;
    }
    const char c = line_[pos_];
    if (c == '/') {
      slash_ = true;
      return {};
    }
    if (c != ',') break;
    ++pos_;
    // The first comma after a value separates; any further one stands for a null value.
    if (after_comma_) return {Kind::null, false, {}};
    after_comma_ = true;
  }
  after_comma_ = false;

  std::size_t digits_end = pos_;
  while (digits_end < line_.size() && is_digit(line_[digits_end])) ++digits_end;
  if (digits_end > pos_ && digits_end < line_.size() && line_[digits_end] == '*') {
    // A repeat count: r*c or r* (r null values).
    std::int64_t count = 0;
    for (std::size_t i = pos_; i < digits_end; ++i) {
      if (count > (std::int64_t{1} << 40)) fail(Severe::syntax);
      count = count * 10 + (line_[i] - '0');
    }
    if (count == 0) fail(Severe::syntax);
    pos_ = digits_end + 1;
    const bool null_value = pos_ == line_.size() || ends_token(line_[pos_]);
    repeat_value_ = null_value ? Value{Kind::null, false, {}} : scan_value();
    repeat_left_ = count - 1;
    return repeat_value_;
  }
  return scan_value();
}

InputFile::Value InputFile::scan_value() {
  const char mark = line_[pos_];
  if (mark != '\'' && mark != '"') {
    std::size_t end = pos_;
    while (end < line_.size() && !ends_token(line_[end])) ++end;
    const std::string_view token = line_.substr(pos_, end - pos_);
    pos_ = end;
    return {Kind::token, false, token};
  }
  // A quoted value: to the closing mark, doubled marks standing for one, over
  // line ends (which are not part of it).
  quoted_.clear();
  ++pos_;
  for (;;) {
    const std::size_t close = line_.find(mark, pos_);
    if (close == std::string_view::npos) {
      quoted_.append(line_.substr(pos_));
      if (!fetch_line()) fail(Severe::end_of_file);
      continue;
    }
    quoted_.append(line_.substr(pos_, close - pos_));
    pos_ = close + 1;
    if (pos_ < line_.size() && line_[pos_] == mark) {
      quoted_.push_back(mark);
      ++pos_;
      continue;
    }
    return {Kind::token, true, quoted_};
  }
}

double InputFile::token_to_double(std::string_view token) const {
  if (const int error = number_error(token); error != 0) fail(static_cast<Severe>(error));
  // from_chars takes no leading '+' and only 'e' as the exponent letter.
  if (token[0] == '+') token.remove_prefix(1);
  char small[128];
  std::string large;
  char* text = small;
  if (token.size() >= sizeof(small)) {
    large.resize(token.size());
    text = large.data();
  }
  for (std::size_t i = 0; i < token.size(); ++i) text[i] = is_exponent_letter(token[i]) ? 'e' : token[i];
  text[token.size()] = '\0';
  double value = 0.0;
  if (!convert_checked_number(text, token.size(), value)) fail(Severe::conversion);
  return value;
}

bool InputFile::read_int(std::int32_t& value) {
  const Value v = next_value();
  if (v.kind != Kind::token) return false;
  if (v.quoted) fail(Severe::syntax);
  std::int32_t exact = 0;
  bool in_range = false;
  if (plain_integer(v.text, exact, in_range)) {
    if (!in_range) fail(Severe::conversion);
    value = exact;
    return true;
  }
  // A number with a point or an exponent: truncated toward zero.
  const double truncated = std::trunc(token_to_double(v.text));
  if (!(truncated >= -2147483648.0 && truncated <= 2147483647.0)) fail(Severe::conversion);
  value = static_cast<std::int32_t>(truncated);
  return true;
}

bool InputFile::read_double(double& value) {
  const Value v = next_value();
  if (v.kind != Kind::token) return false;
  if (v.quoted) fail(Severe::syntax);
  value = token_to_double(v.text);
  return true;
}

bool InputFile::read_text(char* value, std::size_t length) {
  const Value v = next_value();
  if (v.kind != Kind::token) return false;
  const std::size_t kept = v.text.size() < length ? v.text.size() : length;
  std::memcpy(value, v.text.data(), kept);
  std::memset(value + kept, ' ', length - kept);
  return true;
}

bool InputFile::read_text(std::string& value, std::size_t length) {
  std::string text(length, ' ');
  if (!read_text(text.data(), length)) return false;
  value = std::move(text);
  return true;
}

std::int32_t InputFile::fixed_int_field(std::string_view line, std::size_t first_column, std::size_t width) const {
  std::int32_t value = 0;
  if (!fixed_int_value(line, first_column, width, value)) fail(Severe::conversion);
  return value;
}

bool InputFile::fixed_int_value(std::string_view line, std::size_t first_column, std::size_t width,
                                std::int32_t& value) {
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  bool negative = false;
  bool signed_or_digits = false;
  for (std::size_t column = first_column; column < first_column + width; ++column) {
    const char c = fixed_text_field(line, column);
    if (c == ' ') continue;
    if (c == '+' || c == '-') {
      if (signed_or_digits) return false;
      negative = c == '-';
      signed_or_digits = true;
      continue;
    }
    if (!is_digit(c)) return false;
    signed_or_digits = true;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > kLimit) return false;
  }
  if (magnitude == kLimit && !negative) return false;
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

char InputFile::fixed_text_field(std::string_view line, std::size_t column) {
  return column >= 1 && column <= line.size() ? line[column - 1] : ' ';
}

}  // namespace zandik::io

#include "io/input_file.hpp"

#include "io/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace zandik::io {
namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;  // bytes read from the file at a time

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

}  // namespace

InputFile::InputFile(int unit, std::string_view name) : unit_(unit) {
  const std::string_view trimmed = trim_blanks(name);
  path_ = full_path(trimmed);
  if (trimmed.empty()) fail(Severe::file_not_found);
  buffer_.resize(kChunk);  // before the open, so a failed reservation leaves no file open
  fd_ = ::open(std::string(trimmed).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) fail(errno == ENOENT || errno == ENOTDIR ? Severe::file_not_found : Severe::open_failure);
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    fail(Severe::open_failure);
  }
}

InputFile::~InputFile() { close(); }

void InputFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  at_eof_ = true;
  begin_ = end_ = 0;
  line_ = {};
  pos_ = 0;
  std::vector<char>().swap(buffer_);
}

void InputFile::fail(Severe error) const { raise_severe(error, unit_, path_); }

void InputFile::refill() {
  // Keep the unread bytes, moved to the front; grow the buffer when a single
  // line fills it.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (buffer_.size() - end_ < kChunk) buffer_.resize(end_ + kChunk);
  for (;;) {
    const ssize_t got = fd_ >= 0 ? ::read(fd_, buffer_.data() + end_, buffer_.size() - end_) : 0;
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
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
    const char* data = buffer_.data();
    const void* feed = end_ > searched ? std::memchr(data + searched, '\n', end_ - searched) : nullptr;
    std::size_t line_end;
    if (feed != nullptr) {
      line_end = static_cast<std::size_t>(static_cast<const char*>(feed) - data);
    } else if (!at_eof_) {
      searched = end_ - begin_;
      refill();
      continue;
    } else if (begin_ == end_) {
      return false;
    } else {
      line_end = end_;  // a last line without a line feed
    }
    std::size_t length = line_end - begin_;
    if (length > 0 && data[begin_ + length - 1] == '\r') --length;
    line_ = std::string_view(data + begin_, length);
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
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  bool negative = false;
  bool signed_or_digits = false;
  for (std::size_t column = first_column; column < first_column + width; ++column) {
    const char c = fixed_text_field(line, column);
    if (c == ' ') continue;
    if (c == '+' || c == '-') {
      if (signed_or_digits) fail(Severe::conversion);
      negative = c == '-';
      signed_or_digits = true;
      continue;
    }
    if (!is_digit(c)) fail(Severe::conversion);
    signed_or_digits = true;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > kLimit) fail(Severe::conversion);
  }
  if (magnitude == kLimit && !negative) fail(Severe::conversion);
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

char InputFile::fixed_text_field(std::string_view line, std::size_t column) {
  return column >= 1 && column <= line.size() ? line[column - 1] : ' ';
}

}  // namespace zandik::io

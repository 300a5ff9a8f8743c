#include "io/writers.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zandik::io {
namespace {

constexpr int kMaxDigits = 40;

// value (finite, not zero) as 0.d1...dn times ten to the power k: writes the n
// digits to digits and returns k. The exact binary value rounded to nearest,
// ties to even, carrying into the exponent, as printf's %.*e gives it
// (to_chars with a precision is specified to give printf's digits).
int decimal_digits(double value, int n, char* digits) {
  char buffer[kMaxDigits + 16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, n - 1);
  // buffer is "d.ddde+XX" (or "de+XX" for one digit).
  int count = 0;
  const char* p = buffer;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  int exponent = 0;
  std::from_chars(p + (p[1] == '+' ? 2 : 1), result.ptr, exponent);
  return exponent + 1;
}

// Sign and two or three digits of an exponent (|k| <= 999, which every double meets).
void put_exponent_digits(std::string& out, int k, int width) {
  out.push_back(k < 0 ? '-' : '+');
  const int a = std::abs(k);
  if (width >= 3 || a >= 100) out.push_back(static_cast<char>('0' + a / 100));
  out.push_back(static_cast<char>('0' + a / 10 % 10));
  out.push_back(static_cast<char>('0' + a % 10));
}

void put_right_justified(std::string& line, std::string_view text, int width) {
  if (static_cast<int>(text.size()) > width) {
    line.append(static_cast<std::size_t>(width), '*');
    return;
  }
  line.append(static_cast<std::size_t>(width) - text.size(), ' ');
  line += text;
}

// "Infinity", "-Infinity" or "NaN" from the second column of an Ew.d field.
void put_not_finite(std::string& line, double value, int width) {
  const std::string_view text = std::isnan(value) ? "NaN" : (value < 0 ? "-Infinity" : "Infinity");
  if (static_cast<int>(text.size()) + 1 > width) {
    line.append(static_cast<std::size_t>(width), '*');
    return;
  }
  line.push_back(' ');
  line += text;
  line.append(static_cast<std::size_t>(width) - text.size() - 1, ' ');
}

}  // namespace

void put_text(std::string& line, std::string_view text, int width) {
  const auto w = static_cast<std::size_t>(width);
  if (text.size() < w) line.append(w - text.size(), ' ');
  line += text.substr(0, w);
}

void put_int(std::string& line, std::int32_t value, int width) {
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  put_right_justified(line, std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)), width);
}

void put_blanks(std::string& line, int count) { line.append(static_cast<std::size_t>(count), ' '); }

void put_exp(std::string& line, double value, int width, int digits) {
  if (!std::isfinite(value)) {
    put_not_finite(line, value, width);
    return;
  }
  if (digits < 1) digits = 1;
  if (digits > kMaxDigits) digits = kMaxDigits;
  char mantissa[kMaxDigits];
  int k = 0;
  if (value == 0.0) {
    std::memset(mantissa, '0', static_cast<std::size_t>(digits));
  } else {
    k = decimal_digits(value, digits, mantissa);
  }
  const bool negative = value < 0.0;  // false for a negative zero
  std::string body = ".";
  body.append(mantissa, static_cast<std::size_t>(digits));
  if (k >= -99 && k <= 99) {
    body.push_back('E');
    put_exponent_digits(body, k, 2);
  } else {
    put_exponent_digits(body, k, 3);
  }
  const int needed = static_cast<int>(body.size()) + (negative ? 1 : 0);
  if (needed > width) {
    line.append(static_cast<std::size_t>(width), '*');
    return;
  }
  const bool leading_zero = needed < width;
  line.append(static_cast<std::size_t>(width - needed - (leading_zero ? 1 : 0)), ' ');
  if (negative) line.push_back('-');
  if (leading_zero) line.push_back('0');
  line += body;
}

FreeFormLine& FreeFormLine::text(std::string_view item) {
  if (after_number_) line_.push_back(' ');
  line_ += item;
  after_number_ = false;
  return *this;
}

FreeFormLine& FreeFormLine::integer(std::int32_t item) {
  put_int(line_, item, 12);
  after_number_ = true;
  return *this;
}

FreeFormLine& FreeFormLine::real(double item) {
  after_number_ = true;
  constexpr int kDigits = 15;
  if (!std::isfinite(item)) {
    put_right_justified(line_, std::isnan(item) ? "NaN" : (item < 0 ? "-Infinity" : "Infinity"), 24);
    return *this;
  }
  char digits[kDigits];
  std::string number;
  if (item < 0.0) number.push_back('-');
  const int k = item == 0.0 ? 0 : decimal_digits(item, kDigits, digits);
  if (item != 0.0 && k >= 0 && k <= kDigits) {
    if (k == 0) number.push_back('0');
    number.append(digits, static_cast<std::size_t>(k));
    number.push_back('.');
    number.append(digits + k, static_cast<std::size_t>(kDigits - k));
    put_right_justified(line_, number, 19);
    put_blanks(line_, 5);
    return *this;
  }
  if (item == 0.0) std::memset(digits, '0', kDigits);
  number += "0.";
  number.append(digits, kDigits);
  number.push_back('E');
  put_exponent_digits(number, k, 3);
  put_right_justified(line_, number, 24);
  return *this;
}

}  // namespace zandik::io

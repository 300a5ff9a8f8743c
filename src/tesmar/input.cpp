#include "tesmar/input.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <limits>
#include <string_view>
#include <utility>

namespace tesmar {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_sign(char c) { return c == '+' || c == '-'; }
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Number of leading digits of s from position i on.
std::size_t digits_from(std::string_view s, std::size_t i) {
  std::size_t n = 0;
  while (i + n < s.size() && is_digit(s[i + n])) ++n;
  return n;
}

// The longest leading decimal number of a token: an optional sign, digits with
// at most one point (at least one digit), then optionally an exponent: e or E,
// an optional sign and digits. With bare_exponent, a sign and digits directly
// after the mantissa also count as its exponent. Gives the text to convert
// (with the letter E put in for a bare exponent) and the length taken from the
// token; a length of 0 means the token does not begin with a number.
std::pair<std::string, std::size_t> number_prefix(std::string_view s, bool bare_exponent) {
  std::size_t i = 0;
  if (i < s.size() && is_sign(s[i])) ++i;
  const std::size_t whole = digits_from(s, i);
  i += whole;
  std::size_t fraction = 0;
  if (i < s.size() && s[i] == '.') {
    fraction = digits_from(s, i + 1);
    i += 1 + fraction;
  }
  if (whole + fraction == 0) return {std::string(), 0};
  std::string text(s.substr(0, i));

  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && is_sign(s[j])) ++j;
    const std::size_t exponent = digits_from(s, j);
    if (exponent > 0) {
      text.append(s.substr(i, j + exponent - i));
      i = j + exponent;
    }
  } else if (bare_exponent && i + 1 < s.size() && is_sign(s[i]) && is_digit(s[i + 1])) {
    const std::size_t exponent = digits_from(s, i + 1);
    text += 'E';
    text.append(s.substr(i, 1 + exponent));
    i += 1 + exponent;
  }
  return {std::move(text), i};
}

// Takes white-space separated tokens from a stream. A number reads the leading
// part of a token; the rest of that token is handed out as the next token.
class token_reader {
 public:
  explicit token_reader(std::istream& in) : in_(in) {}

  bool next_text(std::string& token) {
    if (!pending_.empty()) {
      token = std::move(pending_);
      pending_.clear();
      return true;
    }
    std::string word;
    if (!(in_ >> word)) return false;
    token = std::move(word);
    return true;
  }

  // Fails, taking the token all the same, when it does not begin with a number
  // or the number lies beyond the range of a double; reading goes no further
  // after a failure in either of the tool's inputs.
  bool next_number(double& value, bool bare_exponent) {
    std::string token;
    if (!next_text(token)) return false;
    auto [text, length] = number_prefix(token, bare_exponent);
    if (length == 0) return false;
    errno = 0;
    const double v = std::strtod(text.c_str(), nullptr);
    if (errno == ERANGE && std::isinf(v)) return false;
    pending_ = token.substr(length);
    value = v;
    return true;
  }

 private:
  std::istream& in_;
  std::string pending_;
};

}  // namespace

std::int32_t parse_count(const char* text) {
  constexpr std::int64_t top = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t bottom = std::numeric_limits<std::int32_t>::min();
  const char* p = text;
  while (is_blank(*p)) ++p;
  bool negative = false;
  if (is_sign(*p)) {
    negative = *p == '-';
    ++p;
  }
  std::int64_t magnitude = 0;
  for (; is_digit(*p); ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > top + 1) magnitude = top + 1;  // held: beyond either end
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > top) return static_cast<std::int32_t>(top);
  if (value < bottom) return static_cast<std::int32_t>(bottom);
  return static_cast<std::int32_t>(value);
}

threshold_table builtin_thresholds() {
  return {{{1e-08, "white"}, {1e-07, "green"}, {1e-06, "cyan"}, {1e-05, "red"}}};
}

void sort(std::span<pvalue> table, int count) {
  const std::size_t n =
      count <= 0 ? 0 : std::min(static_cast<std::size_t>(count), table.size());
  for (std::size_t i = 1; i < n; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (table[j].threshold > table[i].threshold) std::swap(table[j], table[i]);
    }
  }
}

threshold_table read_thresholds(std::istream& in) {
  threshold_table table{};
  token_reader reader(in);
  for (auto& entry : table) {
    double threshold = 0.0;
    if (!reader.next_number(threshold, false)) break;
    entry.threshold = threshold;
    if (!reader.next_text(entry.color)) break;
  }
  sort(table, static_cast<int>(table.size()));
  return table;
}

threshold_table load_thresholds(const std::string& path) {
  std::ifstream in(path);
  if (!in) return builtin_thresholds();
  return read_thresholds(in);
}

void update(marker_table& table, std::int32_t& count, std::string name, double p, std::string chr) {
  auto found = table.find(name);
  if (found == table.end()) {
    table.emplace(std::move(name), marker{p, std::move(chr), count});
    ++count;
  } else if (found->second.pval > p) {
    found->second.pval = p;
  }
}

void read_effects(std::istream& in, std::vector<pairlist>& pairs, marker_table& table,
                  std::int32_t& count) {
  token_reader reader(in);
  for (;;) {
    pairlist record;
    std::string trait;
    if (!reader.next_text(record.chr1) || !reader.next_text(record.marker1) ||
        !reader.next_text(record.chr2) || !reader.next_text(record.marker2) ||
        !reader.next_text(trait) || !reader.next_text(record.effect) ||
        !reader.next_number(record.pval, true)) {
      return;
    }
    pairs.push_back(record);
    update(table, count, record.marker1, record.pval, record.chr1);
    update(table, count, record.marker2, record.pval, record.chr2);
  }
}

}  // namespace tesmar

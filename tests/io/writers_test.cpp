/*
 * Pins down, character by character, the text that the output functions append to a line. The put_
 * functions write one field of a given width: real numbers with an exponent, integers, text or
 * blanks. FreeFormLine chains items whose widths follow from their type. Fixed tables cover the
 * special forms, and a randomized test compares digits and exponents with those of snprintf.
 */
#include "io/writers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using zandik::io::FreeFormLine;

// Starts from an empty line, so the result is the field alone; the defaults give the width and
// digits used by most rows of the table.
std::string e_field(double value, int width = 10, int digits = 3) {
  std::string line;
  zandik::io::put_exp(line, value, width, digits);
  return line;
}

struct ExpCase {
  double value;
  int width;
  int digits;
  std::string expected;
};

TEST(ExponentFieldTest, Renderings) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Space decides the form. A three-digit exponent drops the E (" 0.999-100"), the zero before the
  // point goes when there is no room for it, and a field still too narrow is filled with
  // asterisks. Rounding comes before the exponent is chosen: 9.999E-100 rounds up to 0.100E-98 and
  // so keeps its E. Negative zero prints without a sign.
  const std::vector<ExpCase> cases = {
      {0.999, 10, 3, " 0.999E+00"},
      {0.000434512, 10, 3, " 0.435E-03"},
      {1.0, 10, 3, " 0.100E+01"},
      {0.9995, 10, 3, " 0.100E+01"},  // just above the halfway point in binary
      {0.9996, 10, 3, " 0.100E+01"},  // carries into the exponent
      {0.0, 10, 3, " 0.000E+00"},
      {-0.0, 10, 3, " 0.000E+00"},
      {-2.5E-7, 10, 3, "-0.250E-06"},
      {1.0E-99, 10, 3, " 0.100E-98"},
      {9.999E-100, 10, 3, " 0.100E-98"},
      {9.99E-101, 10, 3, " 0.999-100"},
      {1.0E-300, 10, 3, " 0.100-299"},
      {1.5E-120, 10, 3, " 0.150-119"},
      {120.0, 10, 3, " 0.120E+03"},
      {1.0E300, 10, 3, " 0.100+301"},
      {-1.0E-120, 10, 3, "-0.100-119"},
      {kInf, 10, 3, " Infinity "},
      {-kInf, 10, 3, " -Infinity"},
      {std::nan(""), 10, 3, " NaN      "},
      {0.5625, 10, 3, " 0.562E+00"},  // exact tie: to the even digit 2
      {0.4375, 10, 3, " 0.438E+00"},  // exact tie: to the even digit 8
      {-1.0, 9, 3, "-.100E+01"},      // no room for the leading zero
      {-1.0, 8, 3, "********"},
      {1.0, 8, 3, ".100E+01"},
      {-kInf, 9, 3, "*********"},
      {0.25, 12, 5, " 0.25000E+00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(e_field(c.value, c.width, c.digits), c.expected) << c.value << " in E" << c.width << "." << c.digits;
  }
}

// The field's digits and exponent against printf's %.*e, which rounds the
// exact binary value to nearest with ties to even: random doubles of every
// magnitude, p-values, exact binary fractions whose digits end in a 5 just
// past the field (ties), values that carry into the exponent, and the extreme
// exponents.
TEST(ExponentFieldTest, DigitsAreThoseOfPrintf) {
  const auto printf_field = [](double value, int digits) {
    char buffer[64];
    // One digit less than asked, because printf puts a digit before the point: 0.5625 with 3
    // digits gives 5.62e-01.
    std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, std::fabs(value));
    std::string mantissa;
    const char* p = buffer;
    for (; *p != 'e'; ++p) {
      if (*p != '.') mantissa.push_back(*p);
    }
    // Moving the point in front of the first digit raises the exponent by one, so e-01 becomes 0
    // and the field 0.562E+00.
    const int k = std::atoi(p + 1) + 1;
    char exponent[8];
    std::snprintf(exponent, sizeof exponent, k >= -99 && k <= 99 ? "E%c%02d" : "%c%03d", k < 0 ? '-' : '+', std::abs(k));
    return std::string(value < 0 ? "-" : "") + "0." + mantissa + exponent;
  };
  // A fixed seed, so that a failure comes back on the next run.
  std::mt19937_64 rng(3);
  std::vector<double> values;
  for (int k = 0; k < 20000; ++k) {
    double v = 0.0;
    const std::uint64_t bits = rng();
    std::memcpy(&v, &bits, sizeof v);
    // Infinities and NaN have no digits to compare, and zero would get exponent 1 from
    // printf_field where the field has 0.
    if (std::isfinite(v) && v != 0.0) values.push_back(v);
    values.push_back(std::ldexp(static_cast<double>(rng() % 100000 + 1), -static_cast<int>(rng() % 40)));  // ties
    values.push_back(std::uniform_real_distribution<double>(0.0, 1.0)(rng) * std::pow(10.0, -static_cast<double>(rng() % 300)));
  }
  // 0.3125 is a tie at three digits, and 0.99951171875 carries to 0.100E+01 there.
  for (const double v : {0.3125, 0.0625, 9.995, 9.9995, 0.99951171875, 1e-300, 5e-324, 1.7976931348623157e308, -2.5}) {
    values.push_back(v);
  }
  for (const double v : values) {
    for (const int digits : {1, 3, 7, 15, 17}) {
      const std::string expected = printf_field(v, digits);
      // The width is exactly that of the expected text, so one character too many would turn the
      // field into asterisks.
      const std::string line = e_field(v, static_cast<int>(expected.size()), digits);
      ASSERT_EQ(line, expected) << v << " with " << digits << " digits";
    }
  }
}

TEST(IntegerAndTextFieldTest, Renderings) {
  const auto i_field = [](std::int32_t v, int w) {
    std::string line;
    zandik::io::put_int(line, v, w);
    return line;
  };
  EXPECT_EQ(i_field(10000, 4), "****");
  EXPECT_EQ(i_field(9999, 4), "9999");
  EXPECT_EQ(i_field(0, 4), "   0");
  EXPECT_EQ(i_field(-999, 4), "-999");
  EXPECT_EQ(i_field(-1000, 4), "****");
  // The magnitude of this value does not fit a 32-bit integer, so plain negation would overflow.
  EXPECT_EQ(i_field(std::numeric_limits<std::int32_t>::min(), 12), " -2147483648");

  const auto a_field = [](std::string_view text, int w) {
    std::string line;
    zandik::io::put_text(line, text, w);
    return line;
  };
  // Text too long loses its right end; text too short is padded on the left, unlike texts read
  // from a file, which are padded on the right.
  EXPECT_EQ(a_field("abcdefghijklmnopqrstuvwxy", 15), "abcdefghijklmno");
  EXPECT_EQ(a_field("rs1", 6), "   rs1");
  EXPECT_EQ(a_field("5", 2), " 5");
  EXPECT_EQ(a_field("ab", 2), "ab");

  // Starts with a character to show that the fields append and leave the line's text alone.
  std::string line = "x";
  zandik::io::put_blanks(line, 3);
  EXPECT_EQ(line, "x   ");
}

TEST(FreeFormLineTest, Items) {
  // The line opens with one blank. A real takes 24 columns with 15 significant digits: in fixed
  // form with five blanks where the exponent would stand, or with a three-digit exponent when it
  // is zero, below 0.1 or too large for 15 digits. An integer takes 12 columns.
  EXPECT_EQ(FreeFormLine().text("CPU TIME:").real(12.34).text("seconds").str(),
            " CPU TIME:   12.3400000000000      seconds");
  EXPECT_EQ(FreeFormLine().real(0.015625).str(), "   0.156250000000000E-001");
  EXPECT_EQ(FreeFormLine().real(0.0).str(), "   0.000000000000000E+000");
  EXPECT_EQ(FreeFormLine().real(-0.0).str(), "   0.000000000000000E+000");
  EXPECT_EQ(FreeFormLine().real(0.5).str(), "   0.500000000000000     ");                 // k = 0
  EXPECT_EQ(FreeFormLine().real(123456789012345.0).str(), "    123456789012345.     ");  // k = 15
  EXPECT_EQ(FreeFormLine().real(1234567890123456.0).str(), "   0.123456789012346E+016");
  EXPECT_EQ(FreeFormLine().real(-12.34).str(), "   -12.3400000000000     ");
  EXPECT_EQ(FreeFormLine().real(-1.0e-300).str(), "  -0.100000000000000E-299");
  // The form is chosen after rounding: at 15 digits this value becomes 1, which leaves 14 decimals
  // in place of 15.
  EXPECT_EQ(FreeFormLine().real(0.9999999999999999).str(), "    1.00000000000000     ");  // rounds up to k = 1
  // A text after a number gets a blank in front, but two texts in a row are joined without one.
  EXPECT_EQ(FreeFormLine().integer(5).text("ab").text("cd").integer(-7).str(),
            "            5 abcd          -7");
  EXPECT_EQ(FreeFormLine().text("There are too many columns before SNP data.").str(),
            " There are too many columns before SNP data.");
}

}  // namespace

#include "io/writers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using zandik::io::FreeFormLine;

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
  EXPECT_EQ(i_field(std::numeric_limits<std::int32_t>::min(), 12), " -2147483648");

  const auto a_field = [](std::string_view text, int w) {
    std::string line;
    zandik::io::put_text(line, text, w);
    return line;
  };
  EXPECT_EQ(a_field("abcdefghijklmnopqrstuvwxy", 15), "abcdefghijklmno");
  EXPECT_EQ(a_field("rs1", 6), "   rs1");
  EXPECT_EQ(a_field("5", 2), " 5");
  EXPECT_EQ(a_field("ab", 2), "ab");

  std::string line = "x";
  zandik::io::put_blanks(line, 3);
  EXPECT_EQ(line, "x   ");
}

TEST(FreeFormLineTest, Items) {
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
  EXPECT_EQ(FreeFormLine().real(0.9999999999999999).str(), "    1.00000000000000     ");  // rounds up to k = 1
  EXPECT_EQ(FreeFormLine().integer(5).text("ab").text("cd").integer(-7).str(),
            "            5 abcd          -7");
  EXPECT_EQ(FreeFormLine().text("There are too many columns before SNP data.").str(),
            " There are too many columns before SNP data.");
}

}  // namespace

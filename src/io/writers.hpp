#pragma once
// Rendering of report and console lines.
//
// Fixed-column fields are appended to a line under construction; one write of a
// layout is one line, which ReportFile::write_line or write_console_line ends
// with CR LF. A repeated group r(...) is r calls of its fields.
//  - Aw (put_text): a shorter text right-justified, a longer one cut to its first
//    w characters.
//  - Iw (put_int): right-justified digits, a minus sign directly before a negative
//    value; w asterisks when the value does not fit.
//  - Ew.d (put_exp): 0.d1...dd times ten to the power k, the digits rounded to
//    nearest from the exact value of the double (ties to even); the exponent as
//    "E", sign and two digits, or for k beyond +-99 as sign and three digits; a "0"
//    before the point when the field has room for it; w asterisks when the value
//    does not fit; "Infinity", "-Infinity" or "NaN" starting in the field's second
//    column. A negative zero is written like zero.
//  - nX (put_blanks): n blanks.
//
// Free-form line (FreeFormLine): begins with one blank; a text is written over
// its full length, preceded by one blank when it follows a number; an integer as
// I12; a double in 24 columns: rounded to 15 significant digits, fixed form for a
// decimal exponent k of 0 to 15 (right-justified in 19 columns with 15 - k digits
// after the point, then 5 blanks), otherwise (zero included) "0.", the 15 digits,
// "E", the sign and three digits, right-justified in 24 columns.
#include <cstdint>
#include <string>
#include <string_view>

namespace zandik::io {

void put_text(std::string& line, std::string_view text, int width);
void put_int(std::string& line, std::int32_t value, int width);
void put_exp(std::string& line, double value, int width, int digits);
void put_blanks(std::string& line, int count);

class FreeFormLine {
 public:
  FreeFormLine& text(std::string_view item);
  FreeFormLine& integer(std::int32_t item);
  FreeFormLine& real(double item);
  // The line without its line end.
  const std::string& str() const { return line_; }

 private:
  std::string line_ = " ";
  bool after_number_ = false;
};

}  // namespace zandik::io

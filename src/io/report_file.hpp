#pragma once
// Report files and the console.
//
// A report is created, or rewritten from its start, when it is made (an
// existing file is emptied, on a thread of its own when the run has more
// threads than one, done before the first write to it); its lines are buffered and every line ends with CR LF. It stays open until close() or
// until it is destroyed: the destructor flushes what is buffered, so a run that
// ends through a RunError still leaves every line written before the error in
// the file.
#include <span>
#include <string>
#include <string_view>

#include "io/threads.hpp"

namespace zandik::io {

class ReportFile {
 public:
  // Opens name (leading and trailing blanks are not part of it) relative to the
  // working directory with file number unit. A failure to create it is error 30
  // (a failure to empty an existing file too, raised at the first write).
  ReportFile(int unit, std::string_view name);
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  int unit() const { return unit_; }
  const std::string& path() const { return path_; }

  // Takes room for bytes of lines (up to the size at which the lines are
  // written out) at once and has its pages mapped: a report whose size is
  // known ahead is then written without copies of a growing buffer and
  // without page faults. A run may call it on another thread before the first
  // write, as it may make the report there.
  void reserve(std::size_t bytes);
  // Writes line and CR LF.
  void write_line(std::string_view line);
  // Flushes and closes the file; a failed write is error 38.
  void close();

 private:
  void flush();
  void wait_until_empty();

  int unit_;
  std::string path_;
  int fd_ = -1;
  Thread emptying_;          // empties an existing file; joined before the first write
  int emptying_error_ = 0;   // its error number, 0 when it succeeded
  std::string buffer_;
};

// The header block of a "_sig.out" report: the table size as I4, a blank and
// the title; a rule of rule_width "="; the legend lines; a rule of "-"; the
// column heading; a rule of "-".
void write_result_header(ReportFile& report, int table_size, std::string_view title,
                         std::span<const char* const> legend, std::string_view heading, int rule_width);

// Writes line and CR LF to standard output. A failed write is not raised here:
// run_program checks standard output at the end of the run (error 38).
void write_console_line(std::string_view line);

}  // namespace zandik::io

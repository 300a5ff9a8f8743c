#pragma once
// The one error mechanism of the scan programs.
//
// Every failure that ends a run is a RunError carrying the exit status and the
// line to print. run_program() catches it in one place, after the guarded scope
// has closed every open file and flushed every report, prints the line and
// returns the status. Three kinds of line exist:
//  - run-time errors (a missing file, a read past the end of a file, a token that
//    cannot be read, no memory): "severe (N): message" on standard error, exit
//    status N, the lowest 8 bits of hexadecimal C0000000 + N;
//  - our own refusals of settings the program cannot run with: "error: ..." on
//    standard error, exit status 1;
//  - a console message that stops the run (a free-form line on standard output),
//    with the status its caller gives.
// On standard error the line is preceded by the program's name ("zandik1: ").
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zandik::io {

// Numbers of the run-time errors; each has its fixed message (see severe_message).
enum class Severe : int {
  end_of_file = 24,     // a read needs a line after the last line of the file
  file_not_found = 29,  // a file opened as an existing file does not exist
  open_failure = 30,    // a file exists but cannot be opened (no permission, a directory)
  write_failure = 38,   // a report, or the console, cannot be written
  read_failure = 39,    // the operating system fails a read of an open file
  out_of_memory = 41,   // memory for a table or work array cannot be obtained
  syntax = 59,          // a numeric token holds a character that cannot belong to a number
  conversion = 64,      // any other numeric token that gives no number
};

enum class ErrorChannel { standard_error, console };

class RunError : public std::runtime_error {
 public:
  RunError(int status, std::string line, ErrorChannel channel)
      : std::runtime_error(line), status_(status), channel_(channel) {}
  int status() const { return status_; }
  ErrorChannel channel() const { return channel_; }
  // The line without the program prefix and without a line end.
  const char* line() const { return what(); }

 private:
  int status_;
  ErrorChannel channel_;
};

// Exit status of a refusal.
inline constexpr int kRefusalStatus = 1;

// The run-time error line without the program prefix, e.g.
// "severe (29): file not found, unit 3, file /tmp/run/parameter.dat".
std::string severe_message(Severe error, int unit, std::string_view path);

// Ends the run with a run-time error naming file number unit and its full path.
[[noreturn]] void raise_severe(Severe error, int unit, std::string_view path);
// Ends the run with error 41, "insufficient virtual memory".
[[noreturn]] void raise_out_of_memory();
// Ends the run with a refusal: "error: " + message on standard error, status 1.
[[noreturn]] void refuse(std::string message);
// Ends the run after writing the free-form console line text (its leading blank
// included), with the given status.
[[noreturn]] void stop_with_console_line(std::string line, int status);

// A line on standard error that does not end the run, for data that the run
// goes on without: "PROGRAM: warning: MESSAGE".
void write_warning(std::string_view program_name, std::string_view message);

// Runs main_routine inside the one guarded scope of the program, turning every
// failure into its line and exit status; std::bad_alloc anywhere becomes error 41.
// Standard output is flushed and checked last: when a console write or that
// flush failed, a run without an error line of its own ends with error 38 naming
// the console (unit kUnitConsole, the path of standard output).
// Returns the exit status for main() to return.
int run_program(std::string_view program_name, const std::function<int()>& main_routine);

}  // namespace zandik::io

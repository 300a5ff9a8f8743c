#include "io/run_error.hpp"

#include <cstdio>
#include <new>
#include <utility>

#include "io/files.hpp"

namespace zandik::io {
namespace {

// Message of each run-time error; "%d" and "%s" stand for the file number and path.
const char* severe_text(Severe error) {
  switch (error) {
    case Severe::end_of_file: return "end-of-file during read";
    case Severe::file_not_found: return "file not found";
    case Severe::open_failure: return "open failure";
    case Severe::write_failure: return "error during write";
    case Severe::read_failure: return "error during read";
    case Severe::out_of_memory: return "insufficient virtual memory";
    case Severe::syntax: return "list-directed I/O syntax error";
    case Severe::conversion: return "input conversion error";
  }
  return "unknown error";
}

void write_all(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace

std::string severe_message(Severe error, int unit, std::string_view path) {
  const int number = static_cast<int>(error);
  std::string line = "severe (" + std::to_string(number) + "): " + severe_text(error);
  if (error != Severe::out_of_memory) {
    line += ", unit " + std::to_string(unit) + ", file ";
    line += path;
  }
  return line;
}

void raise_severe(Severe error, int unit, std::string_view path) {
  // The exit status keeps the lowest 8 bits of C0000000 + number: the number itself.
  throw RunError(static_cast<int>(error), severe_message(error, unit, path), ErrorChannel::standard_error);
}

void raise_out_of_memory() { throw std::bad_alloc(); }

void refuse(std::string message) {
  throw RunError(kRefusalStatus, "error: " + std::move(message), ErrorChannel::standard_error);
}

void stop_with_console_line(std::string line, int status) {
  throw RunError(status, std::move(line), ErrorChannel::console);
}

void write_warning(std::string_view program_name, std::string_view message) {
  std::fprintf(stderr, "%.*s: warning: %.*s\n", static_cast<int>(program_name.size()), program_name.data(),
               static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
}

int run_program(std::string_view program_name, const std::function<int()>& main_routine) {
  // The out-of-memory line is a constant: after a failed reservation, building a
  // message must not need memory of its own.
  static constexpr const char* kOutOfMemoryLine = "severe (41): insufficient virtual memory";
  int status = 0;
  std::string error_line;  // printed on standard error after the guarded scope
  const char* fixed_line = nullptr;
  try {
    status = main_routine();
  } catch (const RunError& e) {
    status = e.status();
    if (e.channel() == ErrorChannel::console) {
      write_all(stdout, e.line());
      write_all(stdout, "\r\n");
    } else {
      error_line = e.line();
    }
  } catch (const std::bad_alloc&) {
    status = static_cast<int>(Severe::out_of_memory);
    fixed_line = kOutOfMemoryLine;
  } catch (const std::length_error&) {
    // A table size beyond what the library can hold is a failed reservation too.
    status = static_cast<int>(Severe::out_of_memory);
    fixed_line = kOutOfMemoryLine;
  } catch (const std::exception& e) {
    status = kRefusalStatus;
    error_line = std::string("error: internal failure: ") + e.what();
  } catch (...) {
    status = kRefusalStatus;
    error_line = "error: internal failure";
  }
  // Console lines come first, so the error line is the last thing the run prints.
  // A console that could not take its lines (a failed write or flush) ends the
  // run like a report that cannot be written, error 38, unless the run already
  // ended with an error line of its own; a console stop whose line is lost is
  // reported as the write failure.
  const bool console_failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (console_failed && fixed_line == nullptr && error_line.empty()) {
    status = static_cast<int>(Severe::write_failure);
    error_line = severe_message(Severe::write_failure, kUnitConsole, console_path());
  }
  if (fixed_line == nullptr && !error_line.empty()) fixed_line = error_line.c_str();
  if (fixed_line != nullptr) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program_name.size()), program_name.data(), fixed_line);
    std::fflush(stderr);
  }
  return status;
}

}  // namespace zandik::io

#include "io/report_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>

#include "io/files.hpp"
#include "io/pages.hpp"
#include "io/run_error.hpp"
#include "io/threads.hpp"
#include "io/writers.hpp"

namespace zandik::io {
namespace {

constexpr std::size_t kFlushSize = std::size_t{1} << 20;
constexpr std::size_t kFirstBufferSize = std::size_t{64} << 10;

// Empties the file of fd; 0 or the error number.
int empty_file(int fd) {
  while (::ftruncate(fd, 0) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

ReportFile::ReportFile(int unit, std::string_view name) : unit_(unit) {
  const std::string_view trimmed = trim_blanks(name);
  path_ = full_path(trimmed);
  // Opened as it is and emptied apart, rather than with O_TRUNC: emptying a
  // file that an earlier run has just written waits until the system has
  // written that file's old pages out (a write to the disk), and the run need
  // not wait for it before its first write to the file. Only a regular file
  // holding bytes is emptied, as O_TRUNC would do; nothing is written to the
  // file before it is empty.
  fd_ = ::open(std::string(trimmed).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) raise_severe(Severe::open_failure, unit_, path_);
  buffer_.reserve(kFirstBufferSize);
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || (S_ISREG(info.st_mode) && info.st_size > 0)) {
    // On a thread of its own when the run has more threads than one and the
    // system gives one; else here.
    bool apart = false;
    if (requested_threads() > 1) {
      try {
        apart = emptying_.start([this] { emptying_error_ = empty_file(fd_); });
      } catch (const std::bad_alloc&) {
        apart = false;
      }
    }
    if (!apart) emptying_error_ = empty_file(fd_);
  }
}

ReportFile::~ReportFile() {
  if (fd_ < 0) return;
  try {
    flush();
  } catch (...) {
    // Already on the way out of the run: the failure that ended it is reported.
  }
  ::close(fd_);
}

void ReportFile::wait_until_empty() {
  if (emptying_.joinable()) emptying_.join();
  if (emptying_error_ != 0) {
    emptying_error_ = 0;
    buffer_.clear();
    raise_severe(Severe::open_failure, unit_, path_);
  }
}

void ReportFile::reserve(std::size_t bytes) {
  buffer_.reserve(std::min(bytes, kFlushSize));
  populate_for_writing(buffer_.data(), buffer_.capacity());
}

void ReportFile::write_line(std::string_view line) {
  buffer_ += line;
  buffer_ += "\r\n";
  if (buffer_.size() >= kFlushSize) flush();
}

void ReportFile::flush() {
  wait_until_empty();
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t wrote = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      buffer_.clear();
      raise_severe(Severe::write_failure, unit_, path_);
    }
    done += static_cast<std::size_t>(wrote);
  }
  buffer_.clear();
}

void ReportFile::close() {
  if (fd_ < 0) return;
  flush();
  const int result = ::close(fd_);
  fd_ = -1;
  if (result != 0 && errno != EINTR) raise_severe(Severe::write_failure, unit_, path_);
}

void write_console_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fwrite("\r\n", 1, 2, stdout);
}

void write_result_header(ReportFile& report, int table_size, std::string_view title,
                         std::span<const char* const> legend, std::string_view heading, int rule_width) {
  std::string line;
  put_int(line, table_size, 4);
  put_blanks(line, 1);
  put_text(line, title, static_cast<int>(title.size()));
  report.write_line(line);
  const auto rule = static_cast<std::size_t>(rule_width);
  report.write_line(std::string(rule, '='));
  for (const char* text : legend) report.write_line(text);
  report.write_line(std::string(rule, '-'));
  report.write_line(heading);
  report.write_line(std::string(rule, '-'));
}

}  // namespace zandik::io

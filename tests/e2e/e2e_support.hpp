#pragma once
// Helpers for tests that run the programs or read and write whole files: a
// fresh temporary directory, whole-file reads and writes, fixture copies, and a
// run of a program in a directory capturing its output and exit status.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zandik_e2e {

// Whether the programs run under a sanitizer that reserves shadow memory far
// beyond any address-space or data limit a test may set (address or thread).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kShadowMemory = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kShadowMemory = true;
#else
inline constexpr bool kShadowMemory = false;
#endif
#else
inline constexpr bool kShadowMemory = false;
#endif

namespace fs = std::filesystem;

// The four reports of zandik1 and zandik3, in the order they are written.
inline constexpr const char* kScanReports[] = {"single_locus_fig.out", "single_locus_sig.out", "pairwise_sig.out",
                                               "pairwise_net.out"};

// A directory of its own under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "zandik-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = fs::canonical(pattern);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path file(std::string_view name) const { return path_ / std::string(name); }

 private:
  fs::path path_;
};

inline void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// A file of the fixture directory ZANDIK_FIXTURE_DIR/fixture.
inline fs::path fixture_file(std::string_view fixture, std::string_view name) {
  return fs::path(ZANDIK_FIXTURE_DIR) / std::string(fixture) / std::string(name);
}

// One free-form "CPU TIME:" line: the text, a 24-column double (fixed form
// from 0.1 on, 15 digits in 19 columns and 5 blanks; exponent form below 0.1),
// a blank and the unit word, CR LF. A run of many threads may well take more
// than 0.1 s of processor time.
inline bool is_cpu_time_line(const std::string& line) {
  static const std::regex form(
      R"( CPU TIME:( {3}\d\.\d{14} {5}| {2}0\.\d{15} {5}| {2}0\.\d{15}E[+-]\d{3}) seconds\r\n)");
  return std::regex_match(line, form);
}

// Copies every file of the fixture directory ZANDIK_FIXTURE_DIR/name into dir.
inline void copy_fixture(std::string_view name, const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(fs::path(ZANDIK_FIXTURE_DIR) / std::string(name))) {
    fs::copy_file(entry.path(), dir / entry.path().filename(), fs::copy_options::overwrite_existing);
  }
}

// The lines of a report, each ended by CR LF (the last one may lack it), without
// their line ends.
inline std::vector<std::string> report_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The blank-separated fields of a line.
inline std::vector<std::string> tokens(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string t; in >> t;) out.push_back(t);
  return out;
}

struct RunResult {
  int status = -1;  // the exit status, or 128 + the signal that ended the program
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs program with args in the working directory dir (fork and exec, no shell)
// and waits for it. With stdout_file, standard output goes to that file (for
// instance /dev/full) instead of being captured.
inline RunResult run_in(const fs::path& dir, const std::string& program, const std::vector<std::string>& args = {},
                        const char* stdout_file = nullptr) {
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string dir_text = dir.string();

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[0]);
    ::close(err_pipe[1]);
    const int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, STDIN_FILENO);
    if (stdout_file != nullptr) {
      const int out = ::open(stdout_file, O_WRONLY);
      if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(125);
    }
    if (::chdir(dir_text.c_str()) != 0) ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  RunResult result;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    result.status = 128 + WTERMSIG(wait_status);
  }
  return result;
}

// The path of a built program, e.g. program_path("zandik1").
inline std::string program_path(std::string_view name) {
  return std::string(ZANDIK_BIN_DIR) + "/src/" + std::string(name) + "/" + std::string(name);
}

// The genotype data file of the tests of rows that go on over two lines: nsnp
// SNPs, every one heterozygous but the last, whose code for record i is
// last_code[i]. variant 0: allele pairs with one leading field of 9 columns
// (header "id" and the SNP names s1 .. s<nsnp>), the last SNP on a line of its
// own; 1: allele pairs without leading fields, the last SNP on a line of its
// own when split_without_leading_fields, else on the record's one line; 2:
// genotype codes, one line per record.
inline std::string two_line_snp_file(int variant, int nsnp, const std::vector<int>& last_code,
                                     bool split_without_leading_fields) {
  const char* const pair_text[3] = {"1/1 ", "1/2 ", "2/2 "};
  std::string names;
  for (int s = 1; s <= nsnp; ++s) names += " s" + std::to_string(s);
  std::string data = (variant == 0 ? "id" : "") + names.substr(variant == 0 ? 0 : 1) + "\n";
  for (std::size_t i = 0; i < last_code.size(); ++i) {
    if (variant == 2) {
      for (int s = 1; s < nsnp; ++s) data += "1 ";
      data += std::to_string(last_code[i]) + "\n";
      continue;
    }
    if (variant == 0) data += "        " + std::to_string(i + 1);  // the leading field, 9 columns
    for (int s = 1; s < nsnp; ++s) data += "1/2 ";
    if (variant == 0 || split_without_leading_fields) data += "\n";
    data += pair_text[last_code[i]];
    data += "\n";
  }
  return data;
}

}  // namespace zandik_e2e

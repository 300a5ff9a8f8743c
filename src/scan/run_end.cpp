#include "scan/run_end.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "io/writers.hpp"
#include "scan/worker_pool.hpp"

namespace zandik::scan {

double cpu_seconds() {
  struct rusage usage {};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0.0;
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string cpu_time_line(double seconds) {
  io::FreeFormLine line;
  line.text("CPU TIME:");
  if (seconds <= 3600.0) {
    line.real(seconds).text("seconds");
  } else if (seconds <= 86400.0) {
    line.real(seconds / 3600.0).text("hours");
  } else {
    line.real(seconds / 86400.0).text("days");
  }
  return line.str();
}

void end_of_run(double cpu_start, int dopair, ScanReports& reports) {
  const std::string line = cpu_time_line(cpu_seconds() - cpu_start);
  io::write_console_line(line);
  if (dopair == 1) {
    if (reports.pairwise_sig) reports.pairwise_sig->write_line(line);
    if (reports.single_locus_sig) reports.single_locus_sig->write_line(line);
  }
  // The reports are flushed and closed at once, each on a thread of its own
  // where the run has threads for them (the writes of a report's buffered lines
  // and the system's work at its close then overlap those of the others); the first failure in this order ends
  // the run, as closing them in turn would: the reports after it would be
  // flushed and closed by their destructors, and these have been.
  std::vector<io::ReportFile*> made;
  for (auto* report : {&reports.single_locus_fig, &reports.single_locus_sig, &reports.pairwise_sig,
                       &reports.pairwise_net}) {
    if (*report) made.push_back(&**report);
  }
  std::vector<std::exception_ptr> failure(made.size());
  WorkerPool pool(std::min(static_cast<int>(made.size()), scan_threads()));
  pool.run([&](int w) {
    for (auto k = static_cast<std::size_t>(w); k < made.size(); k += static_cast<std::size_t>(pool.size())) {
      try {
        made[k]->close();
      } catch (...) {
        failure[k] = std::current_exception();
      }
    }
  });
  for (const std::exception_ptr& error : failure) {
    if (error) std::rethrow_exception(error);
  }
}

}  // namespace zandik::scan

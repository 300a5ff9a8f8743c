#pragma once
// The end of a scan run: the processor time, the "CPU TIME:" line and the
// closing of the reports.
#include <optional>
#include <string>

#include "io/report_file.hpp"

namespace zandik::scan {

// User plus system processor time of the process, in seconds.
double cpu_seconds();

// The free-form "CPU TIME:" line for T processor seconds: T with "seconds" up to
// 3600, T / 3600 with "hours" up to 86400, otherwise T / 86400 with "days".
std::string cpu_time_line(double seconds);

// The four reports of a scan, each made by the stage that writes it and kept
// open to the end of the run; a report not made stays empty.
struct ScanReports {
  std::optional<io::ReportFile> single_locus_fig;
  std::optional<io::ReportFile> single_locus_sig;
  std::optional<io::ReportFile> pairwise_sig;
  std::optional<io::ReportFile> pairwise_net;
};

// Writes the "CPU TIME:" line for the time since cpu_start to the console and,
// when dopair is 1, as the last line of "pairwise_sig.out" and then of
// "single_locus_sig.out" (each only if made); then closes every report.
void end_of_run(double cpu_start, int dopair, ScanReports& reports);

}  // namespace zandik::scan

#include "zandik1/run.hpp"

#include "zandik1/files.hpp"
#include "zandik1/input_file.hpp"
#include "zandik1/run_end.hpp"
#include "zandik1/settings.hpp"

namespace zandik1 {
namespace {

struct SettingsPhase {
  ScanSettings settings;
  double cpu_start = 0.0;
};

// Steps 1 to 3: open "parameter.dat", read the processor-time start value right
// after it is open, read every record and close it; then the caps, and the
// refusals of settings the run cannot work with, before any other file is read
// and any report is made.
SettingsPhase read_and_cap_settings() {
  SettingsPhase phase;
  InputFile parameter_file(kUnitParameterFile, kParameterFileName);
  phase.cpu_start = cpu_seconds();
  phase.settings = read_settings(parameter_file, read_record4_zandik1);
  parameter_file.close();
  apply_caps(phase.settings);
  refuse_unsupported_settings(phase.settings);
  return phase;
}

}  // namespace

int LS_SNP_ZANDIK1() {
  // Every file of the run is owned inside this scope, so a RunError from any step
  // closes them all and flushes the reports on its way to run_program().
  const SettingsPhase phase = read_and_cap_settings();
  const ScanSettings& settings = phase.settings;
  ScanReports reports;

  // The steps below are not built yet; each plugs in at its place, in this order:
  //  4. phenotype file: column names, traitname, sex, ytrait, phenodata (unit 4,
  //     open to the end of the run);
  //  5. allele-pair format (genofmt 2): the snpcol check, which may stop the run
  //     with its console message before any report is made;
  //  6. fixed-effect adjustment: yadj and nfixdf;
  //  7. genotype data files (unit 1, each in turn): snp and snpname;
  //  8. kept-results tables and the single-locus scan, then the sort of toplist1;
  //  9. single-locus detail pass and reports: reports.single_locus_fig and
  //     reports.single_locus_sig;
  // 10. dopair 1: pairwise scan, sort of toplist2, effects, reports.pairwise_sig
  //     and reports.pairwise_net.

  // 11 and 12: the "CPU TIME:" line, and the reports closed.
  end_of_run(phase.cpu_start, settings.dopair, reports);
  return 0;
}

}  // namespace zandik1

#include "zandik1/run.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include "zandik1/adjustment.hpp"
#include "io/files.hpp"
#include "scan/genotype_input.hpp"
#include "io/input_file.hpp"
#include "scan/kept_results.hpp"
#include "scan/memory_limit.hpp"
#include "scan/pairwise_reports.hpp"
#include "scan/pairwise_scan.hpp"
#include "scan/phenotype_file.hpp"
#include "scan/run_end.hpp"
#include "io/run_error.hpp"
#include "scan/scan_inputs.hpp"
#include "scan/settings.hpp"
#include "scan/single_locus_reports.hpp"
#include "scan/single_locus_scan.hpp"

namespace zandik1 {

using namespace zandik::io;
using namespace zandik::scan;

namespace {

struct SettingsPhase {
  ScanSettings settings;
  double cpu_start = 0.0;
};

GenotypeLayout genotype_layout(const ScanSettings& s) { return GenotypeLayout{s.genofmt, s.snpcol, 0}; }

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
  refuse_leading_fields(genotype_layout(phase.settings));
  return phase;
}

// What step 4 takes from the phenotype file.
struct PhenotypeInput {
  std::vector<std::string> traitname;
  std::vector<int> sex;
  PhenotypeTable phenodata;   // released after the adjustment
  std::vector<double> ytrait;  // nind x ntrait; released after the adjustment
};

PhenotypeInput read_phenotype_input(InputFile& file, const ScanSettings& s) {
  const int maxcol = phenotype_maxcol(s.traitcol, s.factorcol, s.covarcol, s.sexcol);
  PhenotypeRecords records = read_phenotype_records(file, s.nind, maxcol, s.misscode);
  PhenotypeInput in;
  in.traitname = trait_names(records.colname, s.traitcol);
  in.sex = sex_codes(records.phenodata, s.sexcol, file.path());
  in.ytrait = trait_values(records.phenodata, s.traitcol);
  in.phenodata = std::move(records.phenodata);
  return in;
}

// A kept-results table of max(0, ntop) rows. The caps leave ntop as large as
// 2^31 - 1 in a run with many SNPs; a table beyond the machine's memory ends the
// run with error 41 before any of it is touched.
template <typename Table>
Table make_kept_table(int ntop) {
  const std::uint64_t nrows = ntop > 0 ? static_cast<std::uint64_t>(ntop) : 0;
  if (nrows * (sizeof(typename Table::Indices) + sizeof(double)) > memory_limit_bytes()) raise_out_of_memory();
  return Table(static_cast<int>(nrows));
}

}  // namespace

int LS_SNP_ZANDIK1() {
  // Every file of the run is owned inside this scope, so a RunError from any step
  // closes them all and flushes the reports on its way to run_program().
  const SettingsPhase phase = read_and_cap_settings();
  const ScanSettings& settings = phase.settings;
  const GenotypeLayout layout = genotype_layout(settings);
  ScanReports reports;

  // 4. The phenotype file stays open to the end of the run.
  InputFile phenotype_file(kUnitPhenotypeFile, settings.phenofile);
  PhenotypeInput pheno = read_phenotype_input(phenotype_file, settings);

  // 5. Allele-pair rows: the snpcol check, which may stop the run here.
  check_allele_pair_snpcol(layout);

  // 6. Fixed-effect adjustment; the phenotype values and raw traits go before the
  // genotype matrix is made.
  const AdjustedTraits traits = adjust_fixed_effects(pheno.phenodata, settings.factorcol, settings.covarcol,
                                                     pheno.ytrait, settings.ntrait, settings.misscode);
  pheno.phenodata = PhenotypeTable();
  std::vector<double>().swap(pheno.ytrait);

  // 7. Genotype data files; the allele-pair work matrix is not needed after them.
  GenotypeStorage storage =
      allocate_genotype_storage(settings.nind, settings.nsnp, settings.maxnsnpfile, memory_limit_bytes());
  read_genotype_files(settings.datafile, settings.nsnpfile, layout, storage);
  storage.mark = IntBlock();
  const ScanInputs inputs{storage.genotypes, traits,           pheno.sex, settings.nsnpfile,
                          settings.xchrom,   settings.sexcode, settings.misscode};

  // 8. The single-locus kept-results table, the scan and the sort by SNP and trait.
  TopList1 toplist1 = make_kept_table<TopList1>(settings.ntop1);
  single_locus_scan(inputs, toplist1);
  toplist1.sort_by_keys();

  // 9. Re-tests, effects and the two single-locus reports.
  write_single_locus_reports(inputs, toplist1, settings.ntop1, pheno.traitname, settings.chrlabel, reports);

  // 10. dopair 1: the pairwise kept-results table, the pairwise scan, the sort by
  //     first SNP, second SNP and trait, then effects, re-tests and the two
  //     pairwise reports. Any other dopair creates no pairwise file.
  if (settings.dopair == 1) {
    TopList2 toplist2 = make_kept_table<TopList2>(settings.ntop2);
    pairwise_scan(inputs, toplist2);
    toplist2.sort_by_keys();
    write_pairwise_reports(inputs, toplist2, settings.ntop2, pheno.traitname, settings.chrlabel, reports);
  }

  // 11 and 12: the "CPU TIME:" line, and the reports closed.
  end_of_run(phase.cpu_start, settings.dopair, reports);
  return 0;
}

}  // namespace zandik1

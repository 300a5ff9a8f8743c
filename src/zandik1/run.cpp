#include "zandik1/run.hpp"

#include <utility>
#include <vector>

#include "zandik1/adjustment.hpp"
#include "zandik1/files.hpp"
#include "zandik1/genotype_input.hpp"
#include "zandik1/input_file.hpp"
#include "zandik1/kept_results.hpp"
#include "zandik1/phenotype_file.hpp"
#include "zandik1/run_end.hpp"
#include "zandik1/scan_inputs.hpp"
#include "zandik1/settings.hpp"
#include "zandik1/single_locus_reports.hpp"
#include "zandik1/single_locus_scan.hpp"

namespace zandik1 {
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
  TopList1 toplist1(settings.ntop1);
  single_locus_scan(inputs, toplist1);
  toplist1.sort_by_keys();

  // 9. Re-tests, effects and the two single-locus reports.
  write_single_locus_reports(inputs, toplist1, settings.ntop1, pheno.traitname, settings.chrlabel, reports);

  // 10. dopair 1: pairwise scan (toplist2 of ntop2 rows, made here), sort of
  //     toplist2, effects, reports.pairwise_sig and reports.pairwise_net.

  // 11 and 12: the "CPU TIME:" line, and the reports closed.
  end_of_run(phase.cpu_start, settings.dopair, reports);
  return 0;
}

}  // namespace zandik1

#include "zandik3/run.hpp"

#include <vector>

#include "io/files.hpp"
#include "io/input_file.hpp"
#include "scan/genotype_input.hpp"
#include "scan/memory_limit.hpp"
#include "scan/phenotype_file.hpp"
#include "scan/run_end.hpp"
#include "scan/scan_inputs.hpp"
#include "scan/scans.hpp"
#include "scan/settings.hpp"
#include "scan/worker_pool.hpp"
#include "zandik3/run_stages.hpp"

namespace zandik3 {

namespace io = zandik::io;
namespace scan = zandik::scan;

// Every stage but the family settings, the allele-pair row layout and the GLS
// adjustment is a stage of the scan library (scan::); those three are zandik3's
// own (run_stages.hpp).
int GLS_SNP_ZANDIK1() {
  // Every file of the run is owned inside this scope, so a RunError from any
  // stage closes them all and flushes the reports on its way to run_program().

  // 0. The memory freed is kept for the run, and the worker threads of the
  // reader and the scans start now, in the background, while the settings and
  // phenotypes are read.
  scan::keep_freed_memory();
  scan::start_worker_threads();

  // 1 and 2. "parameter.dat" with the six values of record 4 (pedcol(1) to
  // pedcol(3), sexcol, ignored4, sexcode); the caps (ntop1 lowered only when
  // above the number of results, without 32-bit overflow) and the refusals:
  // the shared ones, more than 100 leading fields of genotype-code rows, and
  // zandik3's own, family key columns outside 1 .. maxcol + 1 and nind below 1.
  const scan::SettingsInput settings_input =
      scan::read_settings_input(scan::Record4Layout::kFamilyKeys, scan::Ntop1Cap::kLowerAbove);
  const scan::ScanSettings& settings = settings_input.settings;
  const scan::TableSizes& sizes = settings_input.sizes;
  scan::refuse_leading_fields(scan::genotype_layout(settings));
  refuse_family_settings(settings);
  scan::ScanReports reports;

  // 3. The phenotype file, open to the end of the run; records in file order
  //    with their row numbers in column maxcol + 1, and the sex vector in file
  //    order, taken before the family sort.
  io::InputFile phenotype_file(io::kUnitPhenotypeFile, settings.phenofile);
  scan::PhenotypeInput pheno =
      scan::read_phenotype_input(phenotype_file, settings, scan::RowNumbers::kAfterLastColumn);

  // 4. The allele-pair row layout and the snpcol check, which may stop the run here.
  const scan::GenotypeLayout layout = allele_pair_row_layout(settings);
  scan::check_allele_pair_snpcol(layout);

  // 5. zandik3's own stage, the GLS adjustment: family sort and grouping, the
  //    design with its intercept, every trait's iteration and adjusted values,
  //    the restore to file order and nfixdf = nx - nfactor. A trait without
  //    variance components is missing everywhere, with a warning line. The
  //    phenotype values and raw traits go before the genotype matrix is made.
  const FamilyAdjustment adjustment = adjust_for_families(pheno.phenodata, settings, phenotype_file.path());
  warn_unestimated_traits(kProgramName, adjustment.summaries, pheno.traitname, settings.traitcol);
  const scan::AdjustedTraits& traits = adjustment.traits;
  pheno.phenodata = scan::PhenotypeTable();
  std::vector<double>().swap(pheno.ytrait);

  // 6. Genotype data files, rows in file order, allele-pair rows in the layout of 4.
  const scan::GenotypeMatrix genotypes = scan::read_genotype_input(settings, sizes.nsnp, layout);
  const scan::ScanInputs inputs{genotypes, traits, pheno.sex, settings.nsnpfile, settings.xchrom,
                                settings.record4.sexcode, settings.misscode};

  // 7. The single-locus scan with its kept-results table, the sort by SNP and
  //    trait, re-tests, effects and the two single-locus reports; with dopair 1
  //    the pairwise scan with its table, the sort by first SNP, second SNP and
  //    trait, effects (every kept row's effect tables start at 0), re-tests and
  //    the two pairwise reports.
  scan::scans_and_reports(inputs, sizes, settings.dopair, pheno.traitname, settings.chrlabel, reports);

  // 8. The "CPU TIME:" line, and the reports closed.
  scan::end_of_run(settings_input.cpu_start, settings.dopair, reports);
  return 0;
}

}  // namespace zandik3

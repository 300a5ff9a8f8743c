#include "zandik1/run.hpp"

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
#include "zandik1/adjustment.hpp"

namespace zandik1 {

namespace io = zandik::io;
namespace scan = zandik::scan;

// Every stage but the adjustment is a stage of the scan library (scan::); the
// adjustment is zandik1's own.
int LS_SNP_ZANDIK1() {
  // Every file of the run is owned inside this scope, so a RunError from any
  // stage closes them all and flushes the reports on its way to run_program().

  // 0. The memory freed is kept for the run, and the worker threads of the
  // reader and the scans start now, in the background, while the settings and
  // phenotypes are read.
  scan::keep_freed_memory();
  scan::start_worker_threads();

  // 1 to 3. "parameter.dat" with record 4 as sexcol, ignored4, sexcode; the caps
  // (ntop1 lowered only when above the number of results) and the refusals,
  // among them zandik1's own: more than 100 leading fields of genotype-code rows.
  const scan::SettingsInput settings_input =
      scan::read_settings_input(scan::Record4Layout::kSexColumn, scan::Ntop1Cap::kLowerAbove);
  const scan::ScanSettings& settings = settings_input.settings;
  const scan::TableSizes& sizes = settings_input.sizes;
  const scan::GenotypeLayout layout = scan::genotype_layout(settings);
  scan::refuse_leading_fields(layout);
  scan::ScanReports reports;

  // 4. The phenotype file, open to the end of the run; records in file order.
  io::InputFile phenotype_file(io::kUnitPhenotypeFile, settings.phenofile);
  scan::PhenotypeInput pheno = scan::read_phenotype_input(phenotype_file, settings);

  // 5. Allele-pair rows: the snpcol check, which may stop the run here.
  scan::check_allele_pair_snpcol(layout);

  // 6. zandik1's own stage: the least-squares adjustment. The phenotype values
  //    and raw traits go before the genotype matrix is made.
  //    A trait that the fixed effects explain exactly gets a warning line.
  std::vector<int> explained;
  const scan::AdjustedTraits traits = adjust_fixed_effects(pheno.phenodata, settings.factorcol, settings.covarcol,
                                                           pheno.ytrait, settings.ntrait, settings.misscode, &explained);
  warn_explained_traits("zandik1", explained, pheno.traitname, settings.traitcol);
  pheno.phenodata = scan::PhenotypeTable();
  std::vector<double>().swap(pheno.ytrait);

  // 7. Genotype data files, rows in file order, each on one line in allele pairs.
  const scan::GenotypeMatrix genotypes = scan::read_genotype_input(settings, sizes.nsnp, layout);
  const scan::ScanInputs inputs{genotypes, traits, pheno.sex, settings.nsnpfile, settings.xchrom,
                                settings.record4.sexcode, settings.misscode};

  // 8 to 10. The single-locus scan with its kept-results table, the sort by
  //     SNP and trait, re-tests, effects and the two single-locus reports; with
  //     dopair 1 the pairwise scan with its table, the sort by first SNP, second
  //     SNP and trait, effects, re-tests and the two pairwise reports.
  scan::scans_and_reports(inputs, sizes, settings.dopair, pheno.traitname, settings.chrlabel, reports);

  // 11 and 12: the "CPU TIME:" line, and the reports closed.
  scan::end_of_run(settings_input.cpu_start, settings.dopair, reports);
  return 0;
}

}  // namespace zandik1

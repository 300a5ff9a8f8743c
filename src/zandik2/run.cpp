#include "zandik2/run.hpp"

#include <vector>

#include "io/files.hpp"
#include "io/input_file.hpp"
#include "scan/genotype_input.hpp"
#include "scan/memory_limit.hpp"
#include "scan/kept_results.hpp"
#include "scan/phenotype_file.hpp"
#include "scan/run_end.hpp"
#include "scan/settings.hpp"
#include "scan/worker_pool.hpp"
#include "scan/single_locus_reports.hpp"
#include "zandik2/reports.hpp"
#include "zandik2/run_stages.hpp"
#include "zandik2/scans.hpp"
#include "zandik3/run_stages.hpp"

namespace zandik2 {

namespace io = zandik::io;
namespace scan = zandik::scan;

// The shared stages come from the scan library (scan::); the family order, the
// trait whitening, the scans and their reports are zandik2's own.
int GLS_SNP_ZANDIK1() {
  // Every file of the run is owned inside this scope, so a RunError from any
  // stage closes them all and flushes the reports on its way to run_program().

  // 0. The memory freed is kept for the run, and the worker threads of the
  // reader and the scans start now, in the background, while the settings and
  // phenotypes are read.
  scan::keep_freed_memory();
  scan::start_worker_threads();

  // 1 and 2. "parameter.dat" with the six values of record 4; the caps (an
  // ntop1 of at least the number of single-locus results becomes it, in
  // keep-all mode) and the refusals: the shared ones and zandik2's own (family
  // key columns outside 1 .. maxcol, nind below 1, more than 100 leading
  // fields in either row format).
  const scan::SettingsInput settings_input =
      scan::read_settings_input(scan::Record4Layout::kFamilyKeys, scan::Ntop1Cap::kKeepAllAtCount);
  const scan::ScanSettings& settings = settings_input.settings;
  const scan::TableSizes& sizes = settings_input.sizes;
  refuse_family_settings(settings);
  scan::ScanReports reports;

  // 3. The phenotype file, open to the end of the run; records, trait values
  //    and sex codes in file order.
  io::InputFile phenotype_file(io::kUnitPhenotypeFile, settings.phenofile);
  scan::PhenotypeInput pheno = scan::read_phenotype_input(phenotype_file, settings);

  // 4 and 5. The family keys in file order and their order; the phenotype
  //    records, trait values and sex codes put into it. From here on every
  //    per-record table is in family order.
  const FamilyOrder family = family_order(pheno.phenodata, settings, phenotype_file.path());
  put_in_family_order(family, pheno);

  // 6. Families, the design with its intercept, every trait's components and
  //    whitened residuals; nfixdf counts the intercept. The phenotype values
  //    and raw traits go before the genotype matrix is made.
  TraitWhitening whitening = whiten_traits(pheno.phenodata, pheno.ytrait, family, settings);
  zandik3::warn_unestimated_traits(kProgramName, whitening.summaries, pheno.traitname, settings.traitcol);
  pheno.phenodata = scan::PhenotypeTable();
  std::vector<double>().swap(pheno.ytrait);
  // Each whitened trait copies what its tests read: ywres goes here.
  const std::vector<WhitenedTrait> traits =
      whitened_traits(whitening, pheno.sex, settings.misscode, settings.record4.sexcode);
  std::vector<double>().swap(whitening.ywres);

  // 7. Genotype data files, every row put into its family-order row as it is
  //    read; allele-pair rows of at most 200000 groups a line.
  const scan::GenotypeMatrix genotypes =
      scan::read_genotype_input(settings, sizes.nsnp, allele_pair_row_layout(settings), family.record_rows(),
                                scan::MarkRule::kAllelePairRows);
  const BlockScanInputs inputs{genotypes, traits, settings.nsnpfile, settings.xchrom, whitening.nfixdf};

  // 8. toplist1, the header of "single_locus_fig.out", the single-locus scan
  //    with a figure row for every SNP and trait, and in top-list mode the sort
  //    by SNP and trait.
  TopList1 toplist1 = scan::make_kept_table<TopList1>(sizes.ntop1);
  io::ReportFile& fig = reports.single_locus_fig.emplace(io::kUnitSingleLocusFig, scan::kSingleLocusFigName);
  scan::write_figure_header(fig);
  single_locus_scan(inputs, sizes.mode, toplist1, fig, pheno.traitname, settings.chrlabel);

  // 9. Effects of the kept rows and "single_locus_sig.out".
  write_single_locus_sig(inputs, toplist1, sizes.ntop1, pheno.traitname, settings.chrlabel, reports);

  // 10 and 11. dopair 1: toplist2, the pairwise scan and its sort, the pair
  //    effects and the two pairwise reports. Any other dopair makes no pairwise
  //    table and no pairwise file.
  if (settings.dopair == 1) {
    TopList2 toplist2 = scan::make_kept_table<TopList2>(sizes.ntop2);
    pairwise_scan(inputs, toplist2);
    write_pairwise_reports(inputs, toplist2, sizes.ntop2, pheno.traitname, settings.chrlabel, reports);
  }

  // 12 and 13. The "CPU TIME:" line, and the reports closed.
  scan::end_of_run(settings_input.cpu_start, settings.dopair, reports);
  return 0;
}

}  // namespace zandik2

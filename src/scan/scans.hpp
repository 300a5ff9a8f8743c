#pragma once
// The scans and their reports, as zandik1 and zandik3 run them on their
// adjusted traits: the single-locus scan with its kept-results table, sort and
// two reports, then, with dopair 1, the pairwise scan with its table, sort and
// two reports.

#include <span>
#include <string>

#include "scan/run_end.hpp"
#include "scan/scan_inputs.hpp"
#include "scan/settings.hpp"

namespace zandik::scan {

// In this order: toplist1 of sizes.ntop1 rows, the single-locus scan, the sort
// by SNP and trait, re-tests, effects and "single_locus_fig.out" and
// "single_locus_sig.out"; then, only when dopair is 1, toplist2 of sizes.ntop2
// rows (a table beyond the memory is error 41 here, after the single-locus
// reports), the pairwise scan, the sort by first SNP, second SNP and trait,
// effects (every kept row's effect tables start at 0), re-tests and
// "pairwise_sig.out" and "pairwise_net.out". Any other dopair creates no
// pairwise file. The reports stay open in reports for the end of the run.
// Each pair of report files is made (created or emptied) while its scan runs,
// so a scan that fails (memory) leaves them empty.
void scans_and_reports(const ScanInputs& inputs, const TableSizes& sizes, int dopair,
                       std::span<const std::string> traitname, std::span<const std::string> chrlabel,
                       ScanReports& reports);

}  // namespace zandik::scan

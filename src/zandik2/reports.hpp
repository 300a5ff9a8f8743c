#pragma once
// zandik2's result reports. Every kept row prints what the scan stored with
// it (P_m or P_I, the estimate, the t value and the p-value of its contrast):
// no row is tested again. Its allele or genotype (combination) effects come
// from zandik2's effect routines on the row's whitened trait. Rows that no
// result filled (top-list mode only) are left out of the effect passes and
// the reports; line 1 still shows the table's size, the capped ntop.
//
// The layouts are those of the shared writers with zandik2's widths: P_m,
// Effect, t-value and P_value of a single-locus row in 12 columns (rows of 160
// and 185 columns), P_I of a pair row in 12 (rows of 252, 308 and 392
// columns), under the unchanged headings and rules.

#include <span>
#include <string>

#include "scan/run_end.hpp"
#include "zandik2/scans.hpp"

namespace zandik2 {

inline constexpr int kSingleLocusValueWidth = 12;
inline constexpr int kPairwisePIWidth = 12;

// Effects of every kept row (ONE_EFFECT_SEX, one sex for a SNP of file
// xchrom), then "single_locus_sig.out": its header with ntop1, one result row
// per kept row in table order and the closing rule; the file stays open in
// reports.
void write_single_locus_sig(const BlockScanInputs& in, const TopList1& toplist1, int ntop1,
                            std::span<const std::string> traitname, std::span<const std::string> chrlabel,
                            zandik::scan::ScanReports& reports);

// "pairwise_sig.out" and "pairwise_net.out" made and the header of the first
// written; the effect tables of every kept row set to 0; the effect loop
// (TWO_EFFECT_SEX, one sex when either SNP lies in file xchrom); the report
// loop: per kept row its result row, right after it its effects record
// (unchanged from zandik1's, with the p-value the scan kept); the closing
// rule. Both files stay open in reports.
void write_pairwise_reports(const BlockScanInputs& in, const TopList2& toplist2, int ntop2,
                            std::span<const std::string> traitname, std::span<const std::string> chrlabel,
                            zandik::scan::ScanReports& reports);

}  // namespace zandik2

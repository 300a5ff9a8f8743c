#pragma once
// The pairwise reports: "pairwise_sig.out" (file number 28), a header block,
// one result row per kept pair row and a closing rule, and "pairwise_net.out"
// (file number 29), one effects record per kept pair row and nothing else.
//
// For every kept row the effects are computed (the allele or genotype
// combination values of its contrast, ranked largest first, with their
// frequencies, in tables that start at 0), the row is tested again with the
// detail routine that matches the scan's (the one-sex routine when either SNP
// lies in file xchrom; a row whose pair and trait the scan kept a fit of takes
// the detail routine's values from that fit, the same bit for bit), and it is
// written to both files; the rows are computed on every core (scan_threads())
// and written in table order. The result row prints the detail routine's
// p-values, the effects record the scan's p-value from toplist2; the detail
// routine repeats the scan's arithmetic, so both show the same number. Rows of
// toplist2 that no result filled are left out of both reports, and so is a row
// whose test index is not 2 .. 5; line 1 of "pairwise_sig.out" still shows the
// table's size, the capped ntop2.

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "common/two_locus.hpp"
#include "scan/kept_results.hpp"
#include "scan/pairwise_scan.hpp"
#include "scan/run_end.hpp"
#include "scan/scan_inputs.hpp"

namespace zandik::scan {

inline constexpr const char* kPairwiseSigName = "pairwise_sig.out";
inline constexpr const char* kPairwiseNetName = "pairwise_net.out";

// The effects of one kept row, as the two-locus effect routine leaves them in a
// row that starts with every entry 0.
struct PairwiseEffects {
  double ageff2[9] = {};  // values of the effect, in label order
  int agord2[9] = {};     // value numbers 1 .. R, largest value first
  double agfrq2[9] = {};  // frequency of the class of each value, in label order
};

// The detail record of a kept row: P_I, p-value of the contrast, its signed
// estimate, its absolute t value.
using PairwiseDetail = std::array<double, 4>;

// The re-tests and effects of the contrasts wanted[itest - 2] (itest 2 AA .. 5
// DD) of SNPs isnp1 < isnp2 on trait itrait, from one fit of the pair: the
// detail record and the effects of each, as the two-locus detail and effect
// routines give them in a row that starts with every entry 0 (a pair with an
// empty cell gives every value 0, ranked 1, with the frequencies left at 0).
// With fit (the pair's fit on the trait, from the scan) the passes over the
// individuals are not made again.
struct KeptPairRows {
  PairwiseDetail detail[4];
  PairwiseEffects effects[4];
};
void kept_pair_rows(const ScanInputs& in, int itrait, int isnp1, int isnp2, const bool* wanted, KeptPairRows& out,
                    const zandik::TwoLocusFit* fit = nullptr);

// What a kept row prints of its pair and trait: the chromosome labels and names
// of its two SNPs and its trait name.
struct PairNames {
  std::string_view chrlabel1;
  std::string_view snpname1;
  std::string_view chrlabel2;
  std::string_view snpname2;
  std::string_view traitname;
};

// Whether itest names one of the four contrasts (2 AA, 3 AD, 4 DA, 5 DD).
inline bool is_pair_test(int itest) { return itest >= 2 && itest <= 5; }

// Width of the P_I field of a result row as zandik1 and zandik3 write it; a
// scan that prints it wider passes its own.
inline constexpr int kPairwisePIWidth = 10;

// The result row of itest 2 .. 5: (2(A3, 1X, A33, 1X), A15, 1X, Ew.3, 1X, A2,
// 3(1X, E10.3), R(1X, A5, 1X, E10.3, 1X, E10.3)) with w = pi_width and the detail
// record's P_I, estimate, t value and p-value, then R = 4, 6, 6 or 9 groups of
// label, effect and frequency in the order agord2 gives.
std::string pairwise_result_row(const PairNames& names, int itest, const PairwiseDetail& testres,
                                const PairwiseEffects& effects, int pi_width = kPairwisePIWidth);

// The effects record of itest 2 .. 5: (A3, 2X, A33, 2X, A3, 2X, A33, 2X, A15, 2X,
// A2, 2X, E10.3) ending with pvalue.
std::string effects_record(const PairNames& names, int itest, double pvalue);

// The 15 header lines of "pairwise_sig.out", line 1 showing ntop2.
void write_pairwise_header(io::ReportFile& report, int ntop2);

// Makes reports.pairwise_sig and then reports.pairwise_net (each file created,
// or emptied from its start), empty, with room for the lines of a table of
// ntop2 rows (io::ReportFile::reserve). A run may make them ahead, on a
// thread of its own while its scan runs: emptying a long old file takes the
// kernel a while.
void make_pairwise_reports(ScanReports& reports, int ntop2);

// Both reports from the sorted toplist2: makes them (make_pairwise_reports)
// unless they are made, and leaves them open for the end of the run. ntop2 is
// the capped setting that line 1 shows; traitname and chrlabel hold the names
// of the traits and the labels of the data files. fits (from the scan that
// filled toplist2) spare the rows that have one their re-test.
void write_pairwise_reports(const ScanInputs& in, const TopList2& toplist2, int ntop2,
                            std::span<const std::string> traitname, std::span<const std::string> chrlabel,
                            ScanReports& reports, const KeptFits* fits = nullptr);

}  // namespace zandik::scan

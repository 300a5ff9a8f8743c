#pragma once
// The single-locus reports: "single_locus_fig.out" (file number 26), one figure
// row per kept row with log10(1 / p) of m, a and d, and "single_locus_sig.out"
// (file number 27), a header block, one result row per kept row and a closing
// rule.
//
// Every kept row is tested again with the detail routine that matches the
// scan's (the one-sex routine for a SNP of file xchrom), so the reports print
// bit for bit the p-values for which the row was kept, and given its allele
// (a row) or genotype (d row) effects. Rows of toplist1 that no result filled
// are left out of both reports; line 1 of "single_locus_sig.out" still shows
// the table's size, the capped ntop1.

#include <exception>
#include <span>
#include <string>
#include <string_view>

#include "scan/kept_results.hpp"
#include "scan/run_end.hpp"
#include "common/single_locus.hpp"
#include "scan/scan_inputs.hpp"

namespace zandik::scan {

inline constexpr const char* kSingleLocusFigName = "single_locus_fig.out";
inline constexpr const char* kSingleLocusSigName = "single_locus_sig.out";

// The detail record, effects and order of one kept row, and the p-values and
// count of its re-test.
struct SingleLocusDetail {
  double testres[4] = {0, 0, 0, 0};  // P_m, p of the tested contrast, signed estimate, t value
  double ageff[6] = {0, 0, 0, 0, 0, 0};  // 3 x 2, column by column: effects, then frequencies
  int agord[3] = {1, 1, 1};              // rows of ageff, largest effect first
  double pval1[3] = {0, 0, 0};           // P_m, p of a, p of d
  int nused = 0;
};

// The re-tests and effects of SNP isnp on trait itrait for both contrasts,
// which the a and d rows of one SNP and trait share.
zandik::OneSnpDetailBoth kept_row_tests(const ScanInputs& in, int itrait, int isnp);

// The detail of the row for test itest (2 a, 3 d), from the re-tests and
// effects of its SNP and trait.
SingleLocusDetail kept_row_detail(int itest, const zandik::OneSnpDetailBoth& tests);

// The re-test and effects of SNP isnp on trait itrait for test itest (2 a, 3 d).
SingleLocusDetail kept_row_detail(const ScanInputs& in, int itest, int itrait, int isnp);

// The figure row: (1X, A15, A4, 3X, A33, 4X, 3(E10.3, 2X), I4) of the trait
// name, chromosome label, SNP name, log10(1 / p) of m, a and d, and nused.
std::string figure_row(std::string_view traitname, std::string_view chrlabel, std::string_view snpname,
                       const SingleLocusDetail& detail);

// Width of the exponent fields P_m, Effect, t-value and P_value of a result row
// as zandik1 and zandik3 write them; a scan that prints them wider passes its own.
inline constexpr int kResultValueWidth = 10;

// The result row: (A3, 3X, A33, 2X, A15, 1X, Ew.3, 1X, A1, 3(1X, Ew.3),
// k(1X, A2, 1X, E10.3, 1X, E10.3)) with w = value_width, k = 2 allele groups for
// itest 2 and 3 genotype groups otherwise, in the order agord gives.
std::string result_row(std::string_view chrlabel, std::string_view snpname, std::string_view traitname, int itest,
                       const SingleLocusDetail& detail, int value_width = kResultValueWidth);

// The title and the heading of "single_locus_fig.out": the free-form title
// " The output for making figures(m,a,d)." and the heading right-justified in
// 100 columns.
void write_figure_header(io::ReportFile& report);

// The 14 header lines of "single_locus_sig.out", line 1 showing ntop1.
void write_single_locus_header(io::ReportFile& report, int ntop1);

// Makes reports.single_locus_fig and then reports.single_locus_sig (each file
// created, or emptied from its start), empty. A run may make them ahead, on a
// thread of its own while its single-locus scan runs: opening the files, and
// starting the threads that empty old ones, then costs the run no time. A
// failure to make the figure report is raised (and the other is not made); a
// failure to make the other is returned, to be raised where a run that makes
// them in turn raises it: once the figure report is written.
std::exception_ptr make_single_locus_reports(ScanReports& reports);

// Both reports from the sorted toplist1: makes reports.single_locus_fig and
// then reports.single_locus_sig unless they are made (sig_failure: the failure
// that make_single_locus_reports returned), and leaves them open for the end
// of the run. ntop1 is the capped setting that line 1 shows; traitname and
// chrlabel hold the names of the traits and the labels of the data files.
void write_single_locus_reports(const ScanInputs& in, const TopList1& toplist1, int ntop1,
                                std::span<const std::string> traitname, std::span<const std::string> chrlabel,
                                ScanReports& reports, std::exception_ptr sig_failure = nullptr);

}  // namespace zandik::scan

/*
 * Writes the significant-result reports from the finished top lists of the two scans. Each writer
 * counts the filled rows, goes over them once to compute the genotype effects of each row's SNPs
 * and trait, then goes over them again to print. The two passes share a vector indexed by row - 1,
 * so they must use the same row order. Test values are copied from the table and not recomputed;
 * only the effects are worked out here. Row, SNP, trait and data file numbers count from 1, hence
 * the many - 1 offsets.
 */
#include "zandik2/reports.hpp"

#include <vector>

#include "io/files.hpp"
#include "scan/pairwise_reports.hpp"
#include "scan/single_locus_reports.hpp"
#include "zandik2/block_effects.hpp"

namespace zandik2 {

namespace io = zandik::io;
namespace scan = zandik::scan;

namespace {

constexpr int kSingleLocusRuleWidth = 177;
constexpr int kPairwiseRuleWidth = 390;

std::size_t to_size(int n) { return static_cast<std::size_t>(n); }

// Rows 1 .. n of a table are filled: the sort and the keep-all mode put
// every filled row before the rows that no result reached.
template <class Table>
int filled_rows(const Table& table) {
  // Stops at the first unfilled row, so a gap would hide everything after it; an empty table gives
  // 0.
  int n = 0;
  while (n < table.nrows() && table.filled(n + 1)) ++n;
  return n;
}

}  // namespace

void write_single_locus_sig(const BlockScanInputs& in, const TopList1& toplist1, int ntop1,
                            std::span<const std::string> traitname, std::span<const std::string> chrlabel,
                            scan::ScanReports& reports) {
  const int nfilled = filled_rows(toplist1);

  // Detail pass: the scan's values of each row and its effects.
  std::vector<scan::SingleLocusDetail> details(to_size(nfilled));
  for (int irow = 1; irow <= nfilled; ++irow) {
    scan::SingleLocusDetail& d = details[to_size(irow - 1)];
    // Table columns 2 to 5 go to testres[0] to testres[3].
    for (int k = 0; k < 4; ++k) d.testres[k] = toplist1.real(irow, k + 2);  // P_m, p, estimate, t
    const int isnp = toplist1.isnp(irow);
    // The SNP's data file decides whether one sex or all records are used, so it is looked up for
    // each row.
    const int sexonly = in.sexonly(in.data_file_of(isnp));
    ONE_EFFECT_SEX(in.trait(toplist1.itrait(irow)), in.geno(isnp), sexonly, toplist1.itest(irow), d.ageff, d.agord);
  }

  // The file is created inside reports, which owns it after this function returns; sig is only a
  // reference to it.
  io::ReportFile& sig = reports.single_locus_sig.emplace(io::kUnitSingleLocusSig, scan::kSingleLocusSigName);
  scan::write_single_locus_header(sig, ntop1);
  for (int irow = 1; irow <= nfilled; ++irow) {
    const int isnp = toplist1.isnp(irow);
    sig.write_line(scan::result_row(chrlabel[to_size(in.data_file_of(isnp) - 1)], in.genotypes.name(isnp),
                                    traitname[to_size(toplist1.itrait(irow) - 1)], toplist1.itest(irow),
                                    details[to_size(irow - 1)], kSingleLocusValueWidth));
  }
  // The closing rule is written even when no row was filled.
  sig.write_line(std::string(kSingleLocusRuleWidth, '-'));
}

void write_pairwise_reports(const BlockScanInputs& in, const TopList2& toplist2, int ntop2,
                            std::span<const std::string> traitname, std::span<const std::string> chrlabel,
                            scan::ScanReports& reports) {
  io::ReportFile& sig = reports.pairwise_sig.emplace(io::kUnitPairwiseSig, scan::kPairwiseSigName);
  io::ReportFile& net = reports.pairwise_net.emplace(io::kUnitPairwiseNet, scan::kPairwiseNetName);
  scan::write_pairwise_header(sig, ntop2);

  // The effect tables, every entry 0 when made: an entry that the effect
  // routine does not write prints as 0.
  const int nfilled = filled_rows(toplist2);
  std::vector<scan::PairwiseEffects> effects(to_size(nfilled));

  // Effect loop.
  for (int irow = 1; irow <= nfilled; ++irow) {
    const int isnp1 = toplist2.isnp1(irow);
    const int isnp2 = toplist2.isnp2(irow);
    // The setting depends on the data files of both SNPs, as in the scan, so that the effects
    // describe the records that were tested.
    const int sexonly = in.sexonly(in.data_file_of(isnp1), in.data_file_of(isnp2));
    scan::PairwiseEffects& e = effects[to_size(irow - 1)];
    TWO_EFFECT_SEX(in.trait(toplist2.itrait(irow)), in.geno(isnp1), in.geno(isnp2), sexonly, toplist2.itest(irow),
                   e.ageff2, e.agord2, e.agfrq2);
  }

  // Report loop: the scan's values, the result row and right after it the
  // effects record.
  const auto label_of = [&](int isnp) -> std::string_view { return chrlabel[to_size(in.data_file_of(isnp) - 1)]; };
  for (int irow = 1; irow <= nfilled; ++irow) {
    const int itest = toplist2.itest(irow);
    // Skipping before either write keeps the two files in step: each printed result row has
    // exactly one effects record.
    if (!scan::is_pair_test(itest)) continue;
    const int isnp1 = toplist2.isnp1(irow);
    const int isnp2 = toplist2.isnp2(irow);
    const scan::PairNames names{label_of(isnp1), in.genotypes.name(isnp1), label_of(isnp2), in.genotypes.name(isnp2),
                                traitname[to_size(toplist2.itrait(irow) - 1)]};
    // The pair scan stores P_I in column 2, the contrast's p in 3, its estimate in 4 and its t in
    // 5. Column 1 holds the same p again and is not printed.
    const scan::PairwiseDetail testres{toplist2.real(irow, 2), toplist2.real(irow, 3), toplist2.real(irow, 4),
                                       toplist2.real(irow, 5)};
    sig.write_line(scan::pairwise_result_row(names, itest, testres, effects[to_size(irow - 1)], kPairwisePIWidth));
    // Column 3 is the p-value of the contrast itself, not P_I.
    net.write_line(scan::effects_record(names, itest, toplist2.real(irow, 3)));
  }
  sig.write_line(std::string(kPairwiseRuleWidth, '-'));
}

}  // namespace zandik2

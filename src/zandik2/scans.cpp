/*
 * Runs the single-locus scan on several threads while its results are entered one tile at a time.
 * Workers test tiles of SNPs and leave the results in a ring of slots; the in-order step then
 * passes each tile to one SingleLocusSink, which writes the figure rows and fills toplist1. The
 * workers themselves touch neither the table nor the report.
 */
#include "zandik2/scans.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "scan/parallel_scan.hpp"
#include "scan/single_locus_reports.hpp"

namespace zandik2 {

namespace scan = zandik::scan;

namespace {

constexpr int kSnpsPerTile = 32;  // SNPs of a single-locus tile

}  // namespace

void SingleLocusSink::take(const SingleLocusResult& r) {
  scan::SingleLocusDetail figure;
  figure.nused = r.nused;
  for (int k = 0; k < 3; ++k) figure.pval1[k] = r.snpres[k];
  fig_.write_line(scan::figure_row(traitname_[static_cast<std::size_t>(r.itrait - 1)],
                                   chrlabel_[static_cast<std::size_t>(r.ichr - 1)], genotypes_.name(r.isnp), figure));
  for (const int itest : {2, 3}) {
    const double p = r.snpres[itest - 1];
    // For itest 2 this reads snpres[1], [3] and [5], for itest 3 snpres[2], [4] and [6]; snpres[0]
    // is common to both rows.
    const TopList1::Reals reals{p, r.snpres[0], p, r.snpres[itest + 1], r.snpres[itest + 3]};
    const TopList1::Indices row{itest, r.itrait, r.isnp};
    if (mode_ == scan::ListMode::kKeepAll) {
      // Rows count from 1, and the table needs room for two per SNP and trait.
      toplist1_.keep_at(++nstored_, reals, row);
    } else {
      toplist1_.offer(reals, row);
    }
  }
}

void single_locus_scan(const BlockScanInputs& in, scan::ListMode mode, TopList1& toplist1, zandik::io::ReportFile& fig,
                       std::span<const std::string> traitname, std::span<const std::string> chrlabel) {
  single_locus_scan(in, mode, toplist1, fig, traitname, chrlabel, scan::scan_threads());
}

void single_locus_scan(const BlockScanInputs& in, scan::ListMode mode, TopList1& toplist1, zandik::io::ReportFile& fig,
                       std::span<const std::string> traitname, std::span<const std::string> chrlabel, int nthreads) {
  SingleLocusSink sink(mode, toplist1, fig, traitname, chrlabel, in.genotypes);
  const int nsnp = in.nsnp();
  // Rounds up, in 64 bits so that the sum cannot overflow: 70 SNPs give 101 / 32 = 3 tiles.
  const std::int64_t ntiles = (static_cast<std::int64_t>(nsnp) + kSnpsPerTile - 1) / kSnpsPerTile;
  // No more threads than tiles; the inner max keeps the upper bound at 1 when there are no SNPs.
  nthreads = static_cast<int>(std::clamp<std::int64_t>(nthreads, 1, std::max<std::int64_t>(ntiles, 1)));
  scan::WorkerPool pool(nthreads);
  const int window = scan::tile_window(pool.size());
  // Slots are reused, so tile t must be replayed before tile t + window starts.
  std::vector<std::vector<SingleLocusResult>> held(static_cast<std::size_t>(window));  // tile t in slot t % window
  scan::run_tiles_in_order(
      pool, ntiles,
      [&](std::int64_t tile, int) {
        std::vector<SingleLocusResult>& out = held[static_cast<std::size_t>(tile % window)];
        out.clear();
        // SNPs count from 1: with 70 SNPs, tile 2 covers 65 to 70.
        const int first = static_cast<int>(tile) * kSnpsPerTile + 1;
        // Each result is copied, since the loop reuses one object for all its visits.
        for_each_single_locus_result(in, first, std::min(nsnp, first + kSnpsPerTile - 1),
                                     [&out](const SingleLocusResult& r) { out.push_back(r); });
      },
      [&](std::int64_t tile) {
        for (const SingleLocusResult& r : held[static_cast<std::size_t>(tile % window)]) sink.take(r);
      });
  if (mode == scan::ListMode::kTopList) toplist1.sort_by_keys();
}

}  // namespace zandik2

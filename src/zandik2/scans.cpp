#include "zandik2/scans.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "scan/parallel_scan.hpp"
#include "scan/single_locus_reports.hpp"

namespace zandik2 {

namespace scan = zandik::scan;

namespace {

constexpr int kSnpsPerTile = 32;   // SNPs of a single-locus tile
constexpr int kPairsPerTile = 64;  // second SNPs of a pair tile

// Contrast k (1 AA .. 4 DD) of a pair result, kept by its tile for the replay.
struct KeptContrast {
  PairResult result;
  int k;
};

// The top-list update of contrast k of a pair result.
void offer_contrast(const PairResult& r, int k, TopList2& toplist2) {
  const double p = r.pval2[k];
  toplist2.offer({p, r.pval2[0], p, r.pairest[k - 1], r.pairest[k + 3]}, {k + 1, r.itrait, r.isnp1, r.isnp2});
}

}  // namespace

void SingleLocusSink::take(const SingleLocusResult& r) {
  scan::SingleLocusDetail figure;
  figure.nused = r.nused;
  for (int k = 0; k < 3; ++k) figure.pval1[k] = r.snpres[k];
  fig_.write_line(scan::figure_row(traitname_[static_cast<std::size_t>(r.itrait - 1)],
                                   chrlabel_[static_cast<std::size_t>(r.ichr - 1)], genotypes_.name(r.isnp), figure));
  for (const int itest : {2, 3}) {
    const double p = r.snpres[itest - 1];
    const TopList1::Reals reals{p, r.snpres[0], p, r.snpres[itest + 1], r.snpres[itest + 3]};
    const TopList1::Indices row{itest, r.itrait, r.isnp};
    if (mode_ == scan::ListMode::kKeepAll) {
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
  const std::int64_t ntiles = (static_cast<std::int64_t>(nsnp) + kSnpsPerTile - 1) / kSnpsPerTile;
  nthreads = static_cast<int>(std::clamp<std::int64_t>(nthreads, 1, std::max<std::int64_t>(ntiles, 1)));
  scan::WorkerPool pool(nthreads);
  const int window = scan::tile_window(pool.size());
  std::vector<std::vector<SingleLocusResult>> held(static_cast<std::size_t>(window));  // tile t in slot t % window
  scan::run_tiles_in_order(
      pool, ntiles,
      [&](std::int64_t tile, int) {
        std::vector<SingleLocusResult>& out = held[static_cast<std::size_t>(tile % window)];
        out.clear();
        const int first = static_cast<int>(tile) * kSnpsPerTile + 1;
        for_each_single_locus_result(in, first, std::min(nsnp, first + kSnpsPerTile - 1),
                                     [&out](const SingleLocusResult& r) { out.push_back(r); });
      },
      [&](std::int64_t tile) {
        for (const SingleLocusResult& r : held[static_cast<std::size_t>(tile % window)]) sink.take(r);
      });
  if (mode == scan::ListMode::kTopList) toplist1.sort_by_keys();
}

void offer_pair_result(const PairResult& r, TopList2& toplist2) {
  for (int k = 1; k <= 4; ++k) offer_contrast(r, k, toplist2);
}

void pairwise_scan(const BlockScanInputs& in, TopList2& toplist2) { pairwise_scan(in, toplist2, scan::scan_threads()); }

void pairwise_scan(const BlockScanInputs& in, TopList2& toplist2, int nthreads) {
  const int nsnp = in.nsnp();
  if (nsnp >= 2 && toplist2.nrows() > 0 && in.ntrait() > 0) {
    const scan::PairTiles tiles(nsnp, kPairsPerTile);
    nthreads = static_cast<int>(std::clamp<std::int64_t>(nthreads, 1, tiles.size()));
    scan::WorkerPool pool(nthreads);
    const int window = scan::tile_window(pool.size());
    std::vector<std::vector<KeptContrast>> held(static_cast<std::size_t>(window));  // tile t in slot t % window
    // The last p-value of toplist2 after the last finished tile.
    std::atomic<double> bound(toplist2.last_pvalue());
    scan::run_tiles_in_order(
        pool, tiles.size(),
        [&](std::int64_t itile, int) {
          std::vector<KeptContrast>& out = held[static_cast<std::size_t>(itile % window)];
          out.clear();
          const scan::PairTiles::Tile tile = tiles[itile];
          for_each_pair_result(in, tile.s1 + 1, tile.s1 + 1, tile.first + 1, tile.last, [&](const PairResult& r) {
            const double cut = bound.load(std::memory_order_relaxed);
            for (int k = 1; k <= 4; ++k) {
              if (r.pval2[k] <= cut) out.push_back({r, k});
            }
          });
        },
        [&](std::int64_t itile) {
          for (const KeptContrast& c : held[static_cast<std::size_t>(itile % window)]) offer_contrast(c.result, c.k, toplist2);
          bound.store(toplist2.last_pvalue(), std::memory_order_relaxed);
        });
  }
  toplist2.sort_by_keys();
}

}  // namespace zandik2

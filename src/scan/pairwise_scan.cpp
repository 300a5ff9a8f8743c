#include "scan/pairwise_scan.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/conventions.hpp"
#include "common/distributions.hpp"
#include "common/genotype_planes.hpp"
#include "common/pair_screen.hpp"
#include "common/two_locus.hpp"
#include "scan/parallel_scan.hpp"

// How the scan keeps the sequential scan's table while it skips most tests and
// runs on many threads.
//
// Let P be the p-value of the last row of toplist2 at the end of the
// sequential scan. The table ends with the ntop2 smallest values of all
// results (and of its starting values 1.0), so the last row of any table that
// has seen only some of the results lies at or above P. A result above P may
// enter the sequential table and drop out later, but it never changes where
// a result at or below P lands: MYSORT compares a value v <= P with it only as
// "v is smaller", and the rows before it are the same whether it is there or
// not. Replaying in scan order only the results at or below some bound B >= P
// therefore gives the sequential table exactly.
//
// The threads share B: the largest of the ntop2 smallest p-values that any of
// them has kept so far (a table of values that has seen part of the results,
// so B >= P at all times, and B only falls). A test
// whose screen bounds put all four p-values above B is not run; every other
// test is run with the exact routine, and its results at or below B are kept
// with the tile. Tiles are finished in scan order: their kept results, sorted
// by second SNP, trait and contrast, are offered to toplist2 through the one
// top-list update, exactly as the sequential loop would offer them.

namespace zandik::scan {
namespace {

constexpr int kTileSnps = 128;  // second SNPs of one tile

struct Candidate {
  int isnp2, itrait, itest;
  double p;
};

// The screen's view of every trait, on all individuals (variant 0) and, when a
// pair is tested in one sex, on that sex (variant 1); same_used[v][t] when
// trait t has the used individuals of trait t - 1.
struct ScreenTraits {
  std::vector<std::unique_ptr<zandik::ScreenTrait>> traits[2];
  std::vector<char> same_used[2];
};

ScreenTraits make_screen_traits(const ScanInputs& in, const zandik::GenotypePlanes& planes, bool any_one_sex,
                                const zandik::RangeRunner& runner) {
  ScreenTraits st;
  const auto nwords = static_cast<std::size_t>(planes.nwords());
  for (int v = 0; v < (any_one_sex ? 2 : 1); ++v) {
    for (int t = 1; t <= in.ntrait(); ++t) {
      st.traits[v].push_back(std::make_unique<zandik::ScreenTrait>(planes, in.traits.column(t), in.misscode,
                                                                   v == 1 ? in.sex.data() : nullptr, in.sexcode,
                                                                   runner));
      const auto& cur = *st.traits[v].back();
      st.same_used[v].push_back(t > 1 && std::equal(cur.used(), cur.used() + nwords,
                                                    st.traits[v][static_cast<std::size_t>(t - 2)]->used()));
    }
  }
  return st;
}

// One thread's state: its cut cache and its screen.
struct Worker {
  zandik::AdmissionCut cut;
  zandik::RowScreen screen;
};

}  // namespace

void pairwise_scan(const ScanInputs& in, TopList2& toplist2, int nthreads) {
  const int nsnp = in.nsnp();
  const int nind = in.nind();
  const int nfixdf = in.traits.nfixdf;
  // A table without rows keeps nothing, and a test changes nothing else.
  if (nsnp < 2 || toplist2.nrows() == 0 || in.ntrait() < 1) return;

  const PairTiles tiles(nsnp, kTileSnps);
  const std::int64_t ntiles = tiles.size();
  WorkerPool pool(static_cast<int>(std::clamp<std::int64_t>(nthreads > 0 ? nthreads : scan_threads(), 1, ntiles)));
  const int window = tile_window(pool.size());

  // The per-SNP preparations in pieces of 32 SNPs on the scan's threads.
  const zandik::RangeRunner runner = [&pool](int n, const std::function<void(int, int)>& body) {
    constexpr int kPiece = 32;
    run_tiles_in_order(
        pool, (n + kPiece - 1) / kPiece,
        [&](std::int64_t piece, int) {
          const int first = static_cast<int>(piece) * kPiece;
          body(first, std::min(n, first + kPiece));
        },
        [](std::int64_t) {});
  };
  const zandik::GenotypePlanes planes(nind, nsnp, in.genotypes.snp.data(), runner);
  std::vector<char> snp_one_sex(static_cast<std::size_t>(nsnp));
  for (int s = 0; s < nsnp; ++s) snp_one_sex[static_cast<std::size_t>(s)] = in.one_sex(in.data_file_of(s + 1));
  const bool any_one_sex = std::find(snp_one_sex.begin(), snp_one_sex.end(), 1) != snp_one_sex.end();
  const ScreenTraits st = make_screen_traits(in, planes, any_one_sex, runner);
  const zandik::ScreenPath path = zandik::best_screen_path();

  std::vector<Worker> workers(static_cast<std::size_t>(pool.size()));
  std::vector<std::vector<Candidate>> kept(static_cast<std::size_t>(window));  // tile t in slot t % window
  SharedAdmissionBound shared(toplist2.pvalues());

  auto work = [&](std::int64_t itile, int iworker) {
    const PairTiles::Tile tile = tiles[itile];
    Worker& w = workers[static_cast<std::size_t>(iworker)];
    std::vector<Candidate>& out = kept[static_cast<std::size_t>(itile % window)];
    out.clear();
    auto bound = [&] { return shared.get(); };
    const int isnp1 = tile.s1 + 1;
    const GenotypeCode* geno1 = in.genotypes.column(isnp1);
    auto keep = [&](int s2, int itrait, int k, double p) {
      if (!(p <= bound())) return;
      shared.offer(p);
      out.push_back({s2 + 1, itrait, k, p});
    };
    // The exact test of one pair and trait; its results at or below the bound
    // are kept. The tail is taken only where t reaches the cut: below it the
    // p-value lies above the bound.
    auto test = [&](int s2, int itrait, bool one_sex) {
      zandik::ContrastT ct;
      if (!zandik::two_snp_contrast_t(nind, in.traits.column(itrait), geno1, in.genotypes.column(s2 + 1), nfixdf,
                                      in.misscode, one_sex ? in.sex.data() : nullptr, in.sexcode, ct)) {
        for (int k = 2; k <= 5; ++k) keep(s2, itrait, k, kNotTestable);
        return;
      }
      const double cut = w.cut.cut(ct.df, bound());
      for (int k = 2; k <= 5; ++k) {
        double t = ct.t[k - 2];
        if (t < cut) continue;
        keep(s2, itrait, k, zandik::t_test_two_sided(t, ct.df, ct.mse));
      }
    };
    for (int v = 0; v < (any_one_sex ? 2 : 1); ++v) {
      bool any = false;
      for (int s2 = tile.first; s2 < tile.last && !any; ++s2)
        any = (snp_one_sex[static_cast<std::size_t>(tile.s1)] || snp_one_sex[static_cast<std::size_t>(s2)]) == (v == 1);
      if (!any) continue;
      for (int itrait = 1; itrait <= in.ntrait(); ++itrait) {
        const auto t = static_cast<std::size_t>(itrait - 1);
        w.screen.run(path, planes, *st.traits[v][t], tile.s1, tile.first, tile.last, nfixdf, st.same_used[v][t] != 0);
        for (int s2 = tile.first; s2 < tile.last; ++s2) {
          const bool one_sex = snp_one_sex[static_cast<std::size_t>(tile.s1)] || snp_one_sex[static_cast<std::size_t>(s2)];
          if (one_sex != (v == 1)) continue;
          const int p = s2 - tile.first;
          switch (w.screen.status(p)) {
            case zandik::RowScreen::Status::kEmptyCell:
              if (kNotTestable <= bound()) test(s2, itrait, one_sex);
              break;
            case zandik::RowScreen::Status::kNoErrorDf:
              if (1.0 <= bound()) test(s2, itrait, one_sex);
              break;
            case zandik::RowScreen::Status::kBounded: {
              const double cut = w.cut.cut(w.screen.df(p), bound());
              const auto& tmax = w.screen.tmax(p);
              if (!(tmax[0] < cut && tmax[1] < cut && tmax[2] < cut && tmax[3] < cut)) test(s2, itrait, one_sex);
              break;
            }
          }
        }
      }
    }
  };

  auto finish = [&](std::int64_t itile) {
    auto& out = kept[static_cast<std::size_t>(itile % window)];
    std::sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
      if (a.isnp2 != b.isnp2) return a.isnp2 < b.isnp2;
      if (a.itrait != b.itrait) return a.itrait < b.itrait;
      return a.itest < b.itest;
    });
    const int isnp1 = tiles[itile].s1 + 1;
    for (const Candidate& c : out) toplist2.offer(c.p, {c.itest, c.itrait, isnp1, c.isnp2});
    out.clear();
  };

  run_tiles_in_order(pool, ntiles, work, finish);
}

}  // namespace zandik::scan

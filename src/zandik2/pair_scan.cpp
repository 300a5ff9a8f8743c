// zandik2's pairwise scan on every core, screened where the trait allows.
//
// Why the table is the sequential loop's. Let P be the last p-value of toplist2
// when the sequential loop ends: the table then holds the ntop2 smallest of
// its starting values and of all results, so any table that has seen only some
// of them ends at or above P. A result above P may enter the sequential table
// and drop out later, but it never changes where a result at or below P lands
// (MYSORT compares such a value with it only as "smaller", and the rows before
// it are the same whether it is there or not). Replaying in scan order only
// the results at or below some bound B >= P therefore gives the sequential
// table exactly, rows, ties and their order included.
//
// The threads share B (SharedAdmissionBound: the last row of a table of all
// the contrasts kept so far by any thread, so B >= P at all times). A tile
// keeps the contrasts at or below B and leaves out a pair only when no
// contrast of it can be at or below B: screened out (block_pair_screen.cpp
// argues why the screen's bound covers the exact routine's t value), or a
// contrast whose exact t lies below the cut of B, whose p-value is then above
// B (its tail is not taken). Every other contrast is computed by the exact
// routine and kept with its exact values (P_I computed for the pairs with a
// kept contrast only). At the end of a tile's turn its contrasts, sorted by
// second SNP, trait and contrast (the sequential loop's order), go through the
// one top-list update.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/conventions.hpp"
#include "common/genotype_planes.hpp"
#include "common/pair_screen.hpp"
#include "scan/parallel_scan.hpp"
#include "zandik2/block_pair_screen.hpp"
#include "zandik2/scans.hpp"

namespace zandik2 {
namespace {

namespace scan = zandik::scan;

constexpr int kPairsPerTile = 128;  // second SNPs of a pair tile

// A contrast kept by its tile for the replay: k 1 (AA) .. 4 (DD).
struct KeptContrast {
  int isnp2, itrait, k;
  double p, pi, estimate, t;
};

// The screen's view of the traits whose families have one record each, on
// all records (variant 0) and, when some pair is tested in one sex, on that
// sex (variant 1); none for the other traits. same_used[v][t]: trait t + 1 is
// screened like trait t and uses the same records (0-based t).
struct PairScreens {
  std::unique_ptr<zandik::GenotypePlanes> planes;
  std::vector<char> screened;  // per trait (0-based)
  std::vector<std::unique_ptr<zandik::ScreenTrait>> traits[2];
  std::vector<char> same_used[2];
  zandik::ScreenPath path = zandik::ScreenPath::kPortable;
};

PairScreens make_pair_screens(const BlockScanInputs& in, bool any_one_sex, const zandik::RangeRunner& runner) {
  PairScreens ps;
  const int ntrait = in.ntrait();
  for (int t = 1; t <= ntrait; ++t) ps.screened.push_back(one_record_screenable(in.trait(t)) ? 1 : 0);
  if (std::find(ps.screened.begin(), ps.screened.end(), 1) == ps.screened.end()) return ps;
  ps.planes = std::make_unique<zandik::GenotypePlanes>(in.genotypes.nind, in.nsnp(), in.genotypes.snp.data(), runner);
  ps.path = zandik::best_screen_path();
  const auto nwords = static_cast<std::size_t>(ps.planes->nwords());
  for (int v = 0; v < (any_one_sex ? 2 : 1); ++v) {
    for (int t = 1; t <= ntrait; ++t) {
      const auto ti = static_cast<std::size_t>(t - 1);
      ps.traits[v].push_back(ps.screened[ti] ? std::make_unique<zandik::ScreenTrait>(one_record_screen_trait(
                                                   *ps.planes, in.trait(t), v, runner))
                                             : nullptr);
      const auto& cur = ps.traits[v].back();
      const bool same = t > 1 && cur && ps.traits[v][ti - 1] &&
                        std::equal(cur->used(), cur->used() + nwords, ps.traits[v][ti - 1]->used());
      ps.same_used[v].push_back(same ? 1 : 0);
    }
  }
  return ps;
}

// One thread's state: its cut cache, its screen, its test and the p-values its
// tile offers to the shared bound.
struct Worker {
  zandik::AdmissionCut cut;
  OneRecordRowScreen screen;
  TwoSnpTestSteps steps;
  std::vector<double> offers;
};

// The work of one tile, SNP s1 against first .. last - 1 on every trait: its
// contrasts at or below the shared bound into out, in any order.
class TileScan {
 public:
  TileScan(const BlockScanInputs& in, const PairScreens& ps, const std::vector<char>& snp_one_sex,
           scan::SharedAdmissionBound& shared, Worker& w, scan::PairTiles::Tile tile, std::vector<KeptContrast>& out)
      : in_(in), ps_(ps), snp_one_sex_(snp_one_sex), shared_(shared), w_(w), tile_(tile), out_(out),
        geno1_(in.geno(tile.s1 + 1)) {}

  // The tile's kept p-values go to the shared bound at once at its end (one
  // lock instead of one per result; the bound then falls a tile later, which
  // only lets more results through to the replay).
  void run() {
    w_.offers.clear();
    tests();
    shared_.offer(w_.offers);
  }

 private:
  void tests() {
    for (int v = 0; v < 2 && ps_.planes; ++v) {
      bool any = false;
      for (int s2 = tile_.first; s2 < tile_.last && !any; ++s2) any = sexonly(s2) == v;
      if (!any || ps_.traits[v].empty()) continue;
      for (int itrait = 1; itrait <= in_.ntrait(); ++itrait)
        if (ps_.screened[static_cast<std::size_t>(itrait - 1)]) screened_trait(v, itrait);
    }
    for (int itrait = 1; itrait <= in_.ntrait(); ++itrait) {
      if (ps_.screened[static_cast<std::size_t>(itrait - 1)]) continue;
      for (int s2 = tile_.first; s2 < tile_.last; ++s2) test(s2, itrait, false);
    }
  }

  int sexonly(int s2) const {
    return (snp_one_sex_[static_cast<std::size_t>(tile_.s1)] || snp_one_sex_[static_cast<std::size_t>(s2)]) ? 1 : 0;
  }

  void keep(int s2, int itrait, int k, double p, double pi, double estimate, double t) {
    if (!(p <= shared_.get())) return;
    w_.offers.push_back(p);
    out_.push_back({s2 + 1, itrait, k, p, pi, estimate, t});
  }

  // The pairs of the tile in sex setting v on a screened trait: tested where
  // the screen cannot rule them out (empty cells and pairs without error df
  // have the fixed p-values 0.999 and 1).
  void screened_trait(int v, int itrait) {
    const auto ti = static_cast<std::size_t>(itrait - 1);
    w_.screen.run(ps_.path, *ps_.planes, *ps_.traits[v][ti], tile_.s1, tile_.first, tile_.last, in_.nfixdf,
                  ps_.same_used[v][ti] != 0);
    for (int s2 = tile_.first; s2 < tile_.last; ++s2) {
      if (sexonly(s2) != v) continue;
      const int p = s2 - tile_.first;
      bool can_enter = false;
      switch (w_.screen.status(p)) {
        case OneRecordRowScreen::Status::kEmptyCell:
          can_enter = zandik::kNotTestable <= shared_.get();
          break;
        case OneRecordRowScreen::Status::kNoErrorDf:
          can_enter = 1.0 <= shared_.get();
          break;
        case OneRecordRowScreen::Status::kBounded:
          can_enter = !below_cut(w_.screen.tmax(p), w_.cut.cut(w_.screen.df(p), shared_.get()));
          break;
      }
      if (can_enter) test(s2, itrait, true);
    }
  }

  // The exact test of one pair and trait, its contrasts at or below the bound
  // kept; a contrast's tail only where its t reaches the cut, P_I only for a
  // pair with a kept contrast (fitted with the cells when the pair passed the
  // screen: most such pairs keep a contrast).
  void test(int s2, int itrait, bool screened) {
    TwoSnpTestSteps& steps = w_.steps;
    if (!steps.fit(in_.trait(itrait), geno1_, in_.geno(s2 + 1), in_.nfixdf, sexonly(s2), screened)) {
      const double nt = zandik::kNotTestable;
      for (int k = 1; k <= 4; ++k) keep(s2, itrait, k, nt, nt, nt, nt);
      return;
    }
    const double cut = w_.cut.cut(steps.df(), shared_.get());
    bool have_pi = false;
    double sse_reduced = 0.0, f = 0.0, pi = 0.0;  // of the additive fit, once
    for (int i = 0; i < 4; ++i) {
      // raw_t is the exact test's own t: +infinity where its residuals are
      // rounding noise and the contrast lies beyond its rounding (p 0), 0 where
      // it does not, not a number where no t exists (p 1, never skipped), so a
      // t below the cut has a p-value above the bound under every rule.
      if (steps.raw_t(i) < cut) continue;
      double t = 0.0;
      const double p = steps.contrast_pvalue(i, t);
      if (!(p <= shared_.get())) continue;
      if (!have_pi) steps.interaction(sse_reduced, f, pi);
      have_pi = true;
      keep(s2, itrait, i + 1, p, pi, steps.estimate(i), t);
    }
  }

  const BlockScanInputs& in_;
  const PairScreens& ps_;
  const std::vector<char>& snp_one_sex_;
  scan::SharedAdmissionBound& shared_;
  Worker& w_;
  scan::PairTiles::Tile tile_;
  std::vector<KeptContrast>& out_;
  const zandik::GenotypeCode* geno1_;
};

}  // namespace

void pairwise_scan(const BlockScanInputs& in, TopList2& toplist2) { pairwise_scan(in, toplist2, scan::scan_threads()); }

void pairwise_scan(const BlockScanInputs& in, TopList2& toplist2, int nthreads) {
  const int nsnp = in.nsnp();
  if (nsnp < 2 || toplist2.nrows() == 0 || in.ntrait() == 0) {
    toplist2.sort_by_keys();
    return;
  }
  const scan::PairTiles tiles(nsnp, kPairsPerTile);
  scan::WorkerPool pool(nthreads);
  const int window = scan::tile_window(pool.size());

  // The per-SNP preparations of the screen on the scan's threads.
  const zandik::RangeRunner runner = scan::range_runner(pool);
  std::vector<char> snp_one_sex(static_cast<std::size_t>(nsnp));
  for (int s = 0; s < nsnp; ++s) snp_one_sex[static_cast<std::size_t>(s)] = static_cast<char>(in.sexonly(in.data_file_of(s + 1)));
  const bool any_one_sex = std::find(snp_one_sex.begin(), snp_one_sex.end(), 1) != snp_one_sex.end();
  const PairScreens ps = make_pair_screens(in, any_one_sex, runner);

  std::vector<Worker> workers(static_cast<std::size_t>(pool.size()));
  std::vector<std::vector<KeptContrast>> kept(static_cast<std::size_t>(window));  // tile t in slot t % window
  toplist2.settle();
  scan::SharedAdmissionBound shared(toplist2.pvalues());

  auto work = [&](std::int64_t itile, int iworker) {
    std::vector<KeptContrast>& out = kept[static_cast<std::size_t>(itile % window)];
    out.clear();
    TileScan(in, ps, snp_one_sex, shared, workers[static_cast<std::size_t>(iworker)], tiles[itile], out).run();
  };

  auto finish = [&](std::int64_t itile) {
    std::vector<KeptContrast>& out = kept[static_cast<std::size_t>(itile % window)];
    std::sort(out.begin(), out.end(), [](const KeptContrast& a, const KeptContrast& b) {
      if (a.isnp2 != b.isnp2) return a.isnp2 < b.isnp2;
      if (a.itrait != b.itrait) return a.itrait < b.itrait;
      return a.k < b.k;
    });
    const int isnp1 = tiles[itile].s1 + 1;
    for (const KeptContrast& c : out) toplist2.offer({c.p, c.pi, c.p, c.estimate, c.t}, {c.k + 1, c.itrait, isnp1, c.isnp2});
    out.clear();
  };

  scan::run_tiles_in_order(pool, tiles.size(), work, finish);
  toplist2.sort_by_keys();
}

}  // namespace zandik2

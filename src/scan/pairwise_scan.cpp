#include "scan/pairwise_scan.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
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
// (and any others) therefore gives the sequential table exactly.
//
// The threads share B: the largest of the ntop2 smallest values offered to it
// (and of the table's starting values), where each result offers at most one
// value and that value is at or above its exact p-value. Those values lie above
// the ntop2 smallest exact p-values of the results that offered them, so B >= P
// at all times, and B only falls. A result offers its known value (0.999 for a
// pair with an empty cell, 1 for one without error df) or an upper bound on its
// p-value from the screen's lower bound on its |t| (the tail at that bound less
// a relative 1e-4, above the tail of any larger t as AdmissionCut argues).
//
// A test whose screen bounds put all four p-values above B is not run. Every
// other test is deferred: its pair, trait and bounds are kept, in scan order,
// and tested with the exact routine only after the screening, when B has
// fallen as far as it will, and again only if a bound still reaches B's cut
// (the deferred list is pruned by the same rule while it grows). The exact
// results at or below B are offered to toplist2 in scan order through the one
// top-list update, exactly as the sequential loop would offer them.
//
// Should the deferred list stay too large after pruning (a large table, whose
// B falls slowly, or results tied at B), the screening ends a round: no tile
// is handed out any more, the tiles handed out are finished, and the tests
// deferred so far (a prefix of the scan) are run on every thread against B as
// it then stands and their results offered in scan order; the next round
// screens the tiles after them against the lowered B. Every round's bound lies
// at or above P, so the results offered, round after round, are all those at
// or below P (and some others) in scan order, and the table is the sequential
// one. The list then holds at most the table's rows and a margin, with the
// tests of the tiles that were being screened when a round ended.

namespace zandik::scan {
namespace {

constexpr int kTileSnps = 128;          // second SNPs of one tile
constexpr int kLeadTileSnps = 16;       // second SNPs of a tile of row 0 (doubled row by row up to kTileSnps)
constexpr std::size_t kExactPiece = 4;  // exact tests of one piece of the exact pass
constexpr std::size_t kMaxFits = std::size_t{1} << 15;  // fits kept for the reports (some 20 MB)
constexpr int kScreenWindow = 64;       // tiles per thread that may run past the oldest unfinished one

// A test of a pair and trait held for the exact pass: the screen's bounds, or
// (df 0 and a known p) a pair whose four p-values need no test.
struct Deferred {
  int s1, s2, itrait;  // 0-based SNPs
  int df;
  double known;        // the four p-values when df is 0
  bool one_sex;
  std::array<float, 4> tmax;  // rounded up
};

// x rounded up to a float.
float float_above(double x) {
  auto f = static_cast<float>(x);
  if (static_cast<double>(f) < x) f = std::nextafter(f, std::numeric_limits<float>::infinity());
  return f;
}

// A result of the exact pass, in the sequential scan's order.
struct Candidate {
  int isnp1, isnp2, itrait, itest;
  double p;
};

// Whether a deferred test can still give a result at or below the bound;
// cut(df) is the admission cut of df at that bound, or a lower one.
template <class Cut>
bool may_enter(const Deferred& d, const Cut& cut, double bound) {
  if (d.df <= 0) return d.known <= bound;
  const double c = cut(d.df);
  return d.tmax[0] >= c || d.tmax[1] >= c || d.tmax[2] >= c || d.tmax[3] >= c;
}

// The admission cuts of one exact pass at its bound, made once for every df
// among its tests on the pool's threads (a cut costs a quantile, and each
// thread making its own for every df it meets kept the pass's first tests
// waiting on them), then read by every thread.
class ExactCuts {
 public:
  ExactCuts(const std::vector<Deferred>& tests, double bound, WorkerPool& pool) : bound_(bound) {
    int maxdf = 0;
    for (const Deferred& d : tests) maxdf = std::max(maxdf, d.df);
    cut_.assign(static_cast<std::size_t>(maxdf) + 1, std::numeric_limits<double>::quiet_NaN());
    std::vector<char> seen(cut_.size(), 0);
    std::vector<int> dfs;
    for (const Deferred& d : tests) {
      if (d.df <= 0 || seen[static_cast<std::size_t>(d.df)]) continue;
      seen[static_cast<std::size_t>(d.df)] = 1;
      dfs.push_back(d.df);
    }
    run_tiles_in_order(
        pool, static_cast<std::int64_t>(dfs.size()),
        [&](std::int64_t k, int) {
          const int df = dfs[static_cast<std::size_t>(k)];
          cut_[static_cast<std::size_t>(df)] = zandik::admission_cut(df, bound_);
        },
        [](std::int64_t) {});
  }
  double operator()(int df) const {
    if (df > 0 && static_cast<std::size_t>(df) < cut_.size() && !std::isnan(cut_[static_cast<std::size_t>(df)]))
      return cut_[static_cast<std::size_t>(df)];
    return zandik::admission_cut(df, bound_);  // a df that no test had: the exact test disagreed with the counts
  }

 private:
  double bound_;
  std::vector<double> cut_;  // by df; not a number for the dfs of no test
};

// The exact test of a deferred test that may enter: its results at or below
// the bound, in contrast order. The tail is taken only where t reaches the
// cut: below it the p-value lies above the bound. With fits, the test is made
// as the reports' one (the additive model too: the contrasts come out the
// same) and its fit kept there when it gives a result.
void run_deferred(const ScanInputs& in, const Deferred& d, const ExactCuts& cuts, double bound,
                  std::vector<Candidate>& out, std::vector<KeptFits::Entry>* fits) {
  if (d.df <= 0) {
    for (int k = 2; k <= 5; ++k) out.push_back({d.s1 + 1, d.s2 + 1, d.itrait, k, d.known});
    return;
  }
  const int* sex = d.one_sex ? in.sex.data() : nullptr;
  const double* pheno = in.traits.column(d.itrait);
  const GenotypeCode* geno1 = in.genotypes.column(d.s1 + 1);
  const GenotypeCode* geno2 = in.genotypes.column(d.s2 + 1);
  zandik::TwoLocusFit fit;
  zandik::ContrastT ct;
  bool testable;
  if (fits != nullptr) {
    zandik::two_snp_fit(in.nind(), pheno, geno1, geno2, in.traits.nfixdf, in.misscode, sex, in.sexcode, fit);
    testable = zandik::two_snp_contrast_t_of(fit, ct);
  } else {
    testable = zandik::two_snp_contrast_t(in.nind(), pheno, geno1, geno2, in.traits.nfixdf, in.misscode, sex,
                                          in.sexcode, ct);
  }
  const std::size_t before = out.size();
  double pmin = kNotTestable;
  if (!testable) {  // the counts said otherwise; kept for safety
    for (int k = 2; k <= 5; ++k)
      if (kNotTestable <= bound) out.push_back({d.s1 + 1, d.s2 + 1, d.itrait, k, kNotTestable});
  } else {
    const double c = cuts(ct.df);
    pmin = 1.0;
    for (int k = 2; k <= 5; ++k) {
      double t = ct.t[k - 2];
      if (t < c) continue;
      const double p = zandik::t_test_two_sided(t, ct.df, ct.mse);
      if (p <= bound) {
        out.push_back({d.s1 + 1, d.s2 + 1, d.itrait, k, p});
        pmin = std::min(pmin, p);
      }
    }
  }
  if (fits != nullptr && out.size() > before) fits->push_back({d.s1 + 1, d.s2 + 1, d.itrait, pmin, fit});
}

// The deferred tests of one tile, on cache lines of their own: neighbouring
// tiles are screened on other threads at once.
struct alignas(64) TileTests {
  std::vector<Deferred> tests;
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

// One thread's state: its cut cache, its screen and the offers of its tile,
// on cache lines of its own (the vectors' ends move as a tile runs).
struct alignas(64) Worker {
  zandik::AdmissionCut cut;
  zandik::RowScreen screen;
  std::vector<double> offers;
};

// The offers of a tile's screen to the shared bound (made at once at the end
// of the tile) and its deferred tests.
class TileScreen {
 public:
  TileScreen(SharedAdmissionBound& shared, Worker& w, std::vector<Deferred>& out) : shared_(shared), w_(w), out_(out) {
    w_.offers.clear();
  }
  ~TileScreen() { shared_.offer(w_.offers); }
  TileScreen(const TileScreen&) = delete;
  TileScreen& operator=(const TileScreen&) = delete;

  void known(int s1, int s2, int itrait, bool one_sex, double p) {
    if (!(p <= shared_.get())) return;
    w_.offers.insert(w_.offers.end(), 4, p);
    out_.push_back({s1, s2, itrait, 0, p, one_sex, {}});
  }

  void bounded(int s1, int s2, int itrait, bool one_sex, int df, const zandik::ContrastBounds& b) {
    const double c = w_.cut.cut(df, shared_.get());
    if (b.tmax[0] < c && b.tmax[1] < c && b.tmax[2] < c && b.tmax[3] < c) return;
    out_.push_back({s1, s2, itrait, df, 0.0, one_sex,
                    {float_above(b.tmax[0]), float_above(b.tmax[1]), float_above(b.tmax[2]), float_above(b.tmax[3])}});
    for (int j = 0; j < 4; ++j) {
      double t = b.tmin[j] * (1.0 - 1e-4);
      if (!(t >= c) || !(t > 0.0)) continue;  // below the cut: the tail lies above the bound
      w_.offers.push_back(zandik::t_test_two_sided(t, df, 1.0));
    }
  }

 private:
  SharedAdmissionBound& shared_;
  Worker& w_;
  std::vector<Deferred>& out_;
};


// The order of the kept fits: first SNP, second SNP, trait.
std::array<int, 3> fit_key(const KeptFits::Entry& e) { return {e.isnp1, e.isnp2, e.itrait}; }

// Whether each SNP (0-based) lies in the file tested in one sex.
std::vector<char> one_sex_snps(const ScanInputs& in) {
  std::vector<char> snp_one_sex(static_cast<std::size_t>(in.nsnp()));
  for (int s = 0; s < in.nsnp(); ++s) snp_one_sex[static_cast<std::size_t>(s)] = in.one_sex(in.data_file_of(s + 1));
  return snp_one_sex;
}

// The tile after which the run's work starts: once every thread has screened
// a few tiles of full length (after the short ones of the first rows), the
// page faults of their screens' buffers, one after another, are behind them,
// and the work's own do not add to them.
std::int64_t start_work_tile(const PairTiles& tiles, int nthreads) {
  const std::int64_t ntiles = tiles.size();
  std::int64_t first_full = 0;
  while (first_full < ntiles && tiles[first_full].last - tiles[first_full].first < kTileSnps) ++first_full;
  return std::min<std::int64_t>(ntiles, first_full + 2 * static_cast<std::int64_t>(nthreads)) - 1;
}

// One pairwise scan of a table with rows, on at least two SNPs and one trait.
// The steps, in the order run() takes them: the set-up (constructor); rounds
// of screening, each tile screened on some thread (screen_tile) and its
// deferred tests held in scan order (hold_tile, which ends the round when they
// stay too many), each round followed by the exact pass of the tests held
// (run_held); then toplist2 settled, the kept fits sorted (sort_fits) and the
// threads' buffers freed (free_on_threads). The members are the state these
// steps share: what the set-up makes once, the threads' screens and the
// tiles' lists, the shared bound, the held tests and the exact pass's slots.
class PairwiseScan {
 public:
  // fits: the kept fits to fill, or nullptr.
  PairwiseScan(const ScanInputs& in, TopList2& toplist2, const PairwiseExtras& extras,
               std::vector<KeptFits::Entry>* fits, int nthreads, std::size_t min_held);
  PairwiseScan(const PairwiseScan&) = delete;
  PairwiseScan& operator=(const PairwiseScan&) = delete;

  void run();

 private:
  // Starts the run's work (extras.on_screening) the first time it is called.
  void start_work();
  // Whether the pair of 0-based SNPs is tested in one sex.
  bool pair_one_sex(int s1, int s2) const {
    return snp_one_sex_[static_cast<std::size_t>(s1)] || snp_one_sex_[static_cast<std::size_t>(s2)];
  }
  // Work of the screening on any thread: every pair and trait of the tile
  // screened against the shared bound, the tests that may enter deferred in
  // the tile's slot and the bounds they give offered to the shared bound.
  void screen_tile(std::int64_t itile, int iworker);
  // One trait of screen_tile, on the tile's pairs of variant v (1: tested in
  // one sex).
  void screen_trait(const PairTiles::Tile& tile, int v, int itrait, Worker& w, TileScreen& offers);
  // Finish of the screening, in tile order: the tile's deferred tests go to
  // the held list in scan order (and the run's work starts past
  // start_work_at_); whether the screening goes on after the tile: not when
  // the held tests stay too many after those that the bound rules out are
  // dropped.
  bool hold_tile(std::int64_t itile);
  // The exact pass of the tests held: those that may still enter, in pieces
  // of a few on every thread (their costs differ little once the others are
  // left out), the results offered piece by piece in scan order; the held
  // list then starts again empty.
  void run_held();
  // Work of the exact pass on any thread: the exact tests of one piece, their
  // results (and fits) in the piece's slot.
  void run_exact_piece(std::int64_t piece, const ExactCuts& cuts, double bound);
  // Finish of the exact pass, in piece order: the piece's results offered to
  // toplist2 through its one top-list update, its fits kept.
  void offer_exact_piece(std::int64_t piece);
  // The fits of a piece added to the kept fits, up to max_fits_; when they
  // would pass it, the kept fits whose results all lie above the bound are
  // dropped first.
  void keep_fits(std::vector<KeptFits::Entry>& found);
  // The exact tests run in scan order, so the fits come sorted: checked, and
  // sorted only if they are not.
  void sort_fits();
  // The threads' screens and the tiles' lists of deferred tests, some
  // thousands of blocks made on every thread, are freed on every thread, each
  // its own share: freed on the way out, they would all go in turn through
  // this one thread, each block back to the heap of the thread that made it.
  void free_on_threads();
  // The room of the kept fits, taken at once in the set-up (a block that
  // grows and moves is unmapped while every thread runs); returns the part
  // that the table's rows fill, which the run's work may map ahead.
  std::span<std::byte> take_fits_room();

  const ScanInputs& in_;
  TopList2& toplist2_;
  const PairwiseExtras& extras_;
  std::vector<KeptFits::Entry>* const fits_;

  // The set-up: the tiles and the threads, and the per-SNP preparations made
  // on the scan's threads.
  const PairTiles tiles_;
  const std::int64_t ntiles_;
  WorkerPool pool_;
  const int window_;         // slots of the exact pass's pieces
  const int screen_window_;  // slots of the screened tiles
  const zandik::RangeRunner runner_;
  const zandik::GenotypePlanes planes_;
  const std::vector<char> snp_one_sex_;
  const bool any_one_sex_;
  const ScreenTraits st_;
  const zandik::ScreenPath path_;
  // The fits kept: a few more than the table's rows, up to kMaxFits, those
  // whose results all lie above the bound dropped first; past that no more are
  // kept.
  const std::size_t max_fits_;
  const std::span<std::byte> fits_room_;
  const std::int64_t start_work_at_;
  bool work_started_ = false;

  // The screening: each thread's state, the tiles' deferred tests (tile t in
  // slot t % screen_window_) and the bound that the threads share.
  std::vector<Worker> workers_;
  std::vector<TileTests> screened_;
  SharedAdmissionBound shared_;

  // The deferred tests of the round in scan order, pruned (with a cut cache of
  // their own) when they pass prune_at_, and the round ended when they stay
  // above max_held_ / 2 after passing max_held_. The first tiles, screened
  // against the loosest bound, defer most of their tests; a prune once the list
  // has doubled since the last one drops those that the bound has ruled out
  // since, so the list stays near what may still enter (at a cost linear in
  // the tests held) instead of growing, and being copied, to max_held_.
  std::vector<Deferred> held_;
  const std::size_t max_held_;
  const std::size_t first_prune_;
  std::size_t prune_at_;
  zandik::AdmissionCut finish_cut_;

  // The exact pass: each piece's results (and fits) in slot piece % window_,
  // and the held tests that may enter. A slot's room for a piece's fits is
  // taken by the thread that first runs a piece in it, in the exact pass,
  // rather than for every slot in the set-up, one after another.
  std::vector<std::vector<Candidate>> results_;
  std::vector<std::vector<KeptFits::Entry>> piece_fits_;
  std::vector<std::size_t> entering_;
  // A fit enters with its smallest result at or below the bound of its pass,
  // so a drop at a bound that has not fallen since the last drop would find
  // nothing to drop: the kept fits are gone through only when it has fallen.
  double dropped_at_ = std::numeric_limits<double>::infinity();
};

PairwiseScan::PairwiseScan(const ScanInputs& in, TopList2& toplist2, const PairwiseExtras& extras,
                           std::vector<KeptFits::Entry>* fits, int nthreads, std::size_t min_held)
    : in_(in),
      toplist2_(toplist2),
      extras_(extras),
      fits_(fits),
      tiles_(in.nsnp(), kTileSnps, kLeadTileSnps),
      ntiles_(tiles_.size()),
      pool_(nthreads > 0 ? nthreads : scan_threads()),
      window_(tile_window(pool_.size())),
      screen_window_(pool_.size() <= 1 ? 1 : kScreenWindow * pool_.size()),
      runner_(range_runner(pool_)),
      planes_(in.nind(), in.nsnp(), in.genotypes.snp.data(), runner_),
      snp_one_sex_(one_sex_snps(in)),
      any_one_sex_(std::find(snp_one_sex_.begin(), snp_one_sex_.end(), 1) != snp_one_sex_.end()),
      st_(make_screen_traits(in, planes_, any_one_sex_, runner_)),
      path_(zandik::best_screen_path()),
      max_fits_(std::min(2 * static_cast<std::size_t>(toplist2.nrows()) + 1024, kMaxFits)),
      fits_room_(take_fits_room()),
      start_work_at_(start_work_tile(tiles_, pool_.size())),
      workers_(static_cast<std::size_t>(pool_.size())),
      screened_(static_cast<std::size_t>(screen_window_)),
      shared_(toplist2.pvalues()),
      max_held_(min_held + static_cast<std::size_t>(toplist2.nrows())),
      first_prune_(std::min(max_held_ / 2, 2 * static_cast<std::size_t>(toplist2.nrows()) + 2048)),
      prune_at_(first_prune_),
      results_(static_cast<std::size_t>(window_)),
      piece_fits_(fits != nullptr ? static_cast<std::size_t>(window_) : 0) {}

std::span<std::byte> PairwiseScan::take_fits_room() {
  if (fits_ == nullptr) return {};
  fits_->reserve(max_fits_);
  const std::size_t rows = std::min(static_cast<std::size_t>(toplist2_.nrows()), max_fits_);
  return std::as_writable_bytes(std::span<KeptFits::Entry>(fits_->data(), rows));
}

void PairwiseScan::run() {
  // Rounds of screening, each followed by the exact pass of what it held.
  for (std::int64_t first = 0; first < ntiles_;) {
    first += run_tiles_in_order(
        pool_, ntiles_ - first, [&](std::int64_t t, int iworker) { screen_tile(first + t, iworker); },
        [&](std::int64_t t) { return hold_tile(first + t); }, screen_window_);
    start_work();  // (the screening has held its tiles)
    run_held();
  }
  toplist2_.settle();
  sort_fits();
  free_on_threads();
}

void PairwiseScan::start_work() {
  if (extras_.on_screening && !work_started_) extras_.on_screening(fits_room_);
  work_started_ = true;
}

void PairwiseScan::screen_tile(std::int64_t itile, int iworker) {
  const PairTiles::Tile tile = tiles_[itile];
  Worker& w = workers_[static_cast<std::size_t>(iworker)];
  std::vector<Deferred>& out = screened_[static_cast<std::size_t>(itile % screen_window_)].tests;
  out.clear();
  TileScreen offers(shared_, w, out);
  for (int v = 0; v < (any_one_sex_ ? 2 : 1); ++v) {
    bool any = false;
    for (int s2 = tile.first; s2 < tile.last && !any; ++s2) any = pair_one_sex(tile.s1, s2) == (v == 1);
    if (!any) continue;
    for (int itrait = 1; itrait <= in_.ntrait(); ++itrait) screen_trait(tile, v, itrait, w, offers);
  }
}

void PairwiseScan::screen_trait(const PairTiles::Tile& tile, int v, int itrait, Worker& w, TileScreen& offers) {
  const auto t = static_cast<std::size_t>(itrait - 1);
  w.screen.run(path_, planes_, *st_.traits[v][t], tile.s1, tile.first, tile.last, in_.traits.nfixdf,
               st_.same_used[v][t] != 0, w.cut, shared_.get());
  for (int s2 = tile.first; s2 < tile.last; ++s2) {
    const bool one_sex = pair_one_sex(tile.s1, s2);
    if (one_sex != (v == 1)) continue;
    const int p = s2 - tile.first;
    switch (w.screen.status(p)) {
      case zandik::RowScreen::Status::kEmptyCell:
        offers.known(tile.s1, s2, itrait, one_sex, kNotTestable);
        break;
      case zandik::RowScreen::Status::kNoErrorDf:
        offers.known(tile.s1, s2, itrait, one_sex, 1.0);
        break;
      case zandik::RowScreen::Status::kBelowCut:
        break;
      case zandik::RowScreen::Status::kBounded:
        offers.bounded(tile.s1, s2, itrait, one_sex, w.screen.df(p), w.screen.bounds(p));
        break;
    }
  }
}

bool PairwiseScan::hold_tile(std::int64_t itile) {
  if (itile >= start_work_at_) start_work();
  auto& out = screened_[static_cast<std::size_t>(itile % screen_window_)].tests;
  // The tile screened trait by trait: its tests put in scan order (second
  // SNP, then trait) before they join the held ones.
  std::sort(out.begin(), out.end(), [](const Deferred& a, const Deferred& b) {
    return a.s2 != b.s2 ? a.s2 < b.s2 : a.itrait < b.itrait;
  });
  held_.insert(held_.end(), out.begin(), out.end());
  out.clear();
  if (held_.size() <= prune_at_) return true;
  const bool full = held_.size() > max_held_;
  const double bound = shared_.get();
  const auto cut = [&](int df) { return finish_cut_.cut(df, bound); };
  std::erase_if(held_, [&](const Deferred& d) { return !may_enter(d, cut, bound); });
  prune_at_ = std::min(max_held_, std::max(first_prune_, 2 * held_.size()));
  return !full || held_.size() <= max_held_ / 2;
}

void PairwiseScan::run_held() {
  const double bound = shared_.get();
  const ExactCuts cuts(held_, bound, pool_);
  entering_.clear();
  for (std::size_t k = 0; k < held_.size(); ++k)
    if (may_enter(held_[k], cuts, bound)) entering_.push_back(k);
  const auto npieces = static_cast<std::int64_t>((entering_.size() + kExactPiece - 1) / kExactPiece);
  run_tiles_in_order(
      pool_, npieces, [&](std::int64_t piece, int) { run_exact_piece(piece, cuts, bound); },
      [&](std::int64_t piece) { offer_exact_piece(piece); });
  held_.clear();
  prune_at_ = first_prune_;
}

void PairwiseScan::run_exact_piece(std::int64_t piece, const ExactCuts& cuts, double bound) {
  const auto slot = static_cast<std::size_t>(piece % window_);
  auto& out = results_[slot];
  out.clear();
  std::vector<KeptFits::Entry>* found = fits_ != nullptr ? &piece_fits_[slot] : nullptr;
  if (found != nullptr) {
    found->clear();
    found->reserve(kExactPiece);
  }
  const std::size_t first = static_cast<std::size_t>(piece) * kExactPiece;
  const std::size_t last = std::min(entering_.size(), first + kExactPiece);
  for (std::size_t k = first; k < last; ++k) run_deferred(in_, held_[entering_[k]], cuts, bound, out, found);
}

void PairwiseScan::offer_exact_piece(std::int64_t piece) {
  const auto slot = static_cast<std::size_t>(piece % window_);
  for (const Candidate& c : results_[slot]) toplist2_.offer(c.p, {c.itest, c.itrait, c.isnp1, c.isnp2});
  if (fits_ != nullptr) keep_fits(piece_fits_[slot]);
}

void PairwiseScan::keep_fits(std::vector<KeptFits::Entry>& found) {
  std::vector<KeptFits::Entry>& kept = *fits_;
  if (kept.size() + found.size() > max_fits_ && shared_.get() < dropped_at_) {
    const double bound = shared_.get();
    std::erase_if(kept, [bound](const KeptFits::Entry& e) { return !(e.pmin <= bound); });
    dropped_at_ = bound;
  }
  for (KeptFits::Entry& e : found)
    if (kept.size() < max_fits_) kept.push_back(std::move(e));
  found.clear();
}

void PairwiseScan::sort_fits() {
  if (fits_ == nullptr) return;
  const auto by_key = [](const KeptFits::Entry& a, const KeptFits::Entry& b) { return fit_key(a) < fit_key(b); };
  if (!std::is_sorted(fits_->begin(), fits_->end(), by_key)) std::sort(fits_->begin(), fits_->end(), by_key);
}

void PairwiseScan::free_on_threads() {
  pool_.run([&](int w) {
    const auto step = static_cast<std::size_t>(pool_.size());
    workers_[static_cast<std::size_t>(w)] = Worker();
    for (auto t = static_cast<std::size_t>(w); t < screened_.size(); t += step) screened_[t] = TileTests();
  });
}

}  // namespace

const zandik::TwoLocusFit* KeptFits::find(int isnp1, int isnp2, int itrait) const {
  const std::array<int, 3> wanted{isnp1, isnp2, itrait};
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), wanted,
                                   [](const Entry& e, const std::array<int, 3>& k) { return fit_key(e) < k; });
  return it != entries_.end() && fit_key(*it) == wanted ? &it->fit : nullptr;
}

void pairwise_scan(const ScanInputs& in, TopList2& toplist2, int nthreads, std::size_t min_held) {
  pairwise_scan(in, toplist2, PairwiseExtras{}, nthreads, min_held);
}

void pairwise_scan(const ScanInputs& in, TopList2& toplist2, const PairwiseExtras& extras, int nthreads,
                   std::size_t min_held) {
  std::vector<KeptFits::Entry>* const fits = extras.fits != nullptr ? &extras.fits->entries_ : nullptr;
  if (fits != nullptr) fits->clear();
  toplist2.settle();  // its p-values start the shared bound
  // A table without rows keeps nothing, and a test changes nothing else; the
  // run's work still starts, with no room to map.
  if (in.nsnp() < 2 || toplist2.nrows() == 0 || in.ntrait() < 1) {
    if (extras.on_screening) extras.on_screening({});
    return;
  }
  PairwiseScan(in, toplist2, extras, fits, nthreads, min_held).run();
}

}  // namespace zandik::scan

#pragma once
// Scans on every core whose outcome is that of the scan in order.
//
// run_tiles_in_order is the one driver: a scan is cut into tiles numbered in
// scan order; work(tile, worker) runs on one of the pool's workers (0 ..
// pool.size() - 1; tiles are handed out in increasing order); finish(tile) runs
// once for every tile, strictly in increasing tile order and one call at a
// time, after that tile's work. A scan keeps each tile's results until its
// finish, which replays them in scan order into whatever the sequential scan
// would have updated, so the outcome does not depend on the number of threads.
// No worker runs ahead of the oldest unfinished tile by more than a window of
// tiles, so the results held stay bounded.
//
// A finish that returns bool may end the scan early: when finish(t) returns
// false no tile is handed out any more, the tiles already handed out are still
// worked and finished in order, and the driver returns the number of tiles
// finished (ntiles when every finish went on), from which a caller may start
// the rest of the scan again.
//
// The first exception of any work or finish call stops the handing out of
// tiles and is rethrown to the caller once every worker has stopped.
//
// Tile numbers are 64-bit (a pair scan has about nsnp^2 / 256 tiles), and the
// driver holds nothing per tile: the tiles not yet finished always lie within
// the window (tile_window(pool.size()) unless the caller names another) of the
// oldest one, so a caller may keep their results in that many slots, tile t in
// slot t % window. A wider window lets fast tiles run further past a slow one.
//
// ordered_table_scan runs on it a scan whose output is a kept-results table
// (and, perhaps, rows of its own written per chunk): it keeps per chunk the
// candidates that can still enter the table and offers them in scan order.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <type_traits>
#include <vector>

#include "common/genotype_planes.hpp"
#include "scan/worker_pool.hpp"

namespace zandik::scan {

// Tiles ahead of the oldest unfinished one that may be handed out.
inline int tile_window(int nthreads) { return nthreads <= 1 ? 1 : 8 * nthreads; }

// The tiles of a pair scan in scan order: for each first SNP s1 (0-based) the
// second SNPs s1 + 1 .. nsnp - 1 in runs of at most row_snps(s1), so row s1 has
// ceil((nsnp - 1 - s1) / row_snps(s1)) tiles. row_snps(s1) is tile_snps, or,
// with a lead size, lead_snps 2^s1 while that is smaller: a screened scan's
// first tiles run against its loosest admission bound, and short ones hand
// their offers to the bound sooner, so that the tiles after them, on every
// thread, start against a tighter one.
class PairTiles {
 public:
  struct Tile {
    int s1, first, last;  // 0-based: SNP s1 against first .. last - 1
  };

  PairTiles(int nsnp, int tile_snps, int lead_snps = 0)
      : nsnp_(nsnp), tile_snps_(tile_snps), lead_snps_(lead_snps > 0 ? std::min(lead_snps, tile_snps) : tile_snps) {
    // row_start_[s1] is the number of the row's first tile; the last entry the number of tiles.
    row_start_.assign(static_cast<std::size_t>(nsnp > 1 ? nsnp : 1), 0);
    for (int s1 = 0; s1 + 1 < nsnp; ++s1) {
      const int run = row_snps(s1);
      row_start_[static_cast<std::size_t>(s1) + 1] = row_start_[static_cast<std::size_t>(s1)] + (nsnp - 1 - s1 + run - 1) / run;
    }
  }

  std::int64_t size() const { return row_start_.back(); }

  Tile operator[](std::int64_t t) const {
    const auto row = std::upper_bound(row_start_.begin(), row_start_.end(), t) - row_start_.begin() - 1;
    const int s1 = static_cast<int>(row);
    const int run = row_snps(s1);
    const int first = s1 + 1 + static_cast<int>(t - row_start_[static_cast<std::size_t>(row)]) * run;
    return Tile{s1, first, std::min(nsnp_, first + run)};
  }

 private:
  // The second SNPs of a tile of row s1 (lead_snps 2^s1 up to tile_snps).
  int row_snps(int s1) const {
    int run = lead_snps_;
    for (int k = 0; k < s1 && run < tile_snps_; ++k) run *= 2;
    return std::min(run, tile_snps_);
  }

  int nsnp_;
  int tile_snps_;
  int lead_snps_;
  std::vector<std::int64_t> row_start_;
};

// The admission bound that the threads of a screened scan share while tiles
// wait for their turn: the largest of the n smallest p-values offered so far
// by any thread and of the n starting values (n the rows of the table, start
// its p-values), held as a max-heap. It is the last row of a table that has
// seen a part of the results, so it never lies below the last p-value of the
// table that the sequential scan leaves, and it only falls: a thread may keep
// only its results at or below it, and screen against it.
class SharedAdmissionBound {
 public:
  explicit SharedAdmissionBound(const std::vector<double>& start) : heap_(start.begin(), start.end()) {
    if (heap_.empty()) heap_.push_back(-1.0);  // a table without rows admits nothing
    std::make_heap(heap_.begin(), heap_.end());
    last_.store(heap_.front(), std::memory_order_relaxed);
  }
  double get() const { return last_.load(std::memory_order_relaxed); }
  // A p-value at or below the bound replaces the largest value (the pairwise
  // table's admission on equality).
  void offer(double p) {
    std::lock_guard lock(m_);
    if (!(p <= heap_.front())) return;
    std::pop_heap(heap_.begin(), heap_.end());
    heap_.back() = p;
    std::push_heap(heap_.begin(), heap_.end());
    last_.store(heap_.front(), std::memory_order_relaxed);
  }
  // The same for several p-values under one lock, taken only when one of them
  // reaches the bound (which only falls, so the test outside the lock is safe).
  void offer(const std::vector<double>& values) {
    const double bound = get();
    if (std::none_of(values.begin(), values.end(), [bound](double p) { return p <= bound; })) return;
    std::lock_guard lock(m_);
    for (const double p : values) {
      if (!(p <= heap_.front())) continue;
      std::pop_heap(heap_.begin(), heap_.end());
      heap_.back() = p;
      std::push_heap(heap_.begin(), heap_.end());
    }
    last_.store(heap_.front(), std::memory_order_relaxed);
  }

 private:
  std::mutex m_;
  std::vector<double> heap_;
  std::atomic<double> last_{1.0};
};

template <class Work, class Finish>
std::int64_t run_tiles_in_order(WorkerPool& pool, std::int64_t ntiles, Work&& work, Finish&& finish, int window = 0) {
  // Whether the scan goes on after finish(t).
  auto finish_goes_on = [&finish](std::int64_t t) {
    if constexpr (std::is_same_v<std::invoke_result_t<Finish&, std::int64_t>, bool>) {
      return finish(t);
    } else {
      finish(t);
      return true;
    }
  };
  if (ntiles <= 0) return 0;
  if (pool.size() <= 1) {
    for (std::int64_t t = 0; t < ntiles; ++t) {
      work(t, 0);
      if (!finish_goes_on(t)) return t + 1;
    }
    return ntiles;
  }
  if (window <= 0) window = tile_window(pool.size());
  std::mutex m;
  std::condition_variable wake;
  std::vector<char> done(static_cast<std::size_t>(window), 0);  // tile t in slot t % window
  auto slot = [window](std::int64_t t) { return static_cast<std::size_t>(t % window); };
  std::int64_t end = ntiles;     // the tiles to hand out; lowered when a finish ends the scan
  std::int64_t next_tile = 0;    // the next tile to hand out
  std::int64_t next_finish = 0;  // the oldest tile not finished
  bool finishing = false;        // a worker is running finish calls
  std::exception_ptr failure;

  pool.run([&](int id) {
    for (;;) {
      std::int64_t tile;
      {
        std::unique_lock lock(m);
        wake.wait(lock, [&] { return failure || next_tile >= end || next_tile < next_finish + window; });
        if (failure || next_tile >= end) return;
        tile = next_tile++;
      }
      try {
        work(tile, id);
      } catch (...) {
        std::lock_guard lock(m);
        if (!failure) failure = std::current_exception();
        wake.notify_all();
        return;
      }
      std::unique_lock lock(m);
      done[slot(tile)] = 1;
      // Whoever completes the oldest tile finishes every completed tile after it.
      if (finishing) continue;
      finishing = true;
      while (!failure && next_finish < end && done[slot(next_finish)]) {
        const std::int64_t t = next_finish;
        done[slot(t)] = 0;
        lock.unlock();
        bool goes_on = true;
        try {
          goes_on = finish_goes_on(t);
        } catch (...) {
          lock.lock();
          if (!failure) failure = std::current_exception();
          break;
        }
        lock.lock();
        ++next_finish;
        if (!goes_on) end = std::min(end, next_tile);  // the tiles handed out are still finished
      }
      finishing = false;
      wake.notify_all();
    }
  });
  if (failure) std::rethrow_exception(failure);
  return next_finish;
}

// Runs body(first, last) over 0 .. n - 1 in pieces of 32 on the pool's threads
// (a scan's per-SNP preparations, such as its bit planes). The pool must not be
// running a task of its own when the runner is called.
inline zandik::RangeRunner range_runner(WorkerPool& pool) {
  return [&pool](int n, const std::function<void(int, int)>& body) {
    constexpr int kPiece = 32;
    run_tiles_in_order(
        pool, (n + kPiece - 1) / kPiece,
        [&](std::int64_t piece, int) {
          const int first = static_cast<int>(piece) * kPiece;
          body(first, std::min(n, first + kPiece));
        },
        [](std::int64_t) {});
  };
}

// The candidates of one chunk that passed the entry test, in scan order.
template <class Table>
class CandidateList {
 public:
  using Reals = typename Table::Reals;
  using Indices = typename Table::Indices;

  // Keeps the candidate when it passes the entry test against the table's
  // last p-value as it was published before this chunk.
  void offer(const Reals& reals, const Indices& row) {
    if (Table::passes(reals[0], threshold_)) kept_.push_back({reals, row});
  }
  void offer(double pcand, const Indices& row) { offer(Reals{pcand}, row); }

 private:
  template <class T, class Work, class Merged>
  friend void ordered_table_scan(T&, int, int, Work&&, Merged&&);

  struct Candidate {
    Reals reals;
    Indices row;
  };
  std::vector<Candidate> kept_;
  double threshold_ = 0.0;
};

// A scan on many threads that fills a kept-results table exactly as the scan
// in order would. The scan is cut into chunks (of SNPs; the driver's tiles); a
// thread scans a chunk and keeps, in scan order, the candidates that pass the
// table's entry test against the table's entry bound when the chunk started
// (its last p-value then, or a larger one while results wait in the table's
// batch); the kept candidates of every chunk are then offered to the table,
// chunk by chunk in scan order, through its one top-list update.
//
// Why the table is the same: the last p-value of a table only falls as results
// are offered (it is the n-th smallest p-value offered so far, the starting
// 1.0s counted), and every chunk before a chunk has entered the table before any
// candidate of that chunk is offered to it; so a candidate that fails the test
// against the older, larger last p-value fails it against the table's value at
// its turn too, and leaving it out changes nothing. The candidates that remain
// are offered in scan order, so ties land as they would.
//
// Runs work(chunk, list) for chunk = 0 .. nchunks - 1 on nthreads threads (0:
// scan_threads()), each chunk's candidates offered to list; then, chunk by chunk
// in increasing order and one at a time, offers the candidates of the chunk to
// table and calls merged(chunk), where a scan writes what it keeps per chunk in
// scan order (the figure rows of a scan that writes them as it goes: chunk c may
// keep them in slot c % tile_window(n), n the threads used). work runs on any
// thread and must touch nothing that another chunk touches. The table is left
// settled.
template <class Table, class Work, class Merged>
void ordered_table_scan(Table& table, int nchunks, int nthreads, Work&& work, Merged&& merged) {
  table.settle();  // its last p-value is read first
  WorkerPool pool(nthreads > 0 ? nthreads : scan_threads());
  const int window = tile_window(pool.size());
  std::vector<CandidateList<Table>> lists(static_cast<std::size_t>(window));
  std::atomic<double> published{table.last_pvalue()};
  run_tiles_in_order(
      pool, nchunks,
      [&](std::int64_t chunk, int) {
        CandidateList<Table>& list = lists[static_cast<std::size_t>(chunk % window)];
        list.kept_.clear();
        list.threshold_ = published.load(std::memory_order_acquire);
        work(static_cast<int>(chunk), list);
      },
      [&](std::int64_t chunk) {
        CandidateList<Table>& list = lists[static_cast<std::size_t>(chunk % window)];
        for (const auto& c : list.kept_) table.offer(c.reals, c.row);
        list.kept_.clear();
        published.store(table.entry_bound(), std::memory_order_release);
        merged(static_cast<int>(chunk));
      });
  table.settle();
}

}  // namespace zandik::scan

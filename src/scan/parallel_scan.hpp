#pragma once
// Tiles of a scan on every core, finished in scan order.
//
// A scan is cut into tiles numbered in scan order. work(tile, worker) runs on
// one of the threads (worker 0 .. nthreads - 1; tiles are handed out in
// increasing order); finish(tile) runs once for every tile, strictly in
// increasing tile order and one call at a time, after that tile's work. A
// scan keeps each tile's results until its finish, which replays them in scan
// order into whatever the sequential scan would have updated, so the outcome
// does not depend on the number of threads. No thread runs ahead of the
// oldest unfinished tile by more than a window of tiles, so the results held
// stay bounded.
//
// The first exception of any work or finish call stops the handing out of
// tiles and is rethrown to the caller once every thread has stopped.
//
// Tile numbers are 64-bit (a pair scan has about nsnp^2 / 256 tiles), and the
// driver holds nothing per tile: the tiles not yet finished always lie within
// tile_window(nthreads) of the oldest one, so a caller may keep their results in
// that many slots, tile t in slot t % tile_window(nthreads).
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace zandik::scan {

// Threads of a scan: OMP_NUM_THREADS when it is set to a positive whole
// number, else the number of cores the process may run on.
int scan_threads();

// Tiles ahead of the oldest unfinished one that may be handed out.
inline int tile_window(int nthreads) { return nthreads <= 1 ? 1 : 8 * nthreads; }

// The tiles of a pair scan in scan order: for each first SNP s1 (0-based) the
// second SNPs s1 + 1 .. nsnp - 1 in runs of at most tile_snps, so row s1 has
// ceil((nsnp - 1 - s1) / tile_snps) tiles.
class PairTiles {
 public:
  struct Tile {
    int s1, first, last;  // 0-based: SNP s1 against first .. last - 1
  };

  PairTiles(int nsnp, int tile_snps) : nsnp_(nsnp), tile_snps_(tile_snps) {
    // row_start_[s1] is the number of the row's first tile; the last entry the number of tiles.
    row_start_.assign(static_cast<std::size_t>(nsnp > 1 ? nsnp : 1), 0);
    for (int s1 = 0; s1 + 1 < nsnp; ++s1)
      row_start_[static_cast<std::size_t>(s1) + 1] =
          row_start_[static_cast<std::size_t>(s1)] + (nsnp - 1 - s1 + tile_snps - 1) / tile_snps;
  }

  std::int64_t size() const { return row_start_.back(); }

  Tile operator[](std::int64_t t) const {
    const auto row = std::upper_bound(row_start_.begin(), row_start_.end(), t) - row_start_.begin() - 1;
    const int s1 = static_cast<int>(row);
    const int first = s1 + 1 + static_cast<int>(t - row_start_[static_cast<std::size_t>(row)]) * tile_snps_;
    return Tile{s1, first, std::min(nsnp_, first + tile_snps_)};
  }

 private:
  int nsnp_;
  int tile_snps_;
  std::vector<std::int64_t> row_start_;
};

template <class Work, class Finish>
void run_tiles_in_order(std::int64_t ntiles, int nthreads, Work&& work, Finish&& finish) {
  if (ntiles <= 0) return;
  if (nthreads <= 1) {
    for (std::int64_t t = 0; t < ntiles; ++t) {
      work(t, 0);
      finish(t);
    }
    return;
  }
  const int window = tile_window(nthreads);
  std::mutex m;
  std::condition_variable wake;
  std::vector<char> done(static_cast<std::size_t>(window), 0);  // tile t in slot t % window
  auto slot = [window](std::int64_t t) { return static_cast<std::size_t>(t % window); };
  std::int64_t next_tile = 0;    // the next tile to hand out
  std::int64_t next_finish = 0;  // the oldest tile not finished
  bool finishing = false; // a thread is running finish calls
  std::exception_ptr failure;

  auto worker = [&](int id) {
    for (;;) {
      std::int64_t tile;
      {
        std::unique_lock lock(m);
        wake.wait(lock, [&] { return failure || next_tile >= ntiles || next_tile < next_finish + window; });
        if (failure || next_tile >= ntiles) return;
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
      while (!failure && next_finish < ntiles && done[slot(next_finish)]) {
        const std::int64_t t = next_finish;
        done[slot(t)] = 0;
        lock.unlock();
        try {
          finish(t);
        } catch (...) {
          lock.lock();
          if (!failure) failure = std::current_exception();
          break;
        }
        lock.lock();
        ++next_finish;
      }
      finishing = false;
      wake.notify_all();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(nthreads));
  for (int id = 0; id < nthreads; ++id) threads.emplace_back(worker, id);
  for (auto& th : threads) th.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace zandik::scan

#pragma once
// A scan on many threads that fills a kept-results table exactly as the scan
// in order would. The scan is cut into chunks (of SNPs, of pairs); a thread
// scans a chunk and keeps, in scan order, the candidates that pass the table's
// entry test against the last p-value the table had when the chunk started; the
// kept candidates of every chunk are then offered to the table, chunk by chunk
// in scan order, through its one top-list update.
//
// Why the table is the same: the last p-value of a table only falls as results
// are offered (it is the n-th smallest p-value offered so far, the starting
// 1.0s counted), and every chunk before a chunk has entered the table before any
// candidate of that chunk is offered to it; so a candidate that fails the test
// against the older, larger last p-value fails it against the table's value at
// its turn too, and leaving it out changes nothing. The candidates that remain
// are offered in scan order, so ties land as they would.

#include <atomic>
#include <vector>

#include "scan/worker_pool.hpp"

namespace zandik::scan {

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

// Chunks scanned ahead of the next merge, at most, on nthreads threads: a scan
// that keeps output of its own per chunk (figure rows) can hold it in this many
// slots, chunk c in slot c % ordered_scan_window(nthreads).
inline int ordered_scan_window(int nthreads) { return 4 * (nthreads > 0 ? nthreads : scan_thread_count()); }

// Runs work(chunk, list) for chunk = 0 .. nchunks - 1 on nthreads threads (0:
// scan_thread_count()), each chunk's candidates offered to list; then, chunk by
// chunk in increasing order and one at a time, offers the candidates of the
// chunk to table and calls merged(chunk), where a scan writes what it keeps per
// chunk in scan order (the figure rows of a scan that writes them as it goes).
// work runs on any thread and must touch nothing that another chunk touches.
template <class Table, class Work, class Merged>
void ordered_table_scan(Table& table, int nchunks, int nthreads, Work&& work, Merged&& merged) {
  WorkerPool pool(nthreads > 0 ? nthreads : scan_thread_count());
  const int window = ordered_scan_window(pool.size());
  std::vector<CandidateList<Table>> lists(static_cast<std::size_t>(window));
  std::atomic<double> published{table.last_pvalue()};
  for_each_chunk_in_order(
      pool, nchunks, window,
      [&](int chunk, int) {
        CandidateList<Table>& list = lists[static_cast<std::size_t>(chunk % window)];
        list.kept_.clear();
        list.threshold_ = published.load(std::memory_order_acquire);
        work(chunk, list);
      },
      [&](int chunk) {
        CandidateList<Table>& list = lists[static_cast<std::size_t>(chunk % window)];
        for (const auto& c : list.kept_) table.offer(c.reals, c.row);
        list.kept_.clear();
        published.store(table.last_pvalue(), std::memory_order_release);
        merged(chunk);
      });
}

}  // namespace zandik::scan

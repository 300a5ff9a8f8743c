#pragma once
// Kept-results tables: the results with the smallest p-values of a scan, held in
// ascending p-value order during the scan and sorted by SNP and trait after it.
//
// A result enters at the row that MYSORT finds and the rows below it move down
// one. The table gives exactly that, ties included, without moving rows: during
// the scan the rows stay where they were written and a RowOrder holds their
// ascending order in blocks, MYSORT's row coming from the counts of rows below
// and equal to the new p-value; the rows are put in table order once, when the
// table is settled. An entry costs a few binary searches and a move within
// one block of at most 256 rows, whatever the size of the table.
//
// Most entries take a shorter way: the candidates that pass the entry test
// against the last p-value as it stood when a batch began wait in that batch
// (a quarter of the table's rows, at least 1,024), and a full batch is sorted
// and merged with the table in one pass, equal p-values placed as entering in
// turn places them; only when equal p-values of the batch reach past the last
// row (so that the order of entry decides which of them stay) do they enter
// one by one as above.
//
// Entering and reading are apart: offer() and keep_at() write, and settle()
// brings in the waiting batch and puts the rows in table order; the readers
// are const and read a settled table only (a table is settled when it is
// made, after settle() and after sort_by_keys()). A scan that fills a table
// settles it at its end, so the table it hands back can be read.

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/ranking.hpp"
#include "io/run_error.hpp"
#include "scan/memory_limit.hpp"

namespace zandik::scan {

// Entry test of a table against the p-value of its last row.
enum class EntryRule {
  kBelowLast,       // strictly below (single-locus results)
  kAtOrBelowLast,   // below or equal (pairwise results)
};

// Entry k of the result is column[order[k]].
template <class Column, class Index>
Column gathered(const Column& column, const std::vector<Index>& order) {
  Column result(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) result[k] = column[order[k]];
  return result;
}

// The rows of a kept table in ascending p-value order, each row named by its
// slot (its place in the table's storage), held in blocks of consecutive rows:
// a search reads the last p-value of every block (a binary search) and one
// block, an insertion moves entries of one block only, and the rows before a
// block are counted in a Fenwick tree over the blocks' sizes. An entry costs
// O(log n) with a small constant, and a move of at most one block.
class RowOrder {
 public:
  // The rows in the order of their slots 0 .. p.size() - 1, with p-values p
  // (ascending).
  void assign(std::span<const double> p);
  void clear();
  int size() const { return nrows_; }
  // Rows with a p-value below v, and below or equal to v (v is a number).
  int count_below(double v) const;
  int count_up_to(double v) const;
  // The top-list update: p (a number below the last row's p-value, or equal to
  // it) enters at the row that MYSORT gives in the order as it stands and the
  // last row drops out. Returns the slot of the row dropped, which the new row
  // takes. The order must not be empty.
  std::uint32_t enter(double p);
  // Removes the last row; returns its slot. The order must not be empty.
  std::uint32_t drop_last();
  // Puts slot with p-value p at row q (0-based, 0 .. size()): rows q .. on move
  // down one. p must keep the order ascending.
  void insert(int q, double p, std::uint32_t slot);
  double last_pvalue() const { return last_.back(); }
  // The slots in row order.
  std::vector<std::uint32_t> slots() const;

 private:
  struct Block {
    std::vector<double> p;
    std::vector<std::uint32_t> slot;
  };
  static constexpr std::size_t kBlockRows = 128;  // rows of a new block; a block of twice that splits

  // Rows in blocks 0 .. block - 1.
  int rows_before(std::size_t block) const;
  // The first block whose rows reach row q (0-based) or end just before it.
  std::size_t block_of_row(int q) const;
  void add_rows(std::size_t block, int n);  // n more rows in block (the Fenwick tree)
  void rebuild_counts();
  void put(std::size_t block, std::size_t at, double p, std::uint32_t slot);
  void split(std::size_t block);

  std::vector<Block> blocks_;
  std::vector<double> last_;  // last p-value of each block
  std::vector<int> tree_;     // Fenwick tree of the blocks' row counts, 1-based
  int nrows_ = 0;
};

// Counts of results by the order in which they were offered to a batch (0 ..
// n - 1): a Fenwick tree.
class OfferCounts {
 public:
  explicit OfferCounts(std::size_t n) : tree_(n + 1, 0) {}
  void add(std::uint32_t offered);
  // Results added that were offered before `offered`.
  int before(std::uint32_t offered) const;

 private:
  std::vector<int> tree_;
};

// A table of nrows rows, each an integer part of NInt entries (itest first) and
// NReal doubles: the p-value by which the row is ranked (real column 1) and
// NReal - 1 values that travel with it. Every double starts at 1.0 and every
// integer at 0; itest 0 marks a row that no result has reached. Rows are
// numbered 1 .. nrows, real columns 1 .. NReal. A table of one double per row
// takes no memory for the columns it does not have.
template <std::size_t NInt, std::size_t NReal, EntryRule Rule>
class KeptTable {
  static_assert(NInt == 3 || NInt == 4, "rows of one SNP or of a pair of SNPs");
  static_assert(NReal >= 1, "every row carries its p-value");

 public:
  using Indices = std::array<int, NInt>;
  using Reals = std::array<double, NReal>;  // real column 1 first
  // Memory of one row, for the check that a table fits before it is made.
  static constexpr std::size_t kRowBytes = sizeof(Indices) + NReal * sizeof(double);

  // A table of nrows rows, settled. A negative row count is taken as 0: such
  // a table admits nothing.
  explicit KeptTable(int nrows)
      : rows_(static_cast<std::size_t>(nrows > 0 ? nrows : 0), Indices{}), pvalues_(rows_.size(), 1.0),
        batch_rows_(std::clamp<std::size_t>(rows_.size() / 4, 1024, std::size_t{1} << 20)) {
    if constexpr (NReal > 1) carried_.assign(rows_.size(), filled_with_ones());
    if (!pvalues_.empty()) plast_ = pvalues_.back();
  }

  int nrows() const { return static_cast<int>(pvalues_.size()); }

  // Whether every result offered has entered and the rows are in table
  // order: what the readers below require.
  bool settled() const { return batch_.empty() && in_order_; }
  // Brings in the results that wait in the batch and puts the rows in table
  // order; costs nothing on a settled table.
  void settle();

  // P-value of row nrows, the one that the entry test compares with; not a
  // number for a table without rows, so that nothing ever enters it. The
  // table must be settled.
  double last_pvalue() const {
    assert(settled());
    return plast_;
  }
  // A bound at or above the last p-value that the settled table would have,
  // had at any time without settling it: a candidate that fails the entry
  // test against it would not enter the table.
  double entry_bound() const { return plast_; }

  // Entry test of a settled table; a candidate that is not a number never
  // enters (every comparison with it is false).
  bool admits(double pcand) const { return passes(pcand, last_pvalue()); }
  // The entry test against a last p-value plast.
  static bool passes(double pcand, double plast) {
    if constexpr (Rule == EntryRule::kBelowLast) {
      return pcand < plast;
    } else {
      return pcand <= plast;
    }
  }

  // Top-list update: when pcand = reals[0] passes the entry test, it enters at
  // the row that MYSORT finds in the p-value column, the rows from there on move
  // down one row with all their entries and the last row drops out. row[0]
  // (itest) must not be 0. Once settled, the table is in that state for the
  // readers below.
  //
  // The candidates that pass the entry test against the table's last p-value
  // as it was when the batch began wait in a batch, which enters at once when
  // it is full or the table is settled (bring_in_batch): the table is then
  // the same as if each had entered in turn.
  void offer(const Reals& reals, const Indices& row) {
    if (!passes(reals[0], plast_)) return;
    batch_.push_back({reals, row, static_cast<std::uint32_t>(batch_.size())});
    if (batch_.size() >= batch_rows_) bring_in_batch();
  }
  void offer(double pcand, const Indices& row) requires(NReal == 1) { offer(Reals{pcand}, row); }

  // Keep-all mode: row (1 .. nrows) takes the result as it is, with no entry
  // test and no move of other rows; a scan that stores every result in scan
  // order fills rows 1, 2, ... in turn. row[0] (itest) must not be 0.
  void keep_at(int row, const Reals& reals, const Indices& indices) {
    settle();
    const std::size_t i = index(row);
    rows_[i] = indices;
    pvalues_[i] = reals[0];
    if constexpr (NReal > 1) std::copy(reals.begin() + 1, reals.end(), carried_[i].begin());
    plast_ = pvalues_.back();
  }

  // After the scan: stable sort of all rows by their SNP number(s), then trait
  // (single SNP: isnp, itrait; pair: isnp1, isnp2, itrait), every entry of a row
  // moving with it. Unfilled rows go after all filled rows, in their order.
  // Settles the table first, and leaves it settled.
  void sort_by_keys();

  // The readers of a row (1 .. nrows) of a settled table.
  const Indices& indices(int row) const {
    assert(settled());
    return rows_[index(row)];
  }
  double pvalue(int row) const {
    assert(settled());
    return pvalues_[index(row)];
  }
  // Real column k (1 .. NReal) of row.
  double real(int row, int k) const {
    if constexpr (NReal > 1) {
      if (k > 1) {
        assert(settled());
        return carried_[index(row)][static_cast<std::size_t>(k - 2)];
      }
    }
    return pvalue(row);
  }
  bool filled(int row) const { return indices(row)[0] != 0; }
  int itest(int row) const { return indices(row)[0]; }
  int itrait(int row) const { return indices(row)[1]; }
  int isnp(int row) const requires(NInt == 3) { return indices(row)[2]; }
  int isnp1(int row) const requires(NInt == 4) { return indices(row)[2]; }
  int isnp2(int row) const requires(NInt == 4) { return indices(row)[3]; }

  // The p-value column of a settled table, rows 1 .. nrows, contiguous.
  const std::vector<double>& pvalues() const {
    assert(settled());
    return pvalues_;
  }

 private:
  // Real columns 2 .. NReal of a row.
  using Carried = std::array<double, NReal - 1>;

  static Carried filled_with_ones() {
    Carried c{};
    c.fill(1.0);
    return c;
  }
  static std::size_t index(int row) { return static_cast<std::size_t>(row - 1); }
  void enter(const Reals& reals, const Indices& row);
  // The waiting candidates entered: merged with the table in one pass where
  // that gives what entering them in turn gives (merge_batch), else one by one
  // in their order with the entry test of each.
  void bring_in_batch();
  bool merge_batch();
  bool plan_merge();
  // Puts the rows in table order (row r at index r - 1) when entries have left
  // them in their slots.
  void put_in_order();

  // The rows by slot. In table order when in_order_ is true; otherwise order_
  // gives the table order of the slots.
  std::vector<Indices> rows_;
  std::vector<double> pvalues_;   // real column 1
  std::vector<Carried> carried_;  // real columns 2 .. NReal; stays empty when NReal is 1
  RowOrder order_;
  bool in_order_ = true;
  double plast_ = std::numeric_limits<double>::quiet_NaN();  // last p-value when the batch began
  struct Waiting {
    Reals reals;
    Indices row;
    std::uint32_t offered;  // its place in the batch, for the order of offering
  };
  std::vector<Waiting> batch_;  // candidates in the order offered
  std::size_t batch_rows_;      // candidates of a full batch
  int merge_stops_ = 0;         // merges stopped by ties in a row, capped
  int merge_pause_ = 0;         // batches to enter one by one before the next merge
  std::vector<std::int32_t> merge_plan_;  // see plan_merge
};

template <std::size_t NInt, std::size_t NReal, EntryRule Rule>
void KeptTable<NInt, NReal, Rule>::enter(const Reals& reals, const Indices& row) {
  const double pcand = reals[0];
  if (in_order_) {
    order_.assign(pvalues_);
    in_order_ = false;
  }
  // MYSORT's row in the table as it stands; the old last row drops out and the
  // candidate takes its slot at that row.
  const std::uint32_t slot = order_.enter(pcand);
  rows_[slot] = row;
  pvalues_[slot] = pcand;
  if constexpr (NReal > 1) std::copy(reals.begin() + 1, reals.end(), carried_[slot].begin());
  plast_ = order_.last_pvalue();
}

template <std::size_t NInt, std::size_t NReal, EntryRule Rule>
void KeptTable<NInt, NReal, Rule>::bring_in_batch() {
  if (batch_.empty()) return;
  // A batch of some size against the table: one merge of O(table + batch)
  // work. A stream whose ties keep stopping the merge is not merged for a
  // while (a count of batches that doubles with every stop).
  bool merged = false;
  if (batch_.size() * 16 >= rows_.size()) {
    if (merge_pause_ > 0) {
      --merge_pause_;
    } else if (merge_batch()) {
      merged = true;
      merge_stops_ = 0;
    } else {
      merge_stops_ = std::min(2 * merge_stops_ + 1, 64);
      merge_pause_ = merge_stops_;
    }
  }
  if (!merged) {
    for (const Waiting& w : batch_) {
      if (passes(w.reals[0], plast_)) enter(w.reals, w.row);
    }
  }
  batch_.clear();
}

// The table and the batch merged into the table of the nrows smallest p-values
// with the rows where entering the batch in turn puts them. Both are walked in
// p-value order, a group of equal p-values at a time (the batch sorted by
// p-value, then by the order offered). Every result of the batch below the
// last kept row passes the entry test at its turn (fewer than nrows results at
// or below it come before it) and is never dropped (that needs nrows results
// at or below it), and so is every table row below it; so the rows of a group
// that lies wholly in the kept rows keep their order among themselves, and a
// result of the batch in it lands where MYSORT puts it among them: after the
// table rows below the group and the results below it offered before it, at
// the place among the group's rows so far that the counts give. A group of
// table rows alone keeps its order and loses its last rows past row nrows.
// Only a group with results of the batch that reaches past row nrows depends
// on the order of entry in another way (which of them stay): then returns
// false with the table as it was and the batch in the order offered.
template <std::size_t NInt, std::size_t NReal, EntryRule Rule>
bool KeptTable<NInt, NReal, Rule>::merge_batch() {
  put_in_order();
  std::sort(batch_.begin(), batch_.end(), [](const Waiting& a, const Waiting& b) {
    return a.reals[0] < b.reals[0] || (!(b.reals[0] < a.reals[0]) && a.offered < b.offered);
  });
  if (!plan_merge()) {
    std::sort(batch_.begin(), batch_.end(), [](const Waiting& a, const Waiting& b) { return a.offered < b.offered; });
    return false;
  }
  // Written from the last row up: a table row only moves down (row w takes
  // table row plan[w] <= w), so every row read is still in its place.
  for (std::size_t w = rows_.size(); w-- > 0;) {
    const std::int32_t from = merge_plan_[w];
    if (from >= 0) {
      const auto i = static_cast<std::size_t>(from);
      if (i == w) continue;
      rows_[w] = rows_[i];
      pvalues_[w] = pvalues_[i];
      if constexpr (NReal > 1) carried_[w] = carried_[i];
    } else {
      const Waiting& r = batch_[static_cast<std::size_t>(-1 - from)];
      rows_[w] = r.row;
      pvalues_[w] = r.reals[0];
      if constexpr (NReal > 1) std::copy(r.reals.begin() + 1, r.reals.end(), carried_[w].begin());
    }
  }
  plast_ = pvalues_.back();
  return true;
}

// merge_plan_[w] = the source of row w + 1 of the merged table: table row i + 1
// as i, result j of the sorted batch as -1 - j.
template <std::size_t NInt, std::size_t NReal, EntryRule Rule>
bool KeptTable<NInt, NReal, Rule>::plan_merge() {
  const std::size_t n = rows_.size();
  const std::size_t nbatch = batch_.size();
  merge_plan_.clear();
  merge_plan_.reserve(n);
  OfferCounts offered_below(nbatch);  // the batch's results below the group, by order offered
  std::size_t counted = 0;            // results of the sorted batch in offered_below
  RowOrder group;             // the rows of a group of equal p-values with results of the batch
  std::vector<double> same;   // its table rows' p-values
  std::size_t i = 0;
  std::size_t j = 0;
  while (merge_plan_.size() < n) {
    const double v = j == nbatch || (i < n && pvalues_[i] <= batch_[j].reals[0]) ? pvalues_[i] : batch_[j].reals[0];
    std::size_t i_end = i;
    while (i_end < n && pvalues_[i_end] == v) ++i_end;
    std::size_t j_end = j;
    while (j_end < nbatch && batch_[j_end].reals[0] == v) ++j_end;
    const std::size_t size = (i_end - i) + (j_end - j);
    if (j_end == j) {
      for (std::size_t k = i; k < i_end && merge_plan_.size() < n; ++k) merge_plan_.push_back(static_cast<std::int32_t>(k));
    } else if (size == 1) {
      merge_plan_.push_back(-1 - static_cast<std::int32_t>(j));
    } else {
      if (merge_plan_.size() + size > n) return false;
      for (; counted < j; ++counted) offered_below.add(batch_[counted].offered);
      // The group's rows in a RowOrder (a group may hold most of the table):
      // slot s < ntable is table row i + s, slot ntable + m the m-th result of
      // the group in the sorted batch.
      const std::size_t ntable = i_end - i;
      same.assign(ntable, v);
      group.assign(same);
      for (std::size_t k = j; k < j_end; ++k) {
        const int below = static_cast<int>(i) + offered_below.before(batch_[k].offered);
        const int at = zandik::mysort_row_from_counts(static_cast<int>(n), below, below + group.size()) - 1 - below;
        if (at < 0 || at > group.size()) return false;  // MYSORT lands among the group's rows or next to them
        group.insert(at, v, static_cast<std::uint32_t>(ntable + (k - j)));
      }
      for (const std::uint32_t slot : group.slots()) {
        merge_plan_.push_back(slot < ntable ? static_cast<std::int32_t>(i + slot)
                                            : -1 - static_cast<std::int32_t>(j + (slot - ntable)));
      }
    }
    i = i_end;
    j = j_end;
  }
  return true;
}

template <std::size_t NInt, std::size_t NReal, EntryRule Rule>
void KeptTable<NInt, NReal, Rule>::settle() {
  bring_in_batch();
  put_in_order();
}

template <std::size_t NInt, std::size_t NReal, EntryRule Rule>
void KeptTable<NInt, NReal, Rule>::put_in_order() {
  if (in_order_) return;
  const std::vector<std::uint32_t> slots = order_.slots();
  rows_ = gathered(rows_, slots);
  pvalues_ = gathered(pvalues_, slots);
  if constexpr (NReal > 1) carried_ = gathered(carried_, slots);
  order_.clear();
  in_order_ = true;
}

template <std::size_t NInt, std::size_t NReal, EntryRule Rule>
void KeptTable<NInt, NReal, Rule>::sort_by_keys() {
  settle();
  // Integer columns (0-based) that order the rows, most significant first;
  // static, so that the local struct below may take its size.
  static constexpr auto keys = [] {
    if constexpr (NInt == 3) {
      return std::array<std::size_t, 2>{2, 1};     // isnp, itrait
    } else {
      return std::array<std::size_t, 3>{2, 3, 1};  // isnp1, isnp2, itrait
    }
  }();
  // The filled rows by their keys, ties in table order (so the sort is
  // stable), then the unfilled rows in their order: keys and row held together,
  // so the sort reads no row of the table.
  struct Keyed {
    std::array<int, std::tuple_size_v<decltype(keys)>> key;
    std::uint32_t row;  // a table has fewer than 2^31 rows
    bool operator<(const Keyed& other) const {
      for (std::size_t c = 0; c < key.size(); ++c) {
        if (key[c] != other.key[c]) return key[c] < other.key[c];
      }
      return row < other.row;
    }
  };
  std::vector<Keyed> keyed;
  keyed.reserve(rows_.size());
  std::vector<std::size_t> order;
  order.reserve(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i][0] == 0) continue;
    Keyed k{{}, static_cast<std::uint32_t>(i)};
    for (std::size_t c = 0; c < keys.size(); ++c) k.key[c] = rows_[i][keys[c]];
    keyed.push_back(k);
  }
  std::sort(keyed.begin(), keyed.end());
  for (const Keyed& k : keyed) order.push_back(k.row);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i][0] == 0) order.push_back(i);
  }
  rows_ = gathered(rows_, order);
  pvalues_ = gathered(pvalues_, order);
  if constexpr (NReal > 1) carried_ = gathered(carried_, order);
  if (!pvalues_.empty()) plast_ = pvalues_.back();
}

// toplist1 of zandik1 and zandik3: rows (itest 2 = a or 3 = d, itrait, isnp)
// with their p-value; sorted by isnp, then itrait.
using TopList1 = KeptTable<3, 1, EntryRule::kBelowLast>;
// toplist2 of zandik1 and zandik3: rows (itest 2 = AA .. 5 = DD, itrait, isnp1,
// isnp2) with their p-value; sorted by isnp1, then isnp2, then itrait.
using TopList2 = KeptTable<4, 1, EntryRule::kAtOrBelowLast>;

extern template class KeptTable<3, 1, EntryRule::kBelowLast>;
extern template class KeptTable<4, 1, EntryRule::kAtOrBelowLast>;

// A kept-results table of max(0, ntop) rows. The caps leave ntop as large as
// 2^31 - 1 in a run with many SNPs; a table beyond the machine's memory ends the
// run with error 41 before any of it is touched.
template <typename Table>
Table make_kept_table(int ntop) {
  const std::uint64_t nrows = ntop > 0 ? static_cast<std::uint64_t>(ntop) : 0;
  if (nrows * Table::kRowBytes > memory_limit_bytes()) io::raise_out_of_memory();
  return Table(static_cast<int>(nrows));
}

}  // namespace zandik::scan

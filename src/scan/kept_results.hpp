#pragma once
// Kept-results tables: the results with the smallest p-values of a scan, held in
// ascending p-value order during the scan and sorted by SNP and trait after it.
//
// A result enters at the row that MYSORT finds and the rows below it move down
// one. The table gives exactly that, ties included, without moving rows: during
// the scan the rows stay where they were written and a RowOrder holds their
// ascending order in blocks, MYSORT's row coming from the counts of rows below
// and equal to the new p-value; the rows are put in table order once, when the
// table is first read. An entry costs a few binary searches and a move within
// one block of at most 256 rows, whatever the size of the table.

#include <algorithm>
#include <array>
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

  // A negative row count is taken as 0: such a table admits nothing.
  explicit KeptTable(int nrows)
      : rows_(static_cast<std::size_t>(nrows > 0 ? nrows : 0), Indices{}), pvalues_(rows_.size(), 1.0) {
    if constexpr (NReal > 1) carried_.assign(rows_.size(), filled_with_ones());
    if (!pvalues_.empty()) plast_ = pvalues_.back();
  }

  int nrows() const { return static_cast<int>(pvalues_.size()); }

  // P-value of row nrows, the one that the entry test compares with; not a
  // number for a table without rows, so that nothing ever enters it.
  double last_pvalue() const { return plast_; }

  // Entry test; a candidate that is not a number never enters (every
  // comparison with it is false).
  bool admits(double pcand) const { return passes(pcand, plast_); }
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
  // (itest) must not be 0. The readers below see the table in that state; they
  // are not to be called from several threads while results still enter.
  void offer(const Reals& reals, const Indices& row) {
    if (admits(reals[0])) enter(reals, row);
  }
  void offer(double pcand, const Indices& row) requires(NReal == 1) { offer(Reals{pcand}, row); }

  // Keep-all mode: row (1 .. nrows) takes the result as it is, with no entry
  // test and no move of other rows; a scan that stores every result in scan
  // order fills rows 1, 2, ... in turn. row[0] (itest) must not be 0.
  void keep_at(int row, const Reals& reals, const Indices& indices) {
    const std::size_t i = index(row);
    rows_[i] = indices;
    pvalues_[i] = reals[0];
    if constexpr (NReal > 1) std::copy(reals.begin() + 1, reals.end(), carried_[i].begin());
    plast_ = pvalues_.back();
  }

  // After the scan: stable sort of all rows by their SNP number(s), then trait
  // (single SNP: isnp, itrait; pair: isnp1, isnp2, itrait), every entry of a row
  // moving with it. Unfilled rows go after all filled rows, in their order.
  void sort_by_keys();

  const Indices& indices(int row) const {
    settle();
    return rows_[index(row)];
  }
  double pvalue(int row) const {
    settle();
    return pvalues_[index(row)];
  }
  // Real column k (1 .. NReal) of row.
  double real(int row, int k) const {
    if constexpr (NReal > 1) {
      if (k > 1) {
        settle();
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

  // The p-value column, rows 1 .. nrows, contiguous.
  const std::vector<double>& pvalues() const {
    settle();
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
  // Puts the rows in table order (row r at index r - 1) when a scan has left
  // them in their slots.
  void settle() const;

  // The rows by slot. In table order when in_order_ is true; otherwise order_
  // gives the table order of the slots.
  mutable std::vector<Indices> rows_;
  mutable std::vector<double> pvalues_;   // real column 1
  mutable std::vector<Carried> carried_;  // real columns 2 .. NReal; stays empty when NReal is 1
  mutable RowOrder order_;
  mutable bool in_order_ = true;
  double plast_ = std::numeric_limits<double>::quiet_NaN();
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
void KeptTable<NInt, NReal, Rule>::settle() const {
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
  // Integer columns (0-based) that order the rows, most significant first.
  constexpr auto keys = [] {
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
    std::array<int, keys.size()> key;
    std::uint32_t row;  // a table has fewer than 2^31 rows
    bool operator<(const Keyed& other) const { return key != other.key ? key < other.key : row < other.row; }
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

#pragma once
// Kept-results tables: the results with the smallest p-values of a scan, held in
// ascending p-value order during the scan and sorted by SNP and trait after it.

#include <array>
#include <cstddef>
#include <limits>
#include <vector>

namespace zandik::scan {

// Entry test of a table against the p-value of its last row.
enum class EntryRule {
  kBelowLast,       // strictly below (single-locus results)
  kAtOrBelowLast,   // below or equal (pairwise results)
};

// A table of nrows rows, each an integer part of NInt entries (itest first) and
// one p-value. Every p-value starts at 1.0 and every integer at 0; itest 0 marks
// a row that no result has reached. Rows are numbered 1 .. nrows.
template <std::size_t NInt, EntryRule Rule>
class KeptTable {
 public:
  using Indices = std::array<int, NInt>;

  // A negative row count is taken as 0: such a table admits nothing.
  explicit KeptTable(int nrows);

  int nrows() const { return static_cast<int>(pvalues_.size()); }

  // P-value of row nrows, the one that the entry test compares with; not a
  // number for a table without rows, so that nothing ever enters it.
  double last_pvalue() const { return plast_; }

  // Entry test; a candidate that is not a number never enters (every
  // comparison with it is false).
  bool admits(double pcand) const {
    if constexpr (Rule == EntryRule::kBelowLast) {
      return pcand < plast_;
    } else {
      return pcand <= plast_;
    }
  }

  // Top-list update: when pcand passes the entry test, it enters at the row that
  // MYSORT finds in the p-value column, the rows from there on move down one row
  // with their integers and the last row drops out. row[0] (itest) must not be 0.
  void offer(double pcand, const Indices& row) {
    if (admits(pcand)) enter(pcand, row);
  }

  // After the scan: stable sort of all rows by their SNP number(s), then trait
  // (see kept_results.cpp for the keys), integers and p-value moving together.
  // Unfilled rows go after all filled rows, in their order.
  void sort_by_keys();

  const Indices& indices(int row) const { return rows_[static_cast<std::size_t>(row - 1)]; }
  double pvalue(int row) const { return pvalues_[static_cast<std::size_t>(row - 1)]; }
  bool filled(int row) const { return indices(row)[0] != 0; }
  int itest(int row) const { return indices(row)[0]; }
  int itrait(int row) const { return indices(row)[1]; }
  int isnp(int row) const requires(NInt == 3) { return indices(row)[2]; }
  int isnp1(int row) const requires(NInt == 4) { return indices(row)[2]; }
  int isnp2(int row) const requires(NInt == 4) { return indices(row)[3]; }

  // The p-value column, rows 1 .. nrows, contiguous.
  const std::vector<double>& pvalues() const { return pvalues_; }

 private:
  void enter(double pcand, const Indices& row);

  std::vector<Indices> rows_;
  std::vector<double> pvalues_;
  double plast_ = std::numeric_limits<double>::quiet_NaN();
};

// toplist1: rows (itest 2 = a or 3 = d, itrait, isnp); sorted by isnp, then itrait.
using TopList1 = KeptTable<3, EntryRule::kBelowLast>;
// toplist2: rows (itest 2 = AA .. 5 = DD, itrait, isnp1, isnp2); sorted by isnp1,
// then isnp2, then itrait.
using TopList2 = KeptTable<4, EntryRule::kAtOrBelowLast>;

extern template class KeptTable<3, EntryRule::kBelowLast>;
extern template class KeptTable<4, EntryRule::kAtOrBelowLast>;

}  // namespace zandik::scan

#pragma once
// The phenotype values as read: one row per individual (file order), one column
// per phenotype-file column read, columns 1 .. maxcol.

#include <cstddef>
#include <vector>

namespace zandik::scan {

// nind x maxcol doubles, column by column: entry (i, j), both 1-based, lives at
// values[(i - 1) + (j - 1) * nind], so every column is contiguous. The table holds
// only the columns that the run reads (maxcol is the largest column number that
// the settings name), never a fixed 1000.
struct PhenotypeTable {
  int nind = 0;
  int maxcol = 0;
  std::vector<double> values;

  PhenotypeTable() = default;
  // A negative count is taken as 0; every value starts at 0.
  PhenotypeTable(int nind_in, int maxcol_in)
      : nind(nind_in > 0 ? nind_in : 0),
        maxcol(maxcol_in > 0 ? maxcol_in : 0),
        values(static_cast<std::size_t>(nind) * static_cast<std::size_t>(maxcol), 0.0) {}

  // True when j names a column of the table (1 .. maxcol).
  bool has_column(int j) const { return j >= 1 && j <= maxcol; }

  // Column j (1-based, 1 .. maxcol): nind contiguous values.
  double* column(int j) { return values.data() + offset(j); }
  const double* column(int j) const { return values.data() + offset(j); }

  // Entry (i, j), both 1-based.
  double& at(int i, int j) { return column(j)[i - 1]; }
  double at(int i, int j) const { return column(j)[i - 1]; }

 private:
  std::size_t offset(int j) const {
    return static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nind);
  }
};

}  // namespace zandik::scan

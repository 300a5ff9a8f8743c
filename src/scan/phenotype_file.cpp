/*
 * Turns the phenotype file into one column-by-column table and draws the trait names, sex codes
 * and trait values from it. read_phenotype_input sets the order: the settings' largest column
 * fixes how many values are taken from every record, the header and then the records are read in
 * one pass, and the remaining helpers work on the table and names in memory.
 */
#include "scan/phenotype_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "io/run_error.hpp"

namespace zandik::scan {
namespace {

std::size_t to_size(int n) { return static_cast<std::size_t>(n); }

}  // namespace

int phenotype_maxcol(std::span<const int> traitcol, std::span<const int> factorcol, std::span<const int> covarcol,
                     int sexcol) {
  int maxcol = 0;
  for (const std::span<const int> cols : {traitcol, factorcol, covarcol}) {
    for (const int col : cols) maxcol = std::max(maxcol, col);
  }
  return std::max(maxcol, sexcol);
}

PhenotypeRecords read_phenotype_records(io::InputFile& file, int nind, int maxcol, int misscode,
                                        RowNumbers row_numbers) {
  // Clamped as PhenotypeTable clamps its own count, so with no columns to read the row numbers
  // land in column 1.
  const int ncol_read = maxcol > 0 ? maxcol : 0;
  const bool with_row_numbers = row_numbers == RowNumbers::kAfterLastColumn;
  PhenotypeRecords records;
  records.phenodata = PhenotypeTable(nind, ncol_read + (with_row_numbers ? 1 : 0));
  PhenotypeTable& table = records.phenodata;

  // Blanks go in first, so a name that the read leaves unset stays blank at full length.
  records.colname.assign(to_size(ncol_read), std::string(kNameLength, ' '));
  file.begin_record();
  for (std::string& name : records.colname) file.read_text(name, kNameLength);
  file.end_record();

  // Row by row into the column storage: value j of individual i lives at
  // values[i + j * nind] (0-based).
  const double unset = static_cast<double>(misscode);
  // The table's count, not the argument: a negative nind is already 0 there, whereas cast to
  // size_t it would be huge.
  const std::size_t n = to_size(table.nind);
  for (std::size_t i = 0; i < n; ++i) {
    file.begin_record();
    for (std::size_t j = 0; j < to_size(ncol_read); ++j) {
      // Set afresh for each value, so an unset one gets misscode and not the number before it.
      double value = unset;
      file.read_double(value);
      table.values[i + j * n] = value;
    }
    file.end_record();
    // With 3 individuals and 4 columns read, values[12 .. 14] get 1, 2, 3.
    if (with_row_numbers) table.values[i + to_size(ncol_read) * n] = static_cast<double>(i + 1);
  }
  return records;
}

std::vector<std::string> trait_names(const std::vector<std::string>& colname, std::span<const int> traitcol) {
  std::vector<std::string> names;
  names.reserve(traitcol.size());
  for (const int col : traitcol) names.push_back(colname[to_size(col - 1)]);
  return names;
}

std::vector<int> sex_codes(const PhenotypeTable& phenodata, int sexcol, std::string_view path) {
  std::vector<int> sex(to_size(phenodata.nind));
  const double* v = phenodata.column(sexcol);
  for (int i = 0; i < phenodata.nind; ++i) {
    // Truncation comes before the range test, so 2147483647.9 passes as 2147483647 while
    // 2147483648 is refused; the cast below is defined only within that range.
    const double truncated = std::trunc(v[i]);
    // Also false for a value that is not a number.
    if (!(truncated >= -2147483648.0 && truncated <= 2147483647.0)) {
      char value_text[32];
      std::snprintf(value_text, sizeof value_text, "%.6g", v[i]);
      io::refuse("the sex value " + std::string(value_text) + " of individual " + std::to_string(i + 1) +
                 " (record " + std::to_string(i + 2) + " of " + std::string(path) + ", column " +
                 std::to_string(sexcol) + ") does not fit in a 32-bit integer sex code");
    }
    sex[to_size(i)] = static_cast<int>(truncated);
  }
  return sex;
}

std::vector<double> trait_values(const PhenotypeTable& phenodata, std::span<const int> traitcol) {
  std::vector<double> ytrait;
  ytrait.reserve(to_size(phenodata.nind) * traitcol.size());
  for (const int col : traitcol) {
    const double* v = phenodata.column(col);
    // Appending whole columns in traitcol order puts the t-th trait (0-based) at t * nind.
    ytrait.insert(ytrait.end(), v, v + phenodata.nind);
  }
  return ytrait;
}

PhenotypeInput read_phenotype_input(io::InputFile& file, const ScanSettings& s, RowNumbers row_numbers) {
  const int maxcol = phenotype_maxcol(s.traitcol, s.factorcol, s.covarcol, s.record4.sexcol);
  PhenotypeRecords records = read_phenotype_records(file, s.nind, maxcol, s.misscode, row_numbers);
  PhenotypeInput in;
  in.traitname = trait_names(records.colname, s.traitcol);
  in.sex = sex_codes(records.phenodata, s.record4.sexcol, file.path());
  in.ytrait = trait_values(records.phenodata, s.traitcol);
  // Moved last, because the calls above still read the table.
  in.phenodata = std::move(records.phenodata);
  return in;
}

}  // namespace zandik::scan

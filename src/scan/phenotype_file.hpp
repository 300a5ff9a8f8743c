#pragma once
// The phenotype file (file number 4): a header record of column names, then one
// record of numbers per individual. Record i + 1 belongs to individual i of
// every genotype data file: individuals are matched by position only.
//
// Every record is a free-form record of maxcol values (the largest column that
// the settings name); values after the maxcol-th are ignored, and a record may
// run over several lines.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/input_file.hpp"
#include "scan/phenotype_table.hpp"
#include "scan/settings.hpp"

namespace zandik::scan {

// The largest of every traitcol, factorcol and covarcol entry and sexcol,
// starting from 0: the number of columns read from every record.
int phenotype_maxcol(std::span<const int> traitcol, std::span<const int> factorcol, std::span<const int> covarcol,
                     int sexcol);

// The header and the records as read.
struct PhenotypeRecords {
  std::vector<std::string> colname;  // maxcol names of 25 characters (blank-padded)
  PhenotypeTable phenodata;          // nind x maxcol
};

// Whether the phenotype table gets the row-number column maxcol + 1: each
// record's file position i (1 for the first record after the header) as a
// double, set when the record has been read and never read from the file. It
// travels with its row through a family sort, restores the file order after it,
// and can serve as a family key.
enum class RowNumbers { kNone, kAfterLastColumn };

// Reads the header (maxcol names) and the records of individuals 1 .. nind
// (maxcol numbers each) from the open file. A value that a null value or a
// slash leaves unset becomes misscode as a double, so an unset trait value is
// missing and an unset covariate enters the design as 0; an unset name is blank.
// Read errors end the run with the run-time error naming the file.
PhenotypeRecords read_phenotype_records(io::InputFile& file, int nind, int maxcol, int misscode,
                                        RowNumbers row_numbers = RowNumbers::kNone);

// traitname(t) = colname(traitcol(t)); every traitcol lies in 1 .. colname.size().
std::vector<std::string> trait_names(const std::vector<std::string>& colname, std::span<const int> traitcol);

// sex(i) = column sexcol of individual i truncated toward zero (2.7 gives 2,
// -1.5 gives -1). A value that does not fit in a 32-bit integer is refused
// (exit status 1) with a message naming the individual, its record and the file
// at path.
std::vector<int> sex_codes(const PhenotypeTable& phenodata, int sexcol, std::string_view path);

// ytrait: nind x ntrait, column by column; column t is phenotype column
// traitcol(t), missing values as read.
std::vector<double> trait_values(const PhenotypeTable& phenodata, std::span<const int> traitcol);

// What the phenotype stage hands on, every table in file order: row i is record
// i after the header, individual i of every genotype data file.
struct PhenotypeInput {
  std::vector<std::string> traitname;  // ntrait names of 25 characters
  std::vector<int> sex;                // nind sex codes (sex_codes of column sexcol)
  PhenotypeTable phenodata;            // nind x maxcol, or maxcol + 1 with the row numbers
  std::vector<double> ytrait;          // nind x ntrait, column by column (trait_values)
};

// The phenotype stage of every scan program: from the open phenotype file, the
// header and the records of the maxcol columns that the settings name
// (phenotype_maxcol; the family-key columns do not count), the trait names, the
// sex codes and the trait values. A program that works in another record order
// (a family order) reorders what it takes from here.
PhenotypeInput read_phenotype_input(io::InputFile& file, const ScanSettings& settings,
                                    RowNumbers row_numbers = RowNumbers::kNone);

}  // namespace zandik::scan

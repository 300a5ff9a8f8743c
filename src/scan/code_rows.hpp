#pragma once
// The two steps of the genotype reader that run on every code it reads: a
// genotype-code line parsed straight into stored codes, and the codes of a
// round of rows (held row by row) turned into the columns of the genotype
// matrix, sixteen rows and sixteen SNPs at a time.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scan/genotype_matrix.hpp"

namespace zandik::scan {

// The instructions of the reader's inner loops: SSE2 where the build has it,
// else portable loops, which give the same results.
enum class ReaderIsa { portable, sse2 };

// The one place that chooses the reader's instructions for a run.
ReaderIsa reader_isa();

// Whether a genotype-code record that begins on line gets its leading integer
// items (nleading, read and discarded into leading) and its ncodes codes from
// quick tokens on this line, as io::InputFile::quick_int_record decides (the
// common forms: one-digit codes or integers, numbers with a point such as
// 1.0, between blanks, tabs or single commas); then codes holds the stored
// codes of the record. Otherwise codes is undefined and the record is to be
// read in file order.
bool free_form_code_row(std::string_view line, std::int32_t* leading, std::size_t nleading, GenotypeCode* codes,
                        std::size_t ncodes, ReaderIsa isa = reader_isa());

// Rows of the matrix that the codes of row r of a round go to.
class RowTargets {
 public:
  // Rows first, first + 1, ...: rows written in file order.
  explicit RowTargets(std::size_t first) : first_(first) {}
  // Row of round row r: rows[r] (0-based).
  explicit RowTargets(const std::size_t* rows) : rows_(rows) {}
  bool consecutive() const { return rows_ == nullptr; }
  std::size_t operator[](std::size_t r) const { return rows_ == nullptr ? first_ + r : rows_[r]; }

 private:
  std::size_t first_ = 0;
  const std::size_t* rows_ = nullptr;
};

// Codes of rows 0 .. nrows - 1 of a round, row r at codes[r * row_stride + j]
// for SNP j, into SNPs first_snp .. last_snp - 1 of the columns (column j at
// columns + j * nind), row r of the round into row targets[r] of each column.
void store_round(const GenotypeCode* codes, std::size_t row_stride, std::size_t nrows, std::size_t first_snp,
                 std::size_t last_snp, GenotypeCode* columns, std::size_t nind, const RowTargets& targets,
                 ReaderIsa isa = reader_isa());

}  // namespace zandik::scan

#include "scan/genotype_input.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "io/files.hpp"
#include "io/run_error.hpp"
#include "io/writers.hpp"
#include "scan/memory_limit.hpp"
#include "scan/worker_pool.hpp"

namespace zandik::scan {
namespace {

constexpr std::uint64_t kIntBytes = sizeof(std::int32_t);

std::size_t to_size(int n) { return static_cast<std::size_t>(n); }

[[noreturn]] void stop_no_memory(const char* what) {
  io::stop_with_console_line(io::FreeFormLine().text(what).str(), io::kRefusalStatus);
}

// The header: snpcol - 1 leading names (discarded), then the SNP names of the
// file; a name left unset keeps its blanks.
void read_header(io::InputFile& file, int first_snp, int nsnpfile, const GenotypeLayout& layout,
                 GenotypeMatrix& genotypes) {
  char discarded[kLeadingNameLength];
  file.begin_record();
  for (int m = 1; m <= layout.leading_fields(); ++m) file.read_text(discarded, kLeadingNameLength);
  char* names = genotypes.snpname.data() + to_size(first_snp - 1) * kSnpNameLength;
  for (int j = 0; j < nsnpfile; ++j) file.read_text(names + to_size(j) * kSnpNameLength, kSnpNameLength);
  file.end_record();
}

// The codes of one row (record) of a file into row `row` (0-based) of its
// columns.
void store_row(GenotypeCode* first_column, std::size_t nind, std::size_t row, const std::int32_t* codes,
               int nsnpfile) {
  for (int j = 0; j < nsnpfile; ++j) first_column[row + to_size(j) * nind] = stored_code(codes[j]);
}

// One column of an allele-pair line as an allele digit: a blank (or a lone sign)
// reads as 0; false for a letter, a point or any other character.
bool allele_digit(std::string_view line, std::size_t column, std::int32_t& digit) {
  const char c = io::InputFile::fixed_text_field(line, column);
  if (c >= '0' && c <= '9') {
    digit = c - '0';
    return true;
  }
  return io::InputFile::fixed_int_value(line, column, 1, digit);
}

// One line of an allele-pair row: leading_fields fields of 9 columns (the
// row's first line only), then the groups of SNPs first .. first + ngroups - 1
// of the file, their digits into first_allele and second_allele. False where
// the reading fails with the conversion error.
bool read_allele_pair_line(std::string_view line, int leading_fields, int first, int ngroups,
                           std::int32_t* first_allele, std::int32_t* second_allele) {
  std::int32_t discarded = 0;
  for (int m = 1; m <= leading_fields; ++m) {
    if (!io::InputFile::fixed_int_value(line, to_size(kAllelePairFieldWidth * (m - 1) + 1), kAllelePairFieldWidth,
                                        discarded)) {
      return false;
    }
  }
  const std::size_t base = to_size(kAllelePairFieldWidth * leading_fields);  // columns before the first group
  for (int g = 0; g < ngroups; ++g) {
    const std::size_t c = base + 4 * to_size(g) + 1;
    if (!allele_digit(line, c, first_allele[first + g]) || !allele_digit(line, c + 2, second_allele[first + g])) {
      return false;
    }
  }
  return true;
}

void recode_allele_pairs(const std::int32_t* first_allele, const std::int32_t* second_allele, int nsnpfile,
                         std::int32_t* codes) {
  for (int j = 0; j < nsnpfile; ++j) codes[j] = recode_allele_pair(first_allele[j], second_allele[j]);
}

// How the rows of one data file are laid out and read.
struct FileRows {
  const GenotypeLayout& layout;
  int nsnpfile = 0;
  std::size_t nind = 0;
  GenotypeCode* first_column = nullptr;  // column of the file's first SNP
  std::span<const int> record_row;       // none: file order

  std::size_t row_of(std::size_t record) const {
    return record_row.empty() ? record : to_size(record_row[record] - 1);
  }
  // Lines of one row: allele-pair rows go on over further lines after
  // groups_per_line groups; a genotype-code row is found as one line.
  int lines_per_row() const {
    if (!layout.allele_pairs() || layout.groups_per_line <= 0 || nsnpfile <= 0) return 1;
    return 1 + (nsnpfile - 1) / layout.groups_per_line;
  }
  // SNP groups on line l (0-based) of an allele-pair row.
  int groups_on_line(int l) const {
    if (layout.groups_per_line <= 0) return nsnpfile;
    const int first = l * layout.groups_per_line;
    return std::min(layout.groups_per_line, nsnpfile - first);
  }
};

// Rows that a thread parses before it writes them into the columns: the
// columns lie nind codes apart, so a row written alone touches a page per SNP.
constexpr std::size_t kBlockRows = 8;

// Work space of one thread: the integers of a genotype-code record, or the two
// allele digits of every SNP and the recoded row; the stored codes of up to
// kBlockRows rows, SNP by SNP.
struct RowBuffer {
  std::vector<std::int32_t> values;
  std::vector<std::int32_t> second_allele;
  std::vector<std::int32_t> codes;
  std::vector<GenotypeCode> block;
};

RowBuffer make_row_buffer(const FileRows& rows) {
  RowBuffer b;
  b.block.resize(kBlockRows * to_size(rows.nsnpfile));
  if (rows.layout.allele_pairs()) {
    b.values.resize(to_size(rows.nsnpfile));
    b.second_allele.resize(to_size(rows.nsnpfile));
    b.codes.resize(to_size(rows.nsnpfile));
  } else {
    b.values.resize(to_size(rows.layout.leading_fields() + rows.nsnpfile));
  }
  return b;
}

// A genotype-code record in file order: snpcol - 1 leading integers (read and
// discarded), then the codes; a code that a null value or a slash leaves unset
// becomes 5 (missing).
void read_code_record(io::InputFile& file, const FileRows& rows, std::size_t record, RowBuffer& b) {
  const auto leading = to_size(rows.layout.leading_fields());
  std::fill(b.values.begin() + static_cast<std::ptrdiff_t>(leading), b.values.end(), kMissingGenotype);
  file.begin_record();
  file.read_int_items(b.values.data(), b.values.size());
  file.end_record();
  store_row(rows.first_column, rows.nind, rows.row_of(record), b.values.data() + leading, rows.nsnpfile);
}

// An allele-pair row in file order, its digits into mark.
void read_allele_pair_record(io::InputFile& file, const FileRows& rows, std::size_t record, GenotypeStorage& storage,
                             RowBuffer& b) {
  std::int32_t* first_allele = storage.mark.data();
  std::int32_t* second_allele = storage.mark.data() + to_size(storage.maxnsnpfile);
  for (int l = 0, first = 0; l < rows.lines_per_row(); ++l) {
    const std::string_view line = file.read_line();
    const int ngroups = rows.groups_on_line(l);
    if (!read_allele_pair_line(line, l == 0 ? rows.layout.leading_fields() : 0, first, ngroups, first_allele,
                               second_allele)) {
      file.fail(io::Severe::conversion);
    }
    first += ngroups;
  }
  recode_allele_pairs(first_allele, second_allele, rows.nsnpfile, b.codes.data());
  store_row(rows.first_column, rows.nind, rows.row_of(record), b.codes.data(), rows.nsnpfile);
}

// The codes of a row from its lines (lines_per_row of them) without the file;
// null when the row is not read this way (a genotype-code record that does not
// lie on its one line in plain tokens, a fault), and the file-order reading
// takes it.
const std::int32_t* parse_row(const FileRows& rows, const std::string_view* lines, RowBuffer& b) {
  if (!rows.layout.allele_pairs()) {
    if (!io::InputFile::plain_int_record(lines[0], b.values.data(), b.values.size())) return nullptr;
    return b.values.data() + rows.layout.leading_fields();
  }
  for (int l = 0, first = 0; l < rows.lines_per_row(); ++l) {
    const int ngroups = rows.groups_on_line(l);
    if (!read_allele_pair_line(lines[l], l == 0 ? rows.layout.leading_fields() : 0, first, ngroups, b.values.data(),
                               b.second_allele.data())) {
      return nullptr;
    }
    first += ngroups;
  }
  recode_allele_pairs(b.values.data(), b.second_allele.data(), rows.nsnpfile, b.codes.data());
  return b.codes.data();
}

// Records first .. last - 1 (of the round, whose first record is record0) from
// their lines, kBlockRows at a time through the thread's block into the
// columns. Returns the first record that parse_row does not take, or last.
std::size_t parse_rows(const FileRows& rows, std::size_t record0, std::size_t first, std::size_t last,
                       const std::string_view* lines, RowBuffer& b) {
  const auto per_row = to_size(rows.lines_per_row());
  const auto nsnpfile = to_size(rows.nsnpfile);
  for (std::size_t r0 = first; r0 < last; r0 += kBlockRows) {
    const std::size_t r1 = std::min(last, r0 + kBlockRows);
    std::size_t r = r0;
    for (; r < r1; ++r) {
      const std::int32_t* codes = parse_row(rows, lines + r * per_row, b);
      if (codes == nullptr) break;
      GenotypeCode* to = b.block.data() + (r - r0);
      for (std::size_t j = 0; j < nsnpfile; ++j) to[j * kBlockRows] = stored_code(codes[j]);
    }
    // Rows r0 .. r - 1 of the block into their rows of every column.
    const std::size_t n = r - r0;
    const std::size_t row0 = rows.row_of(record0 + r0);
    const bool consecutive = rows.record_row.empty();
    for (std::size_t j = 0; j < nsnpfile; ++j) {
      GenotypeCode* column = rows.first_column + j * rows.nind;
      const GenotypeCode* from = b.block.data() + j * kBlockRows;
      if (consecutive) {
        std::copy(from, from + n, column + row0);
      } else {
        for (std::size_t k = 0; k < n; ++k) column[rows.row_of(record0 + r0 + k)] = from[k];
      }
    }
    if (r < r1) return r;
  }
  return last;
}

constexpr std::size_t kRoundBytes = std::size_t{256} << 10;  // text parsed in one round, at least
constexpr std::size_t kMaxRoundBytes = std::size_t{64} << 20;

// The rows of a file after its header. In rounds: the complete lines held by
// the reader are cut into rows of lines_per_row lines, the threads parse their
// shares of them (parse_row), and the rows up to the first one that parse_row
// does not take are passed over; that row is read in file order, with every
// rule and error of the free-form reading, and the next round starts after it.
// A genotype-code record found on its one line is read the same either way, so
// the rows and the first error are those of reading the file in order.
void read_rows(io::InputFile& file, const FileRows& rows, GenotypeStorage& storage, WorkerPool& pool) {
  const int nthreads = pool.size();
  std::vector<RowBuffer> buffers;
  for (int w = 0; w < nthreads; ++w) buffers.push_back(make_row_buffer(rows));
  const auto per_row = to_size(rows.lines_per_row());
  std::vector<std::string_view> lines;
  std::vector<std::size_t> row_end;  // bytes of the round's text up to the end of each row
  std::vector<std::size_t> first_untaken(to_size(nthreads));
  std::size_t round_bytes = kRoundBytes;
  std::size_t round_rows = 4 * to_size(nthreads);  // grows while every row is taken
  std::size_t record = 0;
  while (record < rows.nind) {
    std::string_view text = file.buffered_lines(round_bytes);
    const char* const start = text.data();
    lines.clear();
    row_end.clear();
    while (row_end.size() < round_rows && record + row_end.size() < rows.nind) {
      std::size_t l = 0;
      for (; l < per_row && !text.empty(); ++l) lines.push_back(io::InputFile::take_line(text));
      if (l < per_row) break;  // the round's text ends within this row
      row_end.push_back(static_cast<std::size_t>(text.data() - start));
    }
    const std::size_t nrows = row_end.size();
    if (nrows > 0) {
      pool.run([&](int w) {
        const std::size_t first = nrows * to_size(w) / to_size(nthreads);
        const std::size_t last = nrows * to_size(w + 1) / to_size(nthreads);
        const std::size_t r = parse_rows(rows, record, first, last, lines.data(), buffers[to_size(w)]);
        first_untaken[to_size(w)] = r < last ? r : nrows;
      });
      const std::size_t taken = *std::min_element(first_untaken.begin(), first_untaken.end());
      if (taken > 0) {
        file.skip_buffered(row_end[taken - 1]);
        record += taken;
        round_bytes = std::clamp(2 * to_size(nthreads) * (row_end[taken - 1] / taken), kRoundBytes, kMaxRoundBytes);
      }
      if (taken == nrows) {
        if (nrows == round_rows) round_rows *= 2;
        continue;
      }
      // Fewer rows per round while rows need the file-order reading.
      round_rows = std::max(to_size(nthreads), 2 * taken);
    }
    // A row that parse_row does not take, or one that the round's text ends within.
    if (rows.layout.allele_pairs()) {
      read_allele_pair_record(file, rows, record, storage, buffers[0]);
    } else {
      read_code_record(file, rows, record, buffers[0]);
    }
    ++record;
  }
}

// Whether record_row holds every row 1 .. nind exactly once.
bool is_row_order(std::span<const int> record_row, int nind) {
  if (record_row.size() != to_size(nind)) return false;
  std::vector<bool> taken(record_row.size(), false);
  for (const int row : record_row) {
    if (row < 1 || row > nind || taken[to_size(row - 1)]) return false;
    taken[to_size(row - 1)] = true;
  }
  return true;
}

}  // namespace

GenotypeLayout genotype_layout(const ScanSettings& settings, int groups_per_line) {
  return GenotypeLayout{settings.genofmt, settings.snpcol, groups_per_line};
}

void refuse_leading_fields(const GenotypeLayout& layout, LeadingFieldRule rule) {
  const bool limited = rule == LeadingFieldRule::kEveryFormat || !layout.allele_pairs();
  if (limited && layout.leading_fields() > kMaxLeadingFields) {
    io::refuse("snpcol is " + std::to_string(layout.snpcol) + " in " + io::kParameterFileName + "; at most " +
               std::to_string(kMaxLeadingFields) + " columns before the SNPs (snpcol " +
               std::to_string(kMaxLeadingFields + 1) + ") are supported");
  }
}

void check_allele_pair_snpcol(const GenotypeLayout& layout) {
  if (!layout.allele_pairs()) return;
  if (layout.snpcol >= 1 && layout.snpcol <= kMaxAllelePairSnpcol) return;
  // A failure, though nothing more than this line is printed: exit status 1.
  io::stop_with_console_line(
      io::FreeFormLine().text("There are too many columns before SNP data. Delete some columns before the SNPs.").str(),
      io::kRefusalStatus);
}

GenotypeStorage allocate_genotype_storage(int nind, int nsnp, int maxnsnpfile, std::uint64_t byte_limit) {
  GenotypeStorage storage;
  GenotypeMatrix& g = storage.genotypes;
  g.nind = nind > 0 ? nind : 0;
  g.nsnp = nsnp > 0 ? nsnp : 0;
  storage.maxnsnpfile = maxnsnpfile > 0 ? maxnsnpfile : 0;

  // Both counts are below 2^31, so the products and byte sizes fit in 64 bits.
  const std::uint64_t snp_count = static_cast<std::uint64_t>(g.nind) * static_cast<std::uint64_t>(g.nsnp);
  const std::uint64_t snp_bytes = snp_count * sizeof(GenotypeCode);
  if (snp_bytes > byte_limit || !g.snp.try_allocate(snp_count)) stop_no_memory("no memory allocated to snp");

  const std::uint64_t mark_count = 2 * static_cast<std::uint64_t>(storage.maxnsnpfile);
  const std::uint64_t mark_bytes = mark_count * kIntBytes;
  if (mark_bytes > byte_limit - snp_bytes || !storage.mark.try_allocate(mark_count)) {
    g.snp = CodeBlock();
    stop_no_memory("no memory allocated to mark");
  }

  const std::uint64_t name_bytes = static_cast<std::uint64_t>(g.nsnp) * kSnpNameLength;
  if (name_bytes > byte_limit - snp_bytes - mark_bytes) io::raise_out_of_memory();
  g.snpname.assign(static_cast<std::size_t>(name_bytes), ' ');
  return storage;
}

void read_genotype_file(io::InputFile& file, int first_snp, int nsnpfile, const GenotypeLayout& layout,
                        GenotypeStorage& storage, std::span<const int> record_row, int nthreads) {
  refuse_leading_fields(layout);
  GenotypeMatrix& g = storage.genotypes;
  if (nsnpfile < 0 || first_snp < 1 || first_snp - 1 > g.nsnp - nsnpfile || nsnpfile > storage.maxnsnpfile) {
    throw std::logic_error("genotype storage too small for the SNPs of " + file.path());
  }
  if (!record_row.empty() && !is_row_order(record_row, g.nind)) {
    throw std::logic_error("the row order for " + file.path() + " is not an order of its records");
  }
  read_header(file, first_snp, nsnpfile, layout, g);
  const FileRows rows{layout, nsnpfile, to_size(g.nind), nsnpfile > 0 ? g.column(first_snp) : nullptr, record_row};
  PooledWorkers workers(nthreads > 0 ? nthreads : scan_threads());
  read_rows(file, rows, storage, workers.pool());
}

void read_genotype_files(std::span<const std::string> datafile, std::span<const int> nsnpfile,
                         const GenotypeLayout& layout, GenotypeStorage& storage, std::span<const int> record_row) {
  int first_snp = 1;
  for (std::size_t k = 0; k < datafile.size(); ++k) {
    io::InputFile file(io::kUnitGenotypeFile, datafile[k]);
    read_genotype_file(file, first_snp, nsnpfile[k], layout, storage, record_row);
    file.close();
    first_snp += nsnpfile[k];
  }
}

GenotypeMatrix read_genotype_input(const ScanSettings& settings, int nsnp, const GenotypeLayout& layout,
                                   std::span<const int> record_row) {
  GenotypeStorage storage =
      allocate_genotype_storage(settings.nind, nsnp, settings.maxnsnpfile, memory_limit_bytes());
  read_genotype_files(settings.datafile, settings.nsnpfile, layout, storage, record_row);
  return std::move(storage.genotypes);
}

}  // namespace zandik::scan

#include "scan/genotype_input.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <new>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "io/files.hpp"
#include "io/run_error.hpp"
#include "io/writers.hpp"
#include "scan/code_rows.hpp"
#include "scan/memory_limit.hpp"
#include "scan/worker_pool.hpp"

namespace zandik::scan {
namespace {

constexpr std::uint64_t kIntBytes = sizeof(std::int32_t);

std::size_t to_size(int n) { return static_cast<std::size_t>(n); }

[[noreturn]] void stop_no_memory(const char* what) {
  io::stop_with_console_line(io::FreeFormLine().text(what).str(), io::kRefusalStatus);
}

// mark (maxnsnpfile x 2) in the storage's bytes left, which it then takes;
// failing that, snp is given back and the run ends with its message.
void make_mark(GenotypeStorage& storage) {
  const std::uint64_t mark_count = 2 * static_cast<std::uint64_t>(storage.maxnsnpfile);
  const std::uint64_t mark_bytes = mark_count * kIntBytes;
  if (mark_bytes > storage.mark_bytes_left || !storage.mark.try_allocate(mark_count)) {
    storage.genotypes.snp = CodeBlock();
    stop_no_memory("no memory allocated to mark");
  }
  storage.mark_bytes_left -= mark_bytes;
  storage.mark_pending = false;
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

// Work space of one thread: the lines of a row, the leading integers of a
// genotype-code record (and, for the file-order reading, its codes), or the
// two allele digits of every SNP and the recoded row of an allele-pair row.
// Made before the threads start: parsing a row allocates nothing.
struct RowBuffer {
  std::vector<std::string_view> lines;  // the lines of the row being parsed
  std::vector<std::int32_t> values;
  std::vector<std::int32_t> second_allele;
  std::vector<std::int32_t> codes;
};

RowBuffer make_row_buffer(const FileRows& rows, bool file_order) {
  RowBuffer b;
  b.lines.resize(to_size(rows.lines_per_row()));
  if (rows.layout.allele_pairs()) {
    b.values.resize(to_size(rows.nsnpfile));
    b.second_allele.resize(to_size(rows.nsnpfile));
    b.codes.resize(to_size(rows.nsnpfile));
  } else {
    // The record read in file order takes its codes here too.
    b.values.resize(to_size(rows.layout.leading_fields() + (file_order ? rows.nsnpfile : 0)));
  }
  return b;
}

// One row in file order, with every rule and error of the reading in turn, its
// stored codes into codes. A genotype-code record: snpcol - 1 leading integers
// (read and discarded), then the codes; a code that a null value or a slash
// leaves unset becomes 5 (missing). An allele-pair row: its lines by columns,
// the digits into mark, then recoded.
void read_row_in_order(io::InputFile& file, const FileRows& rows, GenotypeStorage& storage, RowBuffer& b,
                       GenotypeCode* codes) {
  if (!rows.layout.allele_pairs()) {
    const auto leading = to_size(rows.layout.leading_fields());
    std::fill(b.values.begin() + static_cast<std::ptrdiff_t>(leading), b.values.end(), kMissingGenotype);
    file.begin_record();
    file.read_int_items(b.values.data(), b.values.size());
    file.end_record();
    for (int j = 0; j < rows.nsnpfile; ++j) codes[j] = stored_code(b.values[leading + to_size(j)]);
    return;
  }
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
  for (int j = 0; j < rows.nsnpfile; ++j) codes[j] = stored_code(b.codes[to_size(j)]);
}

// The stored codes of a row from its lines (lines_per_row of them) without the
// file; false when the row is not read this way (a genotype-code record that
// does not lie on its one line in quick tokens, a fault), and the file-order
// reading takes it.
bool parse_row(const FileRows& rows, const std::string_view* lines, RowBuffer& b, GenotypeCode* codes) {
  if (!rows.layout.allele_pairs()) {
    return free_form_code_row(lines[0], b.values.data(), to_size(rows.layout.leading_fields()), codes,
                              to_size(rows.nsnpfile));
  }
  for (int l = 0, first = 0; l < rows.lines_per_row(); ++l) {
    const int ngroups = rows.groups_on_line(l);
    if (!read_allele_pair_line(lines[l], l == 0 ? rows.layout.leading_fields() : 0, first, ngroups, b.values.data(),
                               b.second_allele.data())) {
      return false;
    }
    first += ngroups;
  }
  recode_allele_pairs(b.values.data(), b.second_allele.data(), rows.nsnpfile, b.codes.data());
  for (int j = 0; j < rows.nsnpfile; ++j) codes[j] = stored_code(b.codes[to_size(j)]);
  return true;
}

constexpr std::size_t kRoundBytes = std::size_t{256} << 10;  // text parsed in one round, at least
constexpr std::size_t kMaxRoundBytes = std::size_t{64} << 20;
constexpr std::size_t kReadPartBytes = std::size_t{64} << 10;  // read ahead by a thread, at least
constexpr std::size_t kMaxRowsInTurn = 1024;  // the longest stretch of rows read in turn

// The text of the next round: the reader's buffer filled ahead, its parts
// read on every thread at once where the file may be read at an offset.
std::string_view round_text(io::InputFile& file, std::size_t round_bytes, WorkerPool& pool) {
  const io::InputFile::ReadAhead ahead = file.begin_read_ahead(round_bytes);
  if (ahead.bytes > 0) {
    const std::size_t nparts =
        std::clamp<std::size_t>(ahead.bytes / kReadPartBytes, 1, to_size(pool.size()));
    std::vector<std::int64_t> got(nparts, 0);
    const auto part_start = [&](std::size_t k) { return ahead.bytes * k / nparts; };
    pool.run([&](int w) {
      const auto k = to_size(w);
      if (k < nparts) got[k] = file.read_ahead_part(ahead, part_start(k), part_start(k + 1) - part_start(k));
    });
    // The bytes read up to the first part that ended early.
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < nparts; ++k) {
      if (got[k] < 0) file.fail(io::Severe::read_failure);
      bytes += static_cast<std::size_t>(got[k]);
      if (static_cast<std::size_t>(got[k]) < part_start(k + 1) - part_start(k)) break;
    }
    file.end_read_ahead(bytes);
  }
  return file.buffered_lines(round_bytes);
}

// The whole lines of text up to the first line end from byte limit on: a
// round needs no more text than its rows.
std::string_view cut_text(std::string_view text, std::size_t limit) {
  if (limit == 0 || text.size() <= limit) return text;
  const void* feed = std::memchr(text.data() + limit - 1, '\n', text.size() - limit + 1);
  if (feed == nullptr) return text;
  return text.substr(0, static_cast<std::size_t>(static_cast<const char*>(feed) - text.data()) + 1);
}

// One round of rows found by their lines, in one task on every thread: each
// thread finds the line ends in its share of the round's text; the rows (of
// lines_per_row lines) are shared out and each thread parses its rows into the
// round's codes, row by row; then the first thread settles the rows in file
// order: each row that parse_row does not take is read in file order from its
// line, with every rule and error of that reading, into the round's codes.
// The records after one that goes on over further lines lie on the lines
// after its last, parsed there as rows of their own; a record that goes on
// beyond the round's text ends the round, the file standing where its reading
// left it. Where every row was taken, the first thread only passes over their
// text. Then each thread writes a share of the SNPs of the records settled
// into the columns, so that no two threads write the same part of a column.
class Round {
 public:
  Round(const FileRows& rows, GenotypeStorage& storage, int nthreads)
      : rows_(rows), storage_(storage), nthreads_(to_size(nthreads)), ends_(nthreads_), targets_(std::size_t{0}),
        arrived_(nthreads) {
    for (std::size_t w = 0; w < nthreads_; ++w) buffers_.push_back(make_row_buffer(rows, w == 0));
  }

  struct Result {
    std::size_t found = 0;     // whole rows of the text (at most max_rows)
    std::size_t settled = 0;   // records stored; the file stands after them
    std::size_t in_order = 0;  // records of them read in file order
    bool whole = true;         // every row of text was settled, as a record or a part of one
  };

  // Parses, settles and stores at most max_rows rows of text, the buffered
  // lines of file from its next unread line on, as records record, record + 1,
  // ... (text holds whole lines; at the end of the file its last line may have
  // no line end). No row is settled when the text holds no whole row.
  Result run(WorkerPool& pool, io::InputFile& file, std::string_view text, std::size_t record, std::size_t max_rows) {
    const auto ncodes = to_size(rows_.nsnpfile);
    text_ = text;
    record_ = record;
    text_offset_ = file.offset();
    result_ = Result();
    if (codes_capacity_ < max_rows * ncodes) {
      // The smaller block goes first, so that the larger can take its place
      // (a page touched for the first time costs far more than one used
      // again); the codes are not cleared: only the rows settled are read.
      codes_.reset();
      codes_capacity_ = max_rows * ncodes;
      codes_ = std::make_unique_for_overwrite<GenotypeCode[]>(codes_capacity_);
    }
    if (parsed_.size() < max_rows) parsed_.resize(max_rows);
    if (rows_.record_row.empty()) {
      targets_ = RowTargets(record);
    } else {
      if (target_rows_.size() < max_rows) target_rows_.resize(max_rows);
      targets_ = RowTargets(target_rows_.data());
    }
    pool.run([&](int worker) {
      const auto w = to_size(worker);
      try {
        find_line_ends(w);
      } catch (const std::bad_alloc&) {
        out_of_memory_.store(true);
      }
      // Every thread passes the barriers, or none passes the second.
      arrived_.arrive_and_wait();
      if (out_of_memory_.load()) return;
      const std::size_t nrows = rows_found(max_rows);
      parse_share(w, nrows);
      arrived_.arrive_and_wait();
      // Where every row was taken, the first thread passes over their text
      // while the others go on; otherwise they wait for it to settle the rows.
      const bool every_row = std::find(parsed_.begin(), parsed_.begin() + static_cast<std::ptrdiff_t>(nrows),
                                       char{0}) == parsed_.begin() + static_cast<std::ptrdiff_t>(nrows);
      if (w == 0) {
        try {
          settle(file, nrows);
        } catch (...) {
          failure_ = std::current_exception();
        }
      }
      if (!every_row) {
        arrived_.arrive_and_wait();
        if (failure_) return;
      }
      const std::size_t settled = every_row ? nrows : result_.settled;
      // SNPs in multiples of 16 per thread, for whole tiles.
      const std::size_t groups = (ncodes + 15) / 16;
      const std::size_t first_snp = std::min(ncodes, 16 * (groups * w / nthreads_));
      const std::size_t last_snp = std::min(ncodes, 16 * (groups * (w + 1) / nthreads_));
      store_round(codes_.get(), ncodes, settled, first_snp, last_snp, rows_.first_column, rows_.nind, targets_);
    });
    if (out_of_memory_.load()) throw std::bad_alloc();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return result_;
  }

 private:
  // Thread w's share of the text: the line ends in it (after each line feed;
  // the end of the text for a last line without one).
  void find_line_ends(std::size_t w) {
    std::vector<std::size_t>& ends = ends_[w];
    ends.clear();
    const std::size_t first = text_.size() * w / nthreads_;
    const std::size_t last = text_.size() * (w + 1) / nthreads_;
    const char* data = text_.data();
    for (std::size_t at = first; at < last;) {
      const void* feed = std::memchr(data + at, '\n', last - at);
      if (feed == nullptr) break;
      at = static_cast<std::size_t>(static_cast<const char*>(feed) - data) + 1;
      ends.push_back(at);
    }
    if (w + 1 == nthreads_ && !text_.empty() && text_.back() != '\n') ends.push_back(text_.size());
  }

  // The rows of the round: the whole rows of the text, at most max_rows.
  std::size_t rows_found(std::size_t max_rows) const {
    return std::min(max_rows, line_count() / to_size(rows_.lines_per_row()));
  }

  std::size_t line_count() const {
    std::size_t n = 0;
    for (const auto& ends : ends_) n += ends.size();
    return n;
  }
  // The offset just past line k (0-based) and its line end.
  std::size_t line_stop(std::size_t k) const {
    for (const auto& ends : ends_) {
      if (k < ends.size()) return ends[k];
      k -= ends.size();
    }
    return text_.size();
  }
  // The offset of the first line of row r and just past its last line.
  std::size_t row_begin(std::size_t r) const { return r == 0 ? 0 : row_end(r - 1); }
  std::size_t row_end(std::size_t r) const { return line_stop((r + 1) * to_size(rows_.lines_per_row()) - 1); }
  // Line k without its line end, as io::InputFile::take_line gives it.
  std::string_view line(std::size_t k) const {
    const std::size_t begin = k == 0 ? 0 : line_stop(k - 1);
    std::string_view text = text_.substr(begin, line_stop(k) - begin);
    return io::InputFile::take_line(text);
  }

  // Thread w's share of rows 0 .. nrows - 1 parsed, each marked taken or not.
  void parse_share(std::size_t w, std::size_t nrows) {
    const auto per_row = to_size(rows_.lines_per_row());
    const auto ncodes = to_size(rows_.nsnpfile);
    const std::size_t first = nrows * w / nthreads_;
    const std::size_t last = nrows * (w + 1) / nthreads_;
    std::string_view* row_lines = buffers_[w].lines.data();
    for (std::size_t r = first; r < last; ++r) {
      for (std::size_t l = 0; l < per_row; ++l) row_lines[l] = line(r * per_row + l);
      parsed_[r] = parse_row(rows_, row_lines, buffers_[w], codes_.get() + r * ncodes) ? 1 : 0;
      if (!rows_.record_row.empty()) target_rows_[r] = rows_.row_of(record_ + r);
    }
  }

  // The rows in file order (the first thread, while the others wait): those
  // not taken are read in file order; the file is left after the rows
  // settled. A genotype-code record that goes on over further lines shifts
  // the records after it onto later lines, each of which was parsed as a row
  // of its own: their codes move to their records' places.
  void settle(io::InputFile& file, std::size_t nrows) {
    const auto ncodes = to_size(rows_.nsnpfile);
    GenotypeCode* codes = codes_.get();
    result_.found = nrows;
    std::size_t passed = 0;  // text taken as read
    std::size_t shift = 0;   // rows of text that records over several lines took beyond their first
    std::size_t r = 0;       // the record (of the round) being settled
    for (; r + shift < nrows; ++r) {
      const std::size_t at = r + shift;  // its row of text
      if (parsed_[at] != 0) {
        if (shift > 0) std::memmove(codes + r * ncodes, codes + at * ncodes, ncodes);
        continue;
      }
      file.skip_buffered(row_begin(at) - passed);
      read_row_in_order(file, rows_, storage_, buffers_[0], codes + r * ncodes);
      ++result_.in_order;
      passed = row_end(at);
      const std::uint64_t stop = file.offset() - text_offset_;
      if (stop == passed) continue;
      // The record went on over further lines: the line it ended with.
      std::size_t last = at + 1;
      while (rows_.lines_per_row() == 1 && last < line_count() && line_stop(last) < stop) ++last;
      if (rows_.lines_per_row() != 1 || last >= line_count() || line_stop(last) != stop) {
        // Beyond the round's text: the rows after it are read anew.
        result_.settled = r + 1;
        result_.whole = false;
        return;
      }
      shift += last - at;
      passed = line_stop(last);
    }
    if (r > 0) file.skip_buffered(row_end(r - 1 + shift) - passed);
    result_.settled = r;
  }

  const FileRows& rows_;
  GenotypeStorage& storage_;
  std::size_t nthreads_;
  std::vector<RowBuffer> buffers_;
  std::vector<std::vector<std::size_t>> ends_;  // line ends found by each thread
  std::unique_ptr<GenotypeCode[]> codes_;       // the round's codes, row by row
  std::size_t codes_capacity_ = 0;
  std::vector<char> parsed_;  // whether parse_row took row r
  std::vector<std::size_t> target_rows_;
  std::string_view text_;
  std::uint64_t text_offset_ = 0;  // the file offset of the text's first byte
  std::size_t record_ = 0;
  RowTargets targets_;
  Result result_;
  PhaseBarrier arrived_;
  std::atomic<bool> out_of_memory_{false};
  std::exception_ptr failure_;
};

// The rows of a file after its header, in rounds: the text ahead is read (on
// every thread where it can be), found in rows of lines_per_row lines, and
// the threads parse, settle and store them (Round); every row that parse_row
// does not take is read in file order, so the rows and the first error are
// those of reading the file in order. A round whose records were mostly read
// in file order, or that ends at a record going on beyond its text, is
// followed by a stretch of rows read in turn (one row, doubling with every
// such round in a row up to kMaxRowsInTurn): rows that the threads cannot
// take cost about what reading them in turn costs, and a round is no longer
// than the text of its rows.
void read_rows(io::InputFile& file, const FileRows& rows, GenotypeStorage& storage, WorkerPool& pool) {
  const int nthreads = pool.size();
  Round round(rows, storage, nthreads);
  // Rows read in turn: into a block of rows, stored by tiles like a round's.
  const auto ncodes = to_size(rows.nsnpfile);
  const std::size_t block_rows = std::clamp<std::size_t>((std::size_t{1} << 20) / std::max<std::size_t>(1, ncodes), 16,
                                                         kMaxRowsInTurn);
  RowBuffer in_turn = make_row_buffer(rows, true);
  std::vector<GenotypeCode> block(block_rows * ncodes);
  std::vector<std::size_t> block_targets(block_rows);
  std::size_t record = 0;
  const auto read_in_turn = [&](std::size_t n) {
    for (std::size_t done = 0; done < n;) {
      const std::size_t m = std::min(block_rows, n - done);
      for (std::size_t k = 0; k < m; ++k) {
        read_row_in_order(file, rows, storage, in_turn, block.data() + k * ncodes);
        block_targets[k] = rows.row_of(record + k);
      }
      store_round(block.data(), ncodes, m, 0, ncodes, rows.first_column, rows.nind,
                  rows.record_row.empty() ? RowTargets(record) : RowTargets(block_targets.data()));
      record += m;
      done += m;
    }
  };
  std::size_t round_bytes = kRoundBytes;
  std::size_t round_rows = 4 * to_size(nthreads);  // grows while every row is settled
  std::size_t row_bytes = 0;                       // text per row so far (0: none read yet)
  std::size_t in_turn_left = 0;
  std::size_t next_stretch = 1;
  while (record < rows.nind) {
    if (in_turn_left > 0) {
      const std::size_t n = std::min(in_turn_left, rows.nind - record);
      in_turn_left = 0;
      read_in_turn(n);
      continue;
    }
    std::string_view text = round_text(file, round_bytes, pool);
    const std::size_t max_rows = std::min(round_rows, rows.nind - record);
    if (row_bytes > 0) text = cut_text(text, (max_rows + 2) * row_bytes + max_rows * row_bytes / 4);
    std::size_t room_rows = max_rows;
    if (!rows.layout.allele_pairs() && rows.nsnpfile > 0) {
      // A row read by its line has at least a digit and a separator per code
      // but the last: the round's codes need room for no more rows than that.
      room_rows = std::min(room_rows, text.size() / (2 * to_size(rows.nsnpfile) - 1) + 1);
    }
    const std::uint64_t before = file.offset();
    const Round::Result r = round.run(pool, file, text, record, room_rows);
    if (r.settled == 0) {
      // No whole row in the text: the next row read in turn (it may end the file).
      read_in_turn(1);
      continue;
    }
    record += r.settled;
    row_bytes = std::max<std::size_t>(1, static_cast<std::size_t>(file.offset() - before) / r.settled);
    round_bytes = std::clamp(2 * to_size(nthreads) * row_bytes, kRoundBytes, kMaxRoundBytes);
    if (!r.whole) round_rows = std::max(to_size(nthreads), 2 * r.settled);
    if (!r.whole || 2 * r.in_order > r.settled) {
      // Most of the round read in file order, its parsing wasted.
      in_turn_left = next_stretch;
      next_stretch = std::min(2 * next_stretch, kMaxRowsInTurn);
    } else {
      next_stretch = 1;
      if (r.found == round_rows) round_rows *= 2;
    }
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

// Threads for reading a file: those of the scans, but no more than one per
// kReaderThreadBytes of the least text its rows can have (a digit and a blank
// per code). On a small file more threads cost more in the waits of their
// rounds than they save.
constexpr std::uint64_t kReaderThreadBytes = std::uint64_t{512} << 10;

int reader_threads(const FileRows& rows) {
  const std::uint64_t least_text = 2 * static_cast<std::uint64_t>(rows.nind) * static_cast<std::uint64_t>(rows.nsnpfile);
  const std::uint64_t by_size = std::max<std::uint64_t>(1, least_text / kReaderThreadBytes);
  return static_cast<int>(std::min<std::uint64_t>(by_size, static_cast<std::uint64_t>(scan_threads())));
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

GenotypeStorage allocate_genotype_storage(int nind, int nsnp, int maxnsnpfile, std::uint64_t byte_limit,
                                          MarkRule rule) {
  GenotypeStorage storage;
  GenotypeMatrix& g = storage.genotypes;
  g.nind = nind > 0 ? nind : 0;
  g.nsnp = nsnp > 0 ? nsnp : 0;
  storage.maxnsnpfile = maxnsnpfile > 0 ? maxnsnpfile : 0;

  // Both counts are below 2^31, so the products and byte sizes fit in 64 bits.
  const std::uint64_t snp_count = static_cast<std::uint64_t>(g.nind) * static_cast<std::uint64_t>(g.nsnp);
  const std::uint64_t snp_bytes = snp_count * sizeof(GenotypeCode);
  if (snp_bytes > byte_limit || !g.snp.try_allocate(snp_count)) stop_no_memory("no memory allocated to snp");
  std::uint64_t left = byte_limit - snp_bytes;

  storage.mark_bytes_left = left;
  if (rule == MarkRule::kEveryFormat) {
    make_mark(storage);
    left = storage.mark_bytes_left;
  }

  const std::uint64_t name_bytes = static_cast<std::uint64_t>(g.nsnp) * kSnpNameLength;
  if (name_bytes > left) io::raise_out_of_memory();
  g.snpname.assign(static_cast<std::size_t>(name_bytes), ' ');
  storage.mark_pending = rule == MarkRule::kAllelePairRows;
  storage.mark_bytes_left = left - name_bytes;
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
  if (layout.allele_pairs() && storage.mark_pending) make_mark(storage);
  const FileRows rows{layout, nsnpfile, to_size(g.nind), nsnpfile > 0 ? g.column(first_snp) : nullptr, record_row};
  WorkerPool pool(nthreads > 0 ? nthreads : reader_threads(rows));
  read_rows(file, rows, storage, pool);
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
                                   std::span<const int> record_row, MarkRule rule) {
  GenotypeStorage storage =
      allocate_genotype_storage(settings.nind, nsnp, settings.maxnsnpfile, memory_limit_bytes(), rule);
  read_genotype_files(settings.datafile, settings.nsnpfile, layout, storage, record_row);
  return std::move(storage.genotypes);
}

}  // namespace zandik::scan

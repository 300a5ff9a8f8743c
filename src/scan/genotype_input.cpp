#include "scan/genotype_input.hpp"

#include <stdexcept>
#include <utility>
#include <vector>

#include "io/files.hpp"
#include "io/run_error.hpp"
#include "io/writers.hpp"
#include "scan/memory_limit.hpp"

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

// One genotype-code row into row i (0-based) of the columns of the file.
void read_code_row(io::InputFile& file, std::size_t i, std::int32_t* first_column, int nsnpfile, std::size_t nind,
                   int leading_fields) {
  std::int32_t discarded = 0;
  file.begin_record();
  for (int m = 1; m <= leading_fields; ++m) file.read_int(discarded);
  for (int j = 0; j < nsnpfile; ++j) {
    std::int32_t code = kMissingGenotype;  // stays when a null value or a slash leaves it unset
    file.read_int(code);
    first_column[i + to_size(j) * nind] = code;
  }
  file.end_record();
}

// One column of an allele-pair line as an allele digit: a blank (or a lone sign)
// reads as 0; a letter, a point or any other character is error 64.
std::int32_t allele_digit(const io::InputFile& file, std::string_view line, std::size_t column) {
  const char c = io::InputFile::fixed_text_field(line, column);
  if (c >= '0' && c <= '9') return c - '0';
  return file.fixed_int_field(line, column, 1);
}

// One allele-pair row: the digits into mark, then the recoded pairs into row i
// (0-based) of the columns of the file.
void read_allele_pair_row(io::InputFile& file, std::size_t i, std::int32_t* first_column, int nsnpfile,
                          std::size_t nind, const GenotypeLayout& layout, GenotypeStorage& storage) {
  std::string_view line = file.read_line();
  const int leading_fields = layout.leading_fields();
  for (int m = 1; m <= leading_fields; ++m) {
    file.fixed_int_field(line, to_size(kAllelePairFieldWidth * (m - 1) + 1), kAllelePairFieldWidth);
  }
  std::int32_t* first_allele = storage.mark.data();
  std::int32_t* second_allele = storage.mark.data() + to_size(storage.maxnsnpfile);
  std::size_t base = to_size(kAllelePairFieldWidth * leading_fields);  // columns before the next group
  int on_line = 0;
  for (int j = 0; j < nsnpfile; ++j) {
    if (layout.groups_per_line > 0 && on_line == layout.groups_per_line) {
      line = file.read_line();
      base = 0;
      on_line = 0;
    }
    const std::size_t c = base + 4 * to_size(on_line) + 1;
    first_allele[j] = allele_digit(file, line, c);
    second_allele[j] = allele_digit(file, line, c + 2);
    ++on_line;
  }
  for (int j = 0; j < nsnpfile; ++j) {
    first_column[i + to_size(j) * nind] = recode_allele_pair(first_allele[j], second_allele[j]);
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
  const std::uint64_t snp_bytes = snp_count * kIntBytes;
  if (snp_bytes > byte_limit || !g.snp.try_allocate(snp_count)) stop_no_memory("no memory allocated to snp");

  const std::uint64_t mark_count = 2 * static_cast<std::uint64_t>(storage.maxnsnpfile);
  const std::uint64_t mark_bytes = mark_count * kIntBytes;
  if (mark_bytes > byte_limit - snp_bytes || !storage.mark.try_allocate(mark_count)) {
    g.snp = IntBlock();
    stop_no_memory("no memory allocated to mark");
  }

  const std::uint64_t name_bytes = static_cast<std::uint64_t>(g.nsnp) * kSnpNameLength;
  if (name_bytes > byte_limit - snp_bytes - mark_bytes) io::raise_out_of_memory();
  g.snpname.assign(static_cast<std::size_t>(name_bytes), ' ');
  return storage;
}

void read_genotype_file(io::InputFile& file, int first_snp, int nsnpfile, const GenotypeLayout& layout,
                        GenotypeStorage& storage, std::span<const int> record_row) {
  refuse_leading_fields(layout);
  GenotypeMatrix& g = storage.genotypes;
  if (nsnpfile < 0 || first_snp < 1 || first_snp - 1 > g.nsnp - nsnpfile || nsnpfile > storage.maxnsnpfile) {
    throw std::logic_error("genotype storage too small for the SNPs of " + file.path());
  }
  if (!record_row.empty() && !is_row_order(record_row, g.nind)) {
    throw std::logic_error("the row order for " + file.path() + " is not an order of its records");
  }
  read_header(file, first_snp, nsnpfile, layout, g);
  const std::size_t nind = to_size(g.nind);
  std::int32_t* first_column = nsnpfile > 0 ? g.column(first_snp) : nullptr;
  for (std::size_t i = 0; i < nind; ++i) {
    const std::size_t row = record_row.empty() ? i : to_size(record_row[i] - 1);
    if (layout.allele_pairs()) {
      read_allele_pair_row(file, row, first_column, nsnpfile, nind, layout, storage);
    } else {
      read_code_row(file, row, first_column, nsnpfile, nind, layout.leading_fields());
    }
  }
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

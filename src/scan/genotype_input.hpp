#pragma once
// The genotype data files (file number 1, one per chromosome, each opened and
// closed in turn): the genotype matrix snp and the SNP names.
//
// A file is a header record (snpcol - 1 leading names, then its SNP names) and
// one row per individual, row i belonging to individual i. SNPs are numbered
// 1 .. nsnp across the files in settings order. Two row formats:
//  - genotype codes (genofmt other than 2): one free-form record of snpcol - 1
//    leading integers (read and discarded) and one integer per SNP, stored as
//    read (0, 1, 2 = "11", "12", "22"; any other value is a missing genotype);
//    a code that a null value or a slash leaves unset becomes 5 (missing);
//  - allele pairs (genofmt 2): one line read by columns: snpcol - 1 leading
//    integer fields of 9 columns, then 4 columns per SNP: an allele digit (a
//    blank reads as 0), a separator column skipped whatever it holds, an allele
//    digit, a column skipped whatever it holds. A line that ends early reads as
//    if padded with blanks. The pair is recoded: different digits give 1, 0/0
//    gives 5 (missing), 2/2 gives 2, any other equal pair gives 0.

#include <cstdint>
#include <span>
#include <string>

#include "io/input_file.hpp"
#include "scan/genotype_matrix.hpp"
#include "scan/settings.hpp"

namespace zandik::scan {

inline constexpr std::size_t kLeadingNameLength = 25;
inline constexpr int kMaxLeadingFields = 100;     // snpcol at most 101 in genotype-code rows
inline constexpr int kMaxAllelePairSnpcol = 21;   // snpcol 1 .. 21 in allele-pair rows
inline constexpr int kAllelePairFieldWidth = 9;   // columns of a leading field of an allele-pair row
inline constexpr std::int32_t kMissingGenotype = 5;

// The row format of the genotype data files of a run.
struct GenotypeLayout {
  int genofmt = 1;  // 2 = allele-pair rows, any other value genotype codes
  int snpcol = 1;   // field of the first SNP: snpcol - 1 leading fields
  // Allele-pair rows: SNP groups on one line; a row with more SNPs goes on, with
  // no leading fields, on the next line. 0 = every group on the row's one line.
  int groups_per_line = 0;

  bool allele_pairs() const { return genofmt == 2; }
  int leading_fields() const { return snpcol > 1 ? snpcol - 1 : 0; }
};

// The row format that the settings give (genofmt, snpcol), with groups_per_line
// SNP groups on a line of an allele-pair row (0: all on the row's one line).
GenotypeLayout genotype_layout(const ScanSettings& settings, int groups_per_line = 0);

// When the allele-pair work matrix mark is made.
enum class MarkRule {
  kEveryFormat,     // zandik1, zandik3: with snp, whatever the row format
  kAllelePairRows,  // zandik2: after snp and snpname, before the rows of the first file, for allele-pair rows only
};

// The genotype matrix and the allele-pair work matrix mark (maxnsnpfile x 2,
// column by column: first alleles, then second alleles).
struct GenotypeStorage {
  GenotypeMatrix genotypes;
  IntBlock mark;
  int maxnsnpfile = 0;
  // MarkRule::kAllelePairRows: mark is still to be made, in the bytes left.
  bool mark_pending = false;
  std::uint64_t mark_bytes_left = 0;
};

// The row formats whose leading fields refuse_leading_fields limits.
enum class LeadingFieldRule {
  kGenotypeCodeRows,  // zandik1, zandik3: allele-pair rows are checked by check_allele_pair_snpcol
  kEveryFormat,       // zandik2: no snpcol check of its own, the limit holds in both formats
};

// Before any file is read: rows with more than 100 leading fields (snpcol above
// 101) are refused (exit status 1); by default only genotype-code rows.
void refuse_leading_fields(const GenotypeLayout& layout, LeadingFieldRule rule = LeadingFieldRule::kGenotypeCodeRows);

// After the phenotype file, before the adjustment: with allele-pair rows, a
// snpcol outside 1 .. 21 writes the console line "There are too many columns
// before SNP data. Delete some columns before the SNPs." and ends the run with
// exit status 1 before any report is made.
void check_allele_pair_snpcol(const GenotypeLayout& layout);

// Makes snp, then mark (in either format), then snpname (blank); with
// MarkRule::kAllelePairRows snp, then snpname, and mark is left to the first
// allele-pair file (read_genotype_file makes it after that file's header; no
// genotype-code run makes it). When snp cannot be had, or would exceed
// byte_limit, the console line "no memory allocated to snp" ends the run with
// exit status 1; likewise "no memory allocated to mark" when mark cannot be
// had besides what is made before it. snpname beyond the limit is the
// run-time error 41.
GenotypeStorage allocate_genotype_storage(int nind, int nsnp, int maxnsnpfile, std::uint64_t byte_limit,
                                          MarkRule rule = MarkRule::kEveryFormat);

// Reads one open data file into SNPs first_snp .. first_snp + nsnpfile - 1.
// Record i of the file (1-based, the i-th row after the header) fills row i of
// snp, or with a row order record_row[i - 1]: a program that holds its records in
// another order (a family order) passes the row of every file record in it, and
// the rows land in that order as they are read. record_row must hold every row
// 1 .. nind once. The rows are parsed on nthreads threads (0: scan_threads())
// wherever they can be found by their lines; the matrix and any run-time error
// are those of reading the rows one after another.
void read_genotype_file(io::InputFile& file, int first_snp, int nsnpfile, const GenotypeLayout& layout,
                        GenotypeStorage& storage, std::span<const int> record_row = {}, int nthreads = 0);

// Opens, reads and closes every data file in turn, with file number 1, each in
// the row order record_row (none: file order).
void read_genotype_files(std::span<const std::string> datafile, std::span<const int> nsnpfile,
                         const GenotypeLayout& layout, GenotypeStorage& storage, std::span<const int> record_row = {});

// The genotype stage of a scan program: makes snp, mark and snpname for the
// nsnp SNPs of the data files (allocate_genotype_storage under
// memory_limit_bytes(), with its messages, mark by rule), reads every data file
// of the settings in the row order record_row (none: file order), and hands on
// snp and snpname; mark goes with the stage.
GenotypeMatrix read_genotype_input(const ScanSettings& settings, int nsnp, const GenotypeLayout& layout,
                                   std::span<const int> record_row = {}, MarkRule rule = MarkRule::kEveryFormat);

// The genotype code of an allele pair.
inline std::int32_t recode_allele_pair(std::int32_t a1, std::int32_t a2) {
  if (a1 != a2) return 1;
  if (a1 == 0) return kMissingGenotype;
  return a1 == 2 ? 2 : 0;
}

}  // namespace zandik::scan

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
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zandik1/input_file.hpp"

namespace zandik1 {

inline constexpr std::size_t kSnpNameLength = 30;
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

// A block of 32-bit integers that is not cleared when made: every entry of the
// genotype matrix is written by exactly one row of one file before it is read.
class IntBlock {
 public:
  IntBlock() = default;
  // Reserves count entries; returns false when the memory cannot be had.
  bool try_allocate(std::uint64_t count);
  std::int32_t* data() { return data_.get(); }
  const std::int32_t* data() const { return data_.get(); }
  std::uint64_t size() const { return size_; }

 private:
  std::unique_ptr<std::int32_t[]> data_;
  std::uint64_t size_ = 0;
};

// snp (nind x nsnp, column by column: the codes of one SNP lie together) and
// snpname (nsnp names of 30 characters).
struct GenotypeMatrix {
  int nind = 0;
  int nsnp = 0;
  IntBlock snp;
  std::string snpname;  // nsnp x 30 characters, back to back

  // Column isnp (1-based): nind contiguous codes.
  std::int32_t* column(int isnp) { return snp.data() + offset(isnp); }
  const std::int32_t* column(int isnp) const { return snp.data() + offset(isnp); }
  // Name of SNP isnp (1-based): 30 characters.
  std::string_view name(int isnp) const {
    return std::string_view(snpname).substr(static_cast<std::size_t>(isnp - 1) * kSnpNameLength, kSnpNameLength);
  }

 private:
  std::size_t offset(int isnp) const {
    return static_cast<std::size_t>(isnp - 1) * static_cast<std::size_t>(nind);
  }
};

// The genotype matrix and the allele-pair work matrix mark (maxnsnpfile x 2,
// column by column: first alleles, then second alleles).
struct GenotypeStorage {
  GenotypeMatrix genotypes;
  IntBlock mark;
  int maxnsnpfile = 0;
};

// Before any file is read: genotype-code rows with more than 100 leading fields
// (snpcol above 101) are refused (exit status 1). Allele-pair rows are checked
// by check_allele_pair_snpcol.
void refuse_leading_fields(const GenotypeLayout& layout);

// After the phenotype file, before the adjustment: with allele-pair rows, a
// snpcol outside 1 .. 21 writes the console line "There are too many columns
// before SNP data. Delete some columns before the SNPs." and ends the run with
// exit status 1 before any report is made.
void check_allele_pair_snpcol(const GenotypeLayout& layout);

// The memory that the storage of a run may take at most: the machine's memory
// and swap. A request beyond it counts as a failed reservation.
std::uint64_t memory_limit_bytes();

// Makes snp, then mark (in either format), then snpname (blank). When snp
// cannot be had, or would exceed byte_limit, the console line "no memory
// allocated to snp" ends the run with exit status 1; likewise "no memory
// allocated to mark" when snp and mark together cannot be had. snpname beyond
// the limit is the run-time error 41.
GenotypeStorage allocate_genotype_storage(int nind, int nsnp, int maxnsnpfile, std::uint64_t byte_limit);

// Reads one open data file into SNPs first_snp .. first_snp + nsnpfile - 1.
void read_genotype_file(InputFile& file, int first_snp, int nsnpfile, const GenotypeLayout& layout,
                        GenotypeStorage& storage);

// Opens, reads and closes every data file in turn, with file number 1.
void read_genotype_files(std::span<const std::string> datafile, std::span<const int> nsnpfile,
                         const GenotypeLayout& layout, GenotypeStorage& storage);

// The genotype code of an allele pair.
inline std::int32_t recode_allele_pair(std::int32_t a1, std::int32_t a2) {
  if (a1 != a2) return 1;
  if (a1 == 0) return kMissingGenotype;
  return a1 == 2 ? 2 : 0;
}

}  // namespace zandik1

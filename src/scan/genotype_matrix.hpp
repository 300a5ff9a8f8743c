#pragma once
// The genotype matrix of a scan: the genotype codes of every individual and
// SNP, and the SNP names. The scans and the reports read it; the reader of the
// genotype data files (genotype_input.hpp) fills it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zandik::scan {

inline constexpr std::size_t kSnpNameLength = 30;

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

}  // namespace zandik::scan

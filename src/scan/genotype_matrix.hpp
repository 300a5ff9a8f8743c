#pragma once
// The genotype matrix of a scan: the genotype codes of every individual and
// SNP, and the SNP names. The scans and the reports read it; the reader of the
// genotype data files (genotype_input.hpp) fills it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/genotype_code.hpp"

namespace zandik::scan {

inline constexpr std::size_t kSnpNameLength = 30;

// A genotype code as the matrix stores it: one byte (common/genotype_code.hpp
// gives the mapping of the codes read).
using zandik::GenotypeCode;
using zandik::stored_code;

// A block of entries that is not cleared when made: every entry of the genotype
// matrix is written by exactly one row of one file before it is read. A large
// block is mapped from the system in ordinary pages, which the threads that
// fill it take in parallel, each on its own SNPs (huge pages were tried: the
// system makes each one whole on the first touch, one thread at a time, which
// cost more than the page faults it saves).
template <class T>
class Block {
 public:
  Block() = default;
  // Reserves count entries; returns false when the memory cannot be had.
  bool try_allocate(std::uint64_t count);
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  std::uint64_t size() const { return size_; }

 private:
  struct Release {
    std::size_t bytes = 0;  // mapped bytes; 0 for memory from new
    void operator()(T* p) const;
  };
  std::unique_ptr<T[], Release> data_;
  std::uint64_t size_ = 0;
};

using IntBlock = Block<std::int32_t>;
using CodeBlock = Block<GenotypeCode>;

extern template class Block<std::int32_t>;
extern template class Block<GenotypeCode>;

// snp (nind x nsnp stored codes, column by column: the codes of one SNP lie
// together) and snpname (nsnp names of 30 characters).
struct GenotypeMatrix {
  int nind = 0;
  int nsnp = 0;
  CodeBlock snp;
  std::string snpname;  // nsnp x 30 characters, back to back

  // Column isnp (1-based): nind contiguous codes.
  GenotypeCode* column(int isnp) { return snp.data() + offset(isnp); }
  const GenotypeCode* column(int isnp) const { return snp.data() + offset(isnp); }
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

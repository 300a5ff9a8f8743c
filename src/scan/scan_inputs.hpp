#pragma once
// What the single-locus and pairwise tests of a scan read: the genotype matrix,
// the adjusted traits with nfixdf, the sex vector and the one-sex rule.

#include <span>

#include "common/ranking.hpp"
#include "scan/adjusted_traits.hpp"
#include "scan/genotype_matrix.hpp"

namespace zandik::scan {

struct ScanInputs {
  const GenotypeMatrix& genotypes;  // snp and snpname
  const AdjustedTraits& traits;     // yadj and nfixdf
  std::span<const int> sex;         // nind sex codes
  std::span<const int> nsnpfile;    // SNPs of each data file, in settings order
  int xchrom = 0;                   // data file whose SNPs are tested in one sex; no file when outside 1 .. nfile
  int sexcode = 0;                  // the sex tested for the SNPs of file xchrom
  int misscode = 0;

  int nind() const { return genotypes.nind; }
  int nsnp() const { return genotypes.nsnp; }
  int ntrait() const { return traits.ntrait; }

  // The data file (1-based) that holds SNP isnp (MYCHR).
  int data_file_of(int isnp) const {
    int ichr = 0;
    zandik::MYCHR(static_cast<int>(nsnpfile.size()), nsnpfile.data(), isnp, ichr);
    return ichr;
  }
  // Whether the SNPs of data file ichr are tested in the sex sexcode only.
  bool one_sex(int ichr) const { return ichr == xchrom; }
  // Whether SNPs isnp1 and isnp2 are tested together in one sex: either lies in
  // file xchrom. Finds the data file of each SNP (MYCHR twice).
  bool pair_one_sex(int isnp1, int isnp2) const {
    return one_sex(data_file_of(isnp1)) || one_sex(data_file_of(isnp2));
  }
};

}  // namespace zandik::scan

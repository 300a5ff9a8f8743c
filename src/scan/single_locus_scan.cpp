#include "scan/single_locus_scan.hpp"

#include "common/single_locus.hpp"

namespace zandik::scan {

void single_locus_scan(const ScanInputs& in, TopList1& toplist1) {
  const int nind = in.nind();
  const int nfixdf = in.traits.nfixdf;
  for (int isnp = 1; isnp <= in.nsnp(); ++isnp) {
    const int ichr = in.data_file_of(isnp);
    // The one-sex test: only the individuals whose sex equals sexcode.
    const int* sex = in.one_sex(ichr) ? in.sex.data() : nullptr;
    const std::int32_t* geno = in.genotypes.column(isnp);
    for (int itrait = 1; itrait <= in.ntrait(); ++itrait) {
      // P_m (pval1[0]) is not kept: the reports test every kept row again.
      double pval1[3] = {0.0, 0.0, 0.0};
      zandik::one_snp_scan_contrasts(nind, geno, in.traits.column(itrait), nfixdf, in.misscode, sex, in.sexcode,
                                     pval1);
      toplist1.offer(pval1[1], {2, itrait, isnp});
      toplist1.offer(pval1[2], {3, itrait, isnp});
    }
  }
}

}  // namespace zandik::scan

#include "scan/pairwise_scan.hpp"

#include "common/two_locus.hpp"

namespace zandik::scan {

void pairwise_scan(const ScanInputs& in, TopList2& toplist2) {
  const int nind = in.nind();
  const int ntrait = in.ntrait();
  const int nfixdf = in.traits.nfixdf;
  for_each_pair(in, [&](int isnp1, int isnp2, bool one_sex) {
    // The one-sex test: only the individuals whose sex equals sexcode.
    const int* sex = one_sex ? in.sex.data() : nullptr;
    const std::int32_t* geno1 = in.genotypes.column(isnp1);
    const std::int32_t* geno2 = in.genotypes.column(isnp2);
    for (int itrait = 1; itrait <= ntrait; ++itrait) {
      // The contrasts-only test gives the scan routine's p-values of AA .. DD bit
      // for bit and leaves pval2[0] (P_I) alone.
      double pval2[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
      zandik::two_snp_scan_contrasts(nind, in.traits.column(itrait), geno1, geno2, nfixdf, in.misscode, sex,
                                     in.sexcode, pval2);
      for (int k = 2; k <= 5; ++k) toplist2.offer(pval2[k - 1], {k, itrait, isnp1, isnp2});
    }
  });
}

}  // namespace zandik::scan

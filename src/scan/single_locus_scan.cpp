#include "scan/single_locus_scan.hpp"

#include <algorithm>

#include "common/single_locus.hpp"
#include "scan/parallel_scan.hpp"

namespace zandik::scan {

int single_locus_chunk_snps(int nsnp, int nthreads) {
  // Sixteen chunks per thread or more, each of at least one SNP and at most 256.
  const int per_chunk = nsnp / (16 * std::max(nthreads, 1));
  return std::clamp(per_chunk, 1, 256);
}

void single_locus_scan(const ScanInputs& in, TopList1& toplist1, int nthreads) {
  if (nthreads <= 0) nthreads = scan_threads();
  const int nind = in.nind();
  const int nfixdf = in.traits.nfixdf;
  const int nsnp = in.nsnp();
  const int chunk_snps = single_locus_chunk_snps(nsnp, nthreads);
  const int nchunks = (nsnp + chunk_snps - 1) / chunk_snps;
  ordered_table_scan(
      toplist1, nchunks, nthreads,
      [&](int chunk, CandidateList<TopList1>& candidates) {
        const int first = 1 + chunk * chunk_snps;
        const int last = std::min(nsnp, first + chunk_snps - 1);
        for (int isnp = first; isnp <= last; ++isnp) {
          const int ichr = in.data_file_of(isnp);
          // The one-sex test: only the individuals whose sex equals sexcode.
          const int* sex = in.one_sex(ichr) ? in.sex.data() : nullptr;
          const GenotypeCode* geno = in.genotypes.column(isnp);
          for (int itrait = 1; itrait <= in.ntrait(); ++itrait) {
            // P_m (pval1[0]) is not kept: the reports test every kept row again.
            double pval1[3] = {0.0, 0.0, 0.0};
            zandik::one_snp_scan_contrasts(nind, geno, in.traits.column(itrait), nfixdf, in.misscode, sex,
                                           in.sexcode, pval1);
            candidates.offer(pval1[1], {2, itrait, isnp});
            candidates.offer(pval1[2], {3, itrait, isnp});
          }
        }
      },
      [](int) {});
}

}  // namespace zandik::scan

#pragma once
// The single-locus scan: every SNP against every trait, the a and d results
// offered to toplist1.

#include "scan/kept_results.hpp"
#include "scan/scan_inputs.hpp"

namespace zandik::scan {

// For isnp = 1 .. nsnp (the data file found once per SNP) and itrait = 1 ..
// ntrait: the single-locus test of SNP isnp on trait itrait, on the individuals
// of sex sexcode only when the SNP lies in file xchrom; then the p-value of a
// (itest 2) and of d (itest 3), in that order, are offered to toplist1, which
// keeps a result only when it is strictly below its last row. The not-testable
// value 0.999 is offered like any other. toplist1 stays in p-value order,
// settled; the caller sorts it afterwards. The SNPs are tested on nthreads threads (0:
// scan_threads()) in chunks, toplist1 ending exactly as the scan in order
// leaves it (parallel_scan.hpp).
void single_locus_scan(const ScanInputs& in, TopList1& toplist1, int nthreads = 0);

// SNPs of one chunk of the single-locus scan on nthreads threads.
int single_locus_chunk_snps(int nsnp, int nthreads);

}  // namespace zandik::scan

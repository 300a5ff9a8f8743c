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
// value 0.999 is offered like any other. toplist1 stays in p-value order; the
// caller sorts it afterwards.
void single_locus_scan(const ScanInputs& in, TopList1& toplist1);

}  // namespace zandik::scan

#pragma once
// The pairwise scan: every pair of SNPs against every trait, the four epistasis
// contrasts of each test offered to toplist2.

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "common/two_locus.hpp"

#include "scan/kept_results.hpp"
#include "scan/scan_inputs.hpp"

namespace zandik::scan {

// Calls visit(isnp1, isnp2, one_sex) for isnp1 = 1 .. nsnp - 1 and, inside,
// isnp2 = isnp1 + 1 .. nsnp: every pair once, the SNP with the smaller number
// first, across all data files. The data files of the two SNPs are found once
// per pair (MYCHR twice); one_sex is true when either of them is file xchrom.
template <class Visit>
void for_each_pair(const ScanInputs& in, Visit&& visit) {
  const int nsnp = in.nsnp();
  for (int isnp1 = 1; isnp1 < nsnp; ++isnp1) {
    for (int isnp2 = isnp1 + 1; isnp2 <= nsnp; ++isnp2) {
      visit(isnp1, isnp2, in.pair_one_sex(isnp1, isnp2));
    }
  }
}

// For every pair (for_each_pair) and itrait = 1 .. ntrait: the two-locus test of
// the pair on trait itrait, on the individuals of sex sexcode only when either
// SNP lies in file xchrom; then the p-values of AA, AD, DA and DD (itest 2 .. 5),
// in that order, are offered to toplist2, which keeps a result when it is below
// or equal to its last row. The not-testable value 0.999 is offered like any
// other. The interaction p-value is neither computed nor kept: the reports test
// every kept row again. toplist2 stays in p-value order, settled; the caller
// sorts it.
//
// The scan runs on nthreads threads (0: scan_threads(), OMP_NUM_THREADS else
// every core) and leaves toplist2 exactly as the sequential loop above leaves
// it, ties and their order included, at any thread count (see
// pairwise_scan.cpp). min_held and the table's rows are the tests the scan
// holds back for its exact pass before it prunes them and, if they stay many,
// runs them in a round of their own (tests lower it to force such rounds).
inline constexpr std::size_t kPairwiseMinHeld = std::size_t{1} << 16;
void pairwise_scan(const ScanInputs& in, TopList2& toplist2, int nthreads = 0,
                   std::size_t min_held = kPairwiseMinHeld);

// The fits of the scan's exact tests that offered results to toplist2, by
// pair and trait, for the reports: a kept row whose pair and trait has one
// needs no test of its own (two_snp_detail_effects_of gives what the re-test
// gives). It holds at most a few more fits than the table has rows (those
// whose results all lie above the table's bound are dropped first); a row
// without a fit is tested again.
class KeptFits {
 public:
  // The fit of SNPs isnp1 < isnp2 on trait itrait, or nullptr.
  const zandik::TwoLocusFit* find(int isnp1, int isnp2, int itrait) const;

  struct Entry {
    int isnp1, isnp2, itrait;
    double pmin;  // its smallest result offered
    zandik::TwoLocusFit fit;
  };

 private:
  friend void pairwise_scan(const ScanInputs&, TopList2&, const struct PairwiseExtras&, int, std::size_t);
  std::vector<Entry> entries_;  // sorted by isnp1, isnp2, itrait once the scan ends
};

// What a run asks of the scan besides the table: the fits of its exact tests
// for the reports (when fits is given), and work to start once the screening
// is under way, each thread past its first tiles (when on_screening is given,
// called once, also by a scan with nothing to screen): a run makes its
// reports' files on a thread of its own while the screening runs, since that
// thread's start and the emptying of long old files slow the page faults of
// the set-up and of the first tiles down. The work is
// handed the room that the exact pass will fill with fits (as many as the
// table has rows; empty without fits), which it may have mapped ahead
// (populate_for_writing) while the screening computes: the pass then takes
// no page faults for it.
struct PairwiseExtras {
  KeptFits* fits = nullptr;
  std::function<void(std::span<std::byte> fits_room)> on_screening;
};
void pairwise_scan(const ScanInputs& in, TopList2& toplist2, const PairwiseExtras& extras, int nthreads = 0,
                   std::size_t min_held = kPairwiseMinHeld);

}  // namespace zandik::scan

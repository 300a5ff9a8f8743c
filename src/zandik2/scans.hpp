#pragma once
// zandik2's scans: every SNP, and with the pairwise scan every pair of SNPs,
// tested against every whitened trait with the block-whitened tests, and the
// results kept in toplist1 and toplist2 with the scan's own estimates and t
// values (no later stage tests a kept row again).
//
// Each scan is a loop over a range of SNPs that hands every result to a
// visitor in scan order, and a sink that enters a result into its table (and,
// for the single-locus scan, writes its figure row). A driver that runs tiles
// of SNPs on several threads can collect each tile's results and replay them
// through the sink in scan order: the tables and the figure file then come
// out as in the sequential run.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "common/ranking.hpp"
#include "io/report_file.hpp"
#include "scan/genotype_matrix.hpp"
#include "scan/kept_results.hpp"
#include "scan/settings.hpp"
#include "zandik2/block_tests.hpp"
#include "zandik2/whitening.hpp"

namespace zandik2 {

// toplist1 of zandik2: rows (itest 2 = a or 3 = d, itrait, isnp) with five
// doubles: the p-value of the contrast (ranked), P_m, the p-value again, the
// signed estimate and the absolute t value.
using TopList1 = zandik::scan::KeptTable<3, 5, zandik::scan::EntryRule::kBelowLast>;
// toplist2 of zandik2: rows (itest 2 = AA .. 5 = DD, itrait, isnp1, isnp2)
// with the p-value of the contrast (ranked), P_I, the p-value again, the
// signed estimate and the absolute t value.
using TopList2 = zandik::scan::KeptTable<4, 5, zandik::scan::EntryRule::kAtOrBelowLast>;

// What zandik2's tests read: the genotype rows in family order, one whitened
// trait per trait (whitened residuals in the same order), the data files of
// the SNPs and the one-sex rule, nfixdf.
struct BlockScanInputs {
  const zandik::scan::GenotypeMatrix& genotypes;
  std::span<const WhitenedTrait> traits;
  std::span<const int> nsnpfile;  // SNPs of each data file, in settings order
  int xchrom = 0;                 // data file whose SNPs are tested in one sex; none when outside 1 .. nfile
  int nfixdf = 0;

  int nsnp() const { return genotypes.nsnp; }
  int ntrait() const { return static_cast<int>(traits.size()); }
  const WhitenedTrait& trait(int itrait) const { return traits[static_cast<std::size_t>(itrait - 1)]; }
  const zandik::GenotypeCode* geno(int isnp) const { return genotypes.column(isnp); }

  // The data file (1-based) that holds SNP isnp (MYCHR).
  int data_file_of(int isnp) const {
    int ichr = 0;
    zandik::MYCHR(static_cast<int>(nsnpfile.size()), nsnpfile.data(), isnp, ichr);
    return ichr;
  }
  // sexonly of a test: 1 when one of its SNPs' data files is xchrom.
  int sexonly(int ichr) const { return ichr == xchrom ? 1 : 0; }
  int sexonly(int ichr1, int ichr2) const { return ichr1 == xchrom || ichr2 == xchrom ? 1 : 0; }
};

// One single-locus test as the scan made it.
struct SingleLocusResult {
  int isnp = 0;
  int itrait = 0;
  int ichr = 0;  // data file of isnp
  int nused = 0;
  double snpres[7] = {};  // P_m; p of a, d; estimates of a, d; absolute t of a, d
};

// For isnp = first_snp .. last_snp (the data file found once per SNP) and,
// inside, itrait = 1 .. ntrait: ONE_SNP_TEST_SEX of the SNP on the trait
// (one sex when the SNP lies in file xchrom), then visit(result).
template <class Visit>
void for_each_single_locus_result(const BlockScanInputs& in, int first_snp, int last_snp, Visit&& visit) {
  SingleLocusResult r;
  for (int isnp = first_snp; isnp <= last_snp; ++isnp) {
    r.isnp = isnp;
    r.ichr = in.data_file_of(isnp);
    const int sexonly = in.sexonly(r.ichr);
    const zandik::GenotypeCode* geno = in.geno(isnp);
    for (int itrait = 1; itrait <= in.ntrait(); ++itrait) {
      r.itrait = itrait;
      ONE_SNP_TEST_SEX(in.trait(itrait), geno, in.nfixdf, sexonly, r.nused, r.snpres);
      visit(static_cast<const SingleLocusResult&>(r));
    }
  }
}

// Takes the single-locus results in scan order: writes the figure row of each
// from the scan's values, then enters its a and then its d result into
// toplist1: in top-list mode when the p-value is strictly below the last row
// (at the row MYSORT gives), in keep-all mode in the next row.
class SingleLocusSink {
 public:
  SingleLocusSink(zandik::scan::ListMode mode, TopList1& toplist1, zandik::io::ReportFile& fig,
                  std::span<const std::string> traitname, std::span<const std::string> chrlabel,
                  const zandik::scan::GenotypeMatrix& genotypes)
      : mode_(mode), toplist1_(toplist1), fig_(fig), traitname_(traitname), chrlabel_(chrlabel),
        genotypes_(genotypes) {}

  void take(const SingleLocusResult& r);
  // Rows stored in keep-all mode.
  int nstored() const { return nstored_; }

 private:
  zandik::scan::ListMode mode_;
  TopList1& toplist1_;
  zandik::io::ReportFile& fig_;
  std::span<const std::string> traitname_;
  std::span<const std::string> chrlabel_;
  const zandik::scan::GenotypeMatrix& genotypes_;
  int nstored_ = 0;
};

// The single-locus scan over every SNP, then in top-list mode the sort by SNP
// and trait; in keep-all mode the rows stay in scan order. fig has its header.
// Tiles of SNPs run on nthreads threads (scan_threads() by default:
// OMP_NUM_THREADS, else every core), and every tile's results go through one
// SingleLocusSink in scan order: the table and the figure file are those of
// the sequential loop at any thread count.
void single_locus_scan(const BlockScanInputs& in, zandik::scan::ListMode mode, TopList1& toplist1,
                       zandik::io::ReportFile& fig, std::span<const std::string> traitname,
                       std::span<const std::string> chrlabel);
void single_locus_scan(const BlockScanInputs& in, zandik::scan::ListMode mode, TopList1& toplist1,
                       zandik::io::ReportFile& fig, std::span<const std::string> traitname,
                       std::span<const std::string> chrlabel, int nthreads);

// The pairwise scan over every pair of SNPs (isnp1 = 1 .. nsnp - 1, isnp2 =
// isnp1 + 1 .. nsnp, across all data files) and, inside, itrait = 1 ..
// ntrait: TWO_SNP_TEST_SEX of the pair on the trait (one sex when either SNP
// lies in file xchrom), then AA, AD, DA and DD, in that order, offered to
// toplist2 (each enters when its p-value is at or below the last row's); then
// the sort by first SNP, second SNP and trait.
//
// Tiles of pairs (a first SNP against a run of second SNPs) run on nthreads
// threads (scan_threads() by default). A tile keeps only the contrasts at or
// below a bound that the threads share (never below the last p-value of the
// table the sequential loop leaves), screens the pairs of traits whose
// families have one record each (block_pair_screen.hpp) and tests every other
// pair with the exact routine, taking the tail of a contrast and P_I only where
// they can be kept; the tiles' contrasts are offered to toplist2 in scan
// order. The table is that of the sequential loop at any thread count, ties
// and their order included (pair_scan.cpp).
void pairwise_scan(const BlockScanInputs& in, TopList2& toplist2);
void pairwise_scan(const BlockScanInputs& in, TopList2& toplist2, int nthreads);

}  // namespace zandik2

#include "zandik2/scans.hpp"

#include "scan/single_locus_reports.hpp"

namespace zandik2 {

namespace scan = zandik::scan;

void SingleLocusSink::take(const SingleLocusResult& r) {
  scan::SingleLocusDetail figure;
  figure.nused = r.nused;
  for (int k = 0; k < 3; ++k) figure.pval1[k] = r.snpres[k];
  fig_.write_line(scan::figure_row(traitname_[static_cast<std::size_t>(r.itrait - 1)],
                                   chrlabel_[static_cast<std::size_t>(r.ichr - 1)], genotypes_.name(r.isnp), figure));
  for (const int itest : {2, 3}) {
    const double p = r.snpres[itest - 1];
    const TopList1::Reals reals{p, r.snpres[0], p, r.snpres[itest + 1], r.snpres[itest + 3]};
    const TopList1::Indices row{itest, r.itrait, r.isnp};
    if (mode_ == scan::ListMode::kKeepAll) {
      toplist1_.keep_at(++nstored_, reals, row);
    } else {
      toplist1_.offer(reals, row);
    }
  }
}

void single_locus_scan(const BlockScanInputs& in, scan::ListMode mode, TopList1& toplist1, zandik::io::ReportFile& fig,
                       std::span<const std::string> traitname, std::span<const std::string> chrlabel) {
  SingleLocusSink sink(mode, toplist1, fig, traitname, chrlabel, in.genotypes);
  for_each_single_locus_result(in, 1, in.nsnp(), [&sink](const SingleLocusResult& r) { sink.take(r); });
  if (mode == scan::ListMode::kTopList) toplist1.sort_by_keys();
}

void offer_pair_result(const PairResult& r, TopList2& toplist2) {
  for (int k = 1; k <= 4; ++k) {
    const double p = r.pval2[k];
    toplist2.offer({p, r.pval2[0], p, r.pairest[k - 1], r.pairest[k + 3]}, {k + 1, r.itrait, r.isnp1, r.isnp2});
  }
}

void pairwise_scan(const BlockScanInputs& in, TopList2& toplist2) {
  for_each_pair_result(in, 1, in.nsnp() - 1, [&toplist2](const PairResult& r) { offer_pair_result(r, toplist2); });
  toplist2.sort_by_keys();
}

}  // namespace zandik2

#include "scan/pairwise_reports.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "common/two_locus.hpp"
#include "io/files.hpp"
#include "io/writers.hpp"
#include "scan/parallel_scan.hpp"
#include "scan/worker_pool.hpp"

namespace zandik::scan {

// The field writers of the report layouts.
using io::put_blanks;
using io::put_exp;
using io::put_text;

namespace {

constexpr int kRuleWidth = 390;
constexpr std::size_t kHeaderLines = 15;         // of "pairwise_sig.out"
constexpr std::size_t kEffectsRecordWidth = 111;  // a line of "pairwise_net.out" (effects_record)
constexpr int kRowsPerRun = 8;  // kept rows made together on one thread

// Per contrast (itest 2 .. 5): the Test text and the labels of its values, in
// the value order of the effect routines. Before the underscore the allele or
// genotype of the first SNP of the pair, after it that of the second.
struct ContrastLabels {
  const char* test;
  int nvalue;  // R
  const char* label[9];
};
const ContrastLabels kContrast[4] = {
    {"AA", 4, {"1_1", "1_2", "2_1", "2_2"}},                                  // aacode
    {"AD", 6, {"1_11", "1_12", "1_22", "2_11", "2_12", "2_22"}},              // adcode
    {"DA", 6, {"11_1", "12_1", "22_1", "11_2", "12_2", "22_2"}},              // dacode
    {"DD", 9, {"11_11", "11_12", "11_22", "12_11", "12_12", "12_22", "22_11", "22_12", "22_22"}},  // ddcode
};

const ContrastLabels& contrast_of(int itest) { return kContrast[static_cast<std::size_t>(itest - 2)]; }

// The header block after line 1, each text written whole. These are the
// report's fixed texts, read by people and programs that know them: "esitmate"
// and "allel" are spelt so on purpose and must not be corrected.
const char* const kHeaderLegend[] = {
    "I = interaction effect between the two SNP genotypes",
    "AA = additive x additive effect, AD = additive x dominance effect, DA = dominance x additive effect, DD = "
    "dominance x dominance effect",
    "P_I = p-value of two-locus marker genotypic effect",
    "Test = effect type being tested",
    "Effect = estimate of epistasis contrast, or esitmate of \"AA\", \"AD\", \"DA\", or \"DD\" effect",
    "t-value = the t-value for the effect being tested",
    "P_value = p-value of the effect being tested",
    "Allele/Geno = coded marker allele_allele, allele_genotype, genotype_allele,or genotype_genotype combination",
    "A/G_Effect = effect of coded marker allele_allele, allele_genotype, genotype_allele,or genotype_genotype "
    "combination - useful for identifying good or bad combination",
    "A/G_Frequency = frequency of coded marker allele_allele, allele_genotype, genotype_allele,or "
    "genotype_genotype combination - useful for identifying rare allel or genotypic frequencies",
};
constexpr const char* kResultHeading =
    "Chr1  Locus1                          Chr2    Locus2                        Trait            P_I      Test    "
    "Effect   t-value   P_value  Allele/Geno A/G_Effect A/G_Frequency";

}  // namespace

void kept_pair_rows(const ScanInputs& in, int itrait, int isnp1, int isnp2, const bool* wanted, KeptPairRows& out,
                    const zandik::TwoLocusFit* fit) {
  PairDetailEffects made[4]{};
  if (fit != nullptr) {
    zandik::two_snp_detail_effects_of(*fit, wanted, made);
  } else {
    const int* sex = in.pair_one_sex(isnp1, isnp2) ? in.sex.data() : nullptr;
    zandik::two_snp_detail_effects(in.nind(), in.traits.column(itrait), in.genotypes.column(isnp1),
                                   in.genotypes.column(isnp2), in.traits.nfixdf, in.misscode, sex, in.sexcode, wanted,
                                   made);
  }
  for (std::size_t j = 0; j < 4; ++j) {
    if (!wanted[j]) continue;
    std::copy_n(made[j].testres, 4, out.detail[j].begin());
    PairwiseEffects& e = out.effects[j];
    std::copy_n(made[j].ageff2, 9, e.ageff2);
    std::copy_n(made[j].agord2, 9, e.agord2);
    std::copy_n(made[j].agfrq2, 9, e.agfrq2);
  }
}

std::string pairwise_result_row(const PairNames& names, int itest, const PairwiseDetail& testres,
                                const PairwiseEffects& effects, int pi_width) {
  const ContrastLabels& c = contrast_of(itest);
  std::string line;
  put_text(line, names.chrlabel1, 3);
  put_blanks(line, 1);
  put_text(line, names.snpname1, 33);
  put_blanks(line, 1);
  put_text(line, names.chrlabel2, 3);
  put_blanks(line, 1);
  put_text(line, names.snpname2, 33);
  put_blanks(line, 1);
  put_text(line, names.traitname, 15);
  put_blanks(line, 1);
  put_exp(line, testres[0], pi_width, 3);
  put_blanks(line, 1);
  put_text(line, c.test, 2);
  for (const std::size_t k : {2, 3, 1}) {  // Effect, t-value, P_value
    put_blanks(line, 1);
    put_exp(line, testres[k], 10, 3);
  }
  for (int g = 0; g < c.nvalue; ++g) {
    // agord2 holds value numbers 1 .. R; anything else would be a fault of the
    // effect routine, so the value is taken as 1 rather than read out of bounds.
    int m = effects.agord2[g];
    if (m < 1 || m > c.nvalue) m = 1;
    const auto v = static_cast<std::size_t>(m - 1);
    put_blanks(line, 1);
    put_text(line, c.label[v], 5);
    put_blanks(line, 1);
    put_exp(line, effects.ageff2[v], 10, 3);
    put_blanks(line, 1);
    put_exp(line, effects.agfrq2[v], 10, 3);
  }
  return line;
}

std::string effects_record(const PairNames& names, int itest, double pvalue) {
  std::string line;
  put_text(line, names.chrlabel1, 3);
  put_blanks(line, 2);
  put_text(line, names.snpname1, 33);
  put_blanks(line, 2);
  put_text(line, names.chrlabel2, 3);
  put_blanks(line, 2);
  put_text(line, names.snpname2, 33);
  put_blanks(line, 2);
  put_text(line, names.traitname, 15);
  put_blanks(line, 2);
  put_text(line, contrast_of(itest).test, 2);
  put_blanks(line, 2);
  put_exp(line, pvalue, 10, 3);
  return line;
}

void write_pairwise_header(io::ReportFile& report, int ntop2) {
  io::write_result_header(report, ntop2, "MOST SIGNIFICANT RESULTS OF PAIRWISE EPISTASIS ANALYSIS", kHeaderLegend, kResultHeading, kRuleWidth);
}

void make_pairwise_reports(ScanReports& reports, int ntop2) {
  reports.pairwise_sig.emplace(io::kUnitPairwiseSig, kPairwiseSigName);
  reports.pairwise_net.emplace(io::kUnitPairwiseNet, kPairwiseNetName);
  // Every line with its CR LF: "pairwise_sig.out" a header, a result row per
  // table row and a closing rule, none wider than the rule (and a column);
  // "pairwise_net.out" an effects record per row.
  const auto rows = static_cast<std::size_t>(std::max(ntop2, 0));
  reports.pairwise_sig->reserve((rows + kHeaderLines + 1) * (kRuleWidth + 3));
  reports.pairwise_net->reserve(rows * (kEffectsRecordWidth + 2));
}

void write_pairwise_reports(const ScanInputs& in, const TopList2& toplist2, int ntop2,
                            std::span<const std::string> traitname, std::span<const std::string> chrlabel,
                            ScanReports& reports, const KeptFits* fits) {
  if (!reports.pairwise_sig) make_pairwise_reports(reports, ntop2);
  io::ReportFile& sig = *reports.pairwise_sig;
  io::ReportFile& net = *reports.pairwise_net;
  write_pairwise_header(sig, ntop2);

  // The filled rows come first in the sorted table.
  int nfilled = 0;
  while (nfilled < toplist2.nrows() && toplist2.filled(nfilled + 1)) ++nfilled;

  // Every row's effects (its effect tables start at 0), re-test, result row and
  // effects record depend on that row alone: they are made in runs of rows on
  // every core, and written run by run in table order.
  const auto label_of = [&](int isnp) -> std::string_view {
    return chrlabel[static_cast<std::size_t>(in.data_file_of(isnp) - 1)];
  };
  // A run's lines, one after the other in one text per report (ends[k] the end
  // of line k): a few blocks per run, reused from run to run, where a string
  // per line left thousands to free at the end, most made on other threads.
  struct Lines {
    std::string sig, net;
    std::vector<std::size_t> sig_end, net_end;
    void clear() {
      sig.clear();
      net.clear();
      sig_end.clear();
      net_end.clear();
    }
    void add(std::string_view sig_line, std::string_view net_line) {
      sig += sig_line;
      sig_end.push_back(sig.size());
      net += net_line;
      net_end.push_back(net.size());
    }
    std::string_view line(const std::string& text, const std::vector<std::size_t>& ends, std::size_t k) const {
      const std::size_t first = k == 0 ? 0 : ends[k - 1];
      return std::string_view(text).substr(first, ends[k] - first);
    }
  };
  const int nruns = (nfilled + kRowsPerRun - 1) / kRowsPerRun;
  WorkerPool pool(scan_threads());
  const int window = tile_window(pool.size());
  std::vector<Lines> made(static_cast<std::size_t>(window));
  run_tiles_in_order(
      pool, nruns,
      [&](std::int64_t run, int) {
        Lines& lines = made[static_cast<std::size_t>(run % window)];
        KeptPairRows rows;
        lines.clear();
        const int first = static_cast<int>(run) * kRowsPerRun + 1;
        const int end = std::min(first + kRowsPerRun - 1, nfilled);
        // Rows of one pair and trait follow each other in the sorted table:
        // each such group is fitted once for all its contrasts.
        for (int irow = first; irow <= end;) {
          const int itrait = toplist2.itrait(irow);
          const int isnp1 = toplist2.isnp1(irow);
          const int isnp2 = toplist2.isnp2(irow);
          int group_end = irow;
          bool wanted[4] = {false, false, false, false};
          for (; group_end <= end && toplist2.itrait(group_end) == itrait && toplist2.isnp1(group_end) == isnp1 &&
                 toplist2.isnp2(group_end) == isnp2;
               ++group_end) {
            const int itest = toplist2.itest(group_end);
            if (is_pair_test(itest)) wanted[itest - 2] = true;
          }
          if (std::find(std::begin(wanted), std::end(wanted), true) != std::end(wanted))
            kept_pair_rows(in, itrait, isnp1, isnp2, wanted, rows,
                           fits != nullptr ? fits->find(isnp1, isnp2, itrait) : nullptr);
          const PairNames names{label_of(isnp1), in.genotypes.name(isnp1), label_of(isnp2), in.genotypes.name(isnp2),
                                traitname[static_cast<std::size_t>(itrait - 1)]};
          for (; irow < group_end; ++irow) {
            const int itest = toplist2.itest(irow);
            if (!is_pair_test(itest)) continue;
            const auto j = static_cast<std::size_t>(itest - 2);
            lines.add(pairwise_result_row(names, itest, rows.detail[j], rows.effects[j]),
                      effects_record(names, itest, toplist2.pvalue(irow)));
          }
        }
      },
      [&](std::int64_t run) {
        // The result row and right after it the effects record.
        const Lines& lines = made[static_cast<std::size_t>(run % window)];
        for (std::size_t k = 0; k < lines.sig_end.size(); ++k) {
          sig.write_line(lines.line(lines.sig, lines.sig_end, k));
          net.write_line(lines.line(lines.net, lines.net_end, k));
        }
      });
  sig.write_line(std::string(kRuleWidth, '-'));
}

}  // namespace zandik::scan

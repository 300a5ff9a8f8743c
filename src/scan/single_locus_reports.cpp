#include "scan/single_locus_reports.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "common/single_locus.hpp"
#include "io/files.hpp"
#include "io/writers.hpp"
#include "scan/worker_pool.hpp"

namespace zandik::scan {

// The field writers of the report layouts.
using io::put_blanks;
using io::put_exp;
using io::put_int;
using io::put_text;

namespace {

constexpr int kRuleWidth = 177;

const char* const kAlleleCode[2] = {"1", "2"};
const char* const kGenoCode[3] = {"11", "12", "22"};

// The header block after line 1, each text written whole. These are the
// report's fixed texts, read by people and programs that know them: "esitmate"
// and "allel" are spelt so on purpose and must not be corrected.
const char* const kHeaderLegend[] = {
    "m = single-locus marker genotypic effect, a = additive effect, d = dominance effect",
    "P_m = p-value of single-locus marker genotypic effect",
    "Test = effect type being tested",
    "Effect = estimate of additive or dominance contrast, or esitmate of \"a\" or \"d\" effect",
    "t-value = the t-value for the effect being tested",
    "P_value = p-value of the effect being tested",
    "Allele/Geno = coded marker allele or genotype",
    "A/G_Effect = effect of coded marker allele or genotype - useful for identifying good or bad allele or genotype",
    ("A/G_Frequency = frequency of coded marker allele or genotype - useful for identifying rare allel or genotypic "
     "frequencies"),
};
constexpr const char* kResultHeading =
    "Chr  Locus                               Trait            P_m    Test    Effect   t-value    P_value  "
    "Allele/Geno A/G_Effect A/G_Frequency";
constexpr const char* kFigureTitle = "The output for making figures(m,a,d).";
constexpr const char* kFigureHeading =
    "Trait          Chr   Locus                                  M           A           D         #_Ind";

// log10(1 / p), the reciprocal formed first: a p-value of 0 gives an infinite value.
double figure_value(double p) { return std::log10(1.0 / p); }

}  // namespace

zandik::OneSnpDetailBoth kept_row_tests(const ScanInputs& in, int itrait, int isnp) {
  zandik::OneSnpDetailBoth t;
  const int* sex = in.one_sex(in.data_file_of(isnp)) ? in.sex.data() : nullptr;
  zandik::one_snp_detail_both(in.nind(), in.genotypes.column(isnp), in.traits.column(itrait), in.traits.nfixdf,
                              in.misscode, sex, in.sexcode, t);
  return t;
}

SingleLocusDetail kept_row_detail(int itest, const zandik::OneSnpDetailBoth& tests) {
  const std::size_t j = itest == 3 ? 1 : 0;
  SingleLocusDetail d;
  std::copy_n(tests.testres[j], 4, d.testres);
  std::copy_n(tests.ageff[j], 6, d.ageff);
  std::copy_n(tests.agord[j], 3, d.agord);
  std::copy_n(tests.pval1, 3, d.pval1);
  d.nused = tests.nused;
  return d;
}

SingleLocusDetail kept_row_detail(const ScanInputs& in, int itest, int itrait, int isnp) {
  return kept_row_detail(itest, kept_row_tests(in, itrait, isnp));
}

std::string figure_row(std::string_view traitname, std::string_view chrlabel, std::string_view snpname,
                       const SingleLocusDetail& detail) {
  std::string line;
  put_blanks(line, 1);
  put_text(line, traitname, 15);
  put_text(line, chrlabel, 4);
  put_blanks(line, 3);
  put_text(line, snpname, 33);
  put_blanks(line, 4);
  for (const double p : detail.pval1) {
    put_exp(line, figure_value(p), 10, 3);
    put_blanks(line, 2);
  }
  put_int(line, detail.nused, 4);
  return line;
}

std::string result_row(std::string_view chrlabel, std::string_view snpname, std::string_view traitname, int itest,
                       const SingleLocusDetail& detail, int value_width) {
  const bool a_row = itest == 2;
  std::string line;
  put_text(line, chrlabel, 3);
  put_blanks(line, 3);
  put_text(line, snpname, 33);
  put_blanks(line, 2);
  put_text(line, traitname, 15);
  put_blanks(line, 1);
  put_exp(line, detail.testres[0], value_width, 3);
  put_blanks(line, 1);
  put_text(line, a_row ? "a" : "d", 1);
  for (const int k : {2, 3, 1}) {  // Effect, t-value, P_value
    put_blanks(line, 1);
    put_exp(line, detail.testres[k], value_width, 3);
  }
  const int ngroup = a_row ? 2 : 3;
  for (int k = 0; k < ngroup; ++k) {
    // agord holds rows 1 .. 3 of ageff; anything else would be a fault of the
    // effect routine, so the row is taken as 1 rather than read out of bounds.
    int m = detail.agord[k];
    if (m < 1 || m > ngroup) m = 1;
    put_blanks(line, 1);
    put_text(line, a_row ? kAlleleCode[m - 1] : kGenoCode[m - 1], 2);
    put_blanks(line, 1);
    put_exp(line, detail.ageff[m - 1], 10, 3);
    put_blanks(line, 1);
    put_exp(line, detail.ageff[m - 1 + 3], 10, 3);
  }
  return line;
}

void write_figure_header(io::ReportFile& report) {
  report.write_line(io::FreeFormLine().text(kFigureTitle).str());
  std::string heading;
  put_text(heading, kFigureHeading, 100);
  report.write_line(heading);
}

void write_single_locus_header(io::ReportFile& report, int ntop1) {
  io::write_result_header(report, ntop1, "MOST SIGNIFICANT RESULTS OF SINGLE LOCUS ANALYSIS", kHeaderLegend, kResultHeading, kRuleWidth);
}

namespace {

// Rows of the reports computed (re-tests and effects, then lines) on every
// thread at a time before they are written in table order.
constexpr int kReportBlockRows = 2048;

// Runs body(begin, end) on the pool for the rows begin .. end - 1 of a
// contiguous share of first .. last for each thread.
template <class Body>
void shares_on_pool(WorkerPool& pool, int first, int last, Body&& body) {
  const int nrows = last - first + 1;
  if (nrows <= 0) return;
  const int nthreads = pool.size();
  pool.run([&](int w) {
    const int begin = first + static_cast<int>(static_cast<std::int64_t>(nrows) * w / nthreads);
    const int end = first + static_cast<int>(static_cast<std::int64_t>(nrows) * (w + 1) / nthreads);
    body(begin, end);
  });
}

}  // namespace

std::exception_ptr make_single_locus_reports(ScanReports& reports) {
  reports.single_locus_fig.emplace(io::kUnitSingleLocusFig, kSingleLocusFigName);
  try {
    reports.single_locus_sig.emplace(io::kUnitSingleLocusSig, kSingleLocusSigName);
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

void write_single_locus_reports(const ScanInputs& in, const TopList1& toplist1, int ntop1,
                                std::span<const std::string> traitname, std::span<const std::string> chrlabel,
                                ScanReports& reports, std::exception_ptr sig_failure) {
  // The filled rows come first in the sorted table.
  int nfilled = 0;
  while (nfilled < toplist1.nrows() && toplist1.filled(nfilled + 1)) ++nfilled;

  const auto label_of = [&](int isnp) -> std::string_view {
    return chrlabel[static_cast<std::size_t>(in.data_file_of(isnp) - 1)];
  };
  const auto trait_of = [&](int itrait) -> std::string_view {
    return traitname[static_cast<std::size_t>(itrait - 1)];
  };
  const auto at = [](int irow) { return static_cast<std::size_t>(irow - 1); };
  WorkerPool pool(std::clamp(scan_threads(), 1, std::max(1, nfilled)));
  // Room for every row's detail, made by the thread that computes it: its
  // pages are first touched on every thread at once rather than cleared here.
  static_assert(std::is_trivially_destructible_v<SingleLocusDetail>);
  const auto storage = std::make_unique_for_overwrite<std::byte[]>(static_cast<std::size_t>(nfilled) * sizeof(SingleLocusDetail));
  auto* const details = reinterpret_cast<SingleLocusDetail*>(storage.get());
  std::vector<std::string> lines(static_cast<std::size_t>(std::min(nfilled, kReportBlockRows)));

  // Figure pass: test every row again, write its figure row, keep its effects.
  if (!reports.single_locus_fig) reports.single_locus_fig.emplace(io::kUnitSingleLocusFig, kSingleLocusFigName);
  io::ReportFile& fig = *reports.single_locus_fig;
  write_figure_header(fig);
  for (int first = 1; first <= nfilled; first += kReportBlockRows) {
    const int last = std::min(nfilled, first + kReportBlockRows - 1);
    shares_on_pool(pool, first, last, [&](int begin, int end) {
      // The a and d rows of one SNP and trait follow each other in the sorted
      // table and share one re-test.
      zandik::OneSnpDetailBoth tests;
      int tested_snp = 0, tested_trait = 0;
      for (int irow = begin; irow < end; ++irow) {
        const int isnp = toplist1.isnp(irow);
        const int itrait = toplist1.itrait(irow);
        if (isnp != tested_snp || itrait != tested_trait) {
          tests = kept_row_tests(in, itrait, isnp);
          tested_snp = isnp;
          tested_trait = itrait;
        }
        new (details + at(irow)) SingleLocusDetail(kept_row_detail(toplist1.itest(irow), tests));
        lines[static_cast<std::size_t>(irow - first)] =
            figure_row(trait_of(itrait), label_of(isnp), in.genotypes.name(isnp), details[at(irow)]);
      }
    });
    for (int irow = first; irow <= last; ++irow) fig.write_line(lines[static_cast<std::size_t>(irow - first)]);
  }

  // Report pass.
  if (sig_failure) std::rethrow_exception(sig_failure);
  if (!reports.single_locus_sig) reports.single_locus_sig.emplace(io::kUnitSingleLocusSig, kSingleLocusSigName);
  io::ReportFile& sig = *reports.single_locus_sig;
  write_single_locus_header(sig, ntop1);
  for (int first = 1; first <= nfilled; first += kReportBlockRows) {
    const int last = std::min(nfilled, first + kReportBlockRows - 1);
    shares_on_pool(pool, first, last, [&](int begin, int end) {
      for (int irow = begin; irow < end; ++irow) {
        const int isnp = toplist1.isnp(irow);
        lines[static_cast<std::size_t>(irow - first)] = result_row(label_of(isnp), in.genotypes.name(isnp),
                                                                   trait_of(toplist1.itrait(irow)),
                                                                   toplist1.itest(irow), details[at(irow)]);
      }
    });
    for (int irow = first; irow <= last; ++irow) sig.write_line(lines[static_cast<std::size_t>(irow - first)]);
  }
  sig.write_line(std::string(kRuleWidth, '-'));
}

}  // namespace zandik::scan

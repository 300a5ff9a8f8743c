// The whole pairwise scan of a simulated data set, as a zandik1 run makes it:
// every pair of SNPs against every trait, the four contrasts of each test
// offered to a kept-results table. Reports tests (pairs x traits) per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "simulate/simdata.hpp"
#include "zandik1/adjustment.hpp"
#include "scan/genotype_input.hpp"
#include "scan/kept_results.hpp"
#include "scan/pairwise_scan.hpp"
#include "scan/parallel_scan.hpp"
#include "scan/scan_inputs.hpp"

namespace {

// A simulated data set in the run's own tables: the genotype matrix and the
// traits, unadjusted (no class factor or covariate, nfixdf 0).
struct ScanData {
  zandik::sim::SimData sim;
  zandik::scan::GenotypeMatrix genotypes;
  zandik::scan::AdjustedTraits traits;
};

ScanData make_scan_data(int nind, int nsnp, int ntrait, int xchrom) {
  zandik::sim::SimOptions opt;
  opt.seed = 31337;
  opt.nind = nind;
  opt.nsnpfile = {nsnp};
  opt.ntrait = ntrait;
  opt.nfactor = 0;
  opt.ncovar = 0;
  opt.miss_geno = 0.01;
  opt.miss_trait = 0.01;
  opt.xchrom = xchrom;
  opt.effects = {{zandik::sim::EffectKind::AA, nsnp / 10, nsnp * 2 / 3, 1, 0.5}};  // one planted pair
  ScanData d{zandik::sim::simulate(opt), {}, {}};
  d.genotypes.nind = nind;
  d.genotypes.nsnp = nsnp;
  if (!d.genotypes.snp.try_allocate(d.sim.snp.size())) throw std::bad_alloc();
  std::transform(d.sim.snp.begin(), d.sim.snp.end(), d.genotypes.snp.data(), zandik::stored_code);
  d.genotypes.snpname.assign(static_cast<std::size_t>(nsnp) * zandik::scan::kSnpNameLength, ' ');
  d.traits.nind = nind;
  d.traits.ntrait = ntrait;
  d.traits.yadj = d.sim.trait;
  return d;
}

// Arguments: individuals, SNPs, traits, ntop2, xchrom (1 = every pair in one sex),
// threads (0 = every core).
void BM_PairwiseScan(benchmark::State& state) {
  const int nind = static_cast<int>(state.range(0));
  const int nsnp = static_cast<int>(state.range(1));
  const int ntrait = static_cast<int>(state.range(2));
  const int ntop2 = static_cast<int>(state.range(3));
  const int xchrom = static_cast<int>(state.range(4));
  const int threads = state.range(5) > 0 ? static_cast<int>(state.range(5)) : zandik::scan::scan_threads();
  const ScanData d = make_scan_data(nind, nsnp, ntrait, xchrom);
  const std::vector<int> nsnpfile = {nsnp};
  const zandik::scan::ScanInputs in{d.genotypes, d.traits, d.sim.sex, nsnpfile, xchrom, 1, d.sim.options.misscode};
  for (auto _ : state) {
    zandik::scan::TopList2 toplist2(ntop2);
    zandik::scan::pairwise_scan(in, toplist2, threads);
    benchmark::DoNotOptimize(toplist2.last_pvalue());
  }
  const double tests = static_cast<double>(nsnp) * (nsnp - 1) / 2.0 * ntrait;
  state.counters["tests/s"] = benchmark::Counter(tests, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["us/test"] = benchmark::Counter(tests * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                                    benchmark::Counter::kInvert);
}
BENCHMARK(BM_PairwiseScan)
    ->Args({2000, 300, 1, 1000, 0, 1})
    ->Args({2000, 300, 1, 1000, 1, 1})
    ->Args({2000, 300, 1, 10, 0, 1})
    ->Args({500, 100, 2, 20, 0, 1})
    ->Args({2000, 300, 1, 1000, 0, 0})
    ->Args({2000, 1000, 1, 1000, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

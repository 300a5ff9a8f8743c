// Speed of the zandik1 stages that scale with the data: the fixed-effect
// adjustment of a large sample and the top-list update of a long scan.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "zandik1/adjustment.hpp"
#include "scan/kept_results.hpp"

namespace {

// nind records, one class factor of 20 levels and one covariate, two traits
// (the second with every tenth record missing, so it needs its own inverse).
void BM_AdjustTraits(benchmark::State& state) {
  const int nind = static_cast<int>(state.range(0));
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> herd(1, 20);
  std::normal_distribution<double> noise(0.0, 1.0);
  zandik::scan::PhenotypeTable pheno(nind, 2);
  std::vector<double> ytrait(static_cast<std::size_t>(nind) * 2);
  for (int i = 1; i <= nind; ++i) {
    pheno.at(i, 1) = herd(rng);
    pheno.at(i, 2) = noise(rng);
    ytrait[static_cast<std::size_t>(i - 1)] = pheno.at(i, 1) + noise(rng);
    ytrait[static_cast<std::size_t>(nind + i - 1)] = (i % 10 == 0) ? -9.0 : noise(rng);
  }
  const std::vector<int> factorcol = {1};
  const std::vector<int> covarcol = {2};
  for (auto _ : state) {
    const zandik::scan::AdjustedTraits a = zandik1::adjust_fixed_effects(pheno, factorcol, covarcol, ytrait, 2, -9);
    benchmark::DoNotOptimize(a.yadj.data());
  }
  state.SetItemsProcessed(state.iterations() * nind * 2);
}
BENCHMARK(BM_AdjustTraits)->Arg(1000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Offers uniform p-values to a table of ntop rows, as a scan offers its results.
void BM_TopListOffer(benchmark::State& state) {
  const int ntop = static_cast<int>(state.range(0));
  std::mt19937 rng(6789);
  std::uniform_real_distribution<double> p(0.0, 1.0);
  std::vector<double> pcand(1 << 20);
  for (double& v : pcand) v = p(rng);
  for (auto _ : state) {
    zandik::scan::TopList1 top(ntop);
    for (std::size_t k = 0; k < pcand.size(); ++k) top.offer(pcand[k], {2, 1, static_cast<int>(k)});
    top.settle();
    benchmark::DoNotOptimize(top.last_pvalue());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(pcand.size()));
}
BENCHMARK(BM_TopListOffer)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

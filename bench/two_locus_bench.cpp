// Per-call cost of the two-locus tests on 2,000 individuals: the full scan
// routine, the contrasts-only entry of the pairwise scan, and PARTITION alone.
#include <benchmark/benchmark.h>

#include <array>

#include "common/partition.hpp"
#include "common/two_locus.hpp"
#include "genotype_bench_data.hpp"

namespace {

using zandik_bench::Data;
using zandik_bench::kMiss;
using zandik_bench::kNind;
using zandik_bench::over_pairs;

void BM_TwoSnpTest(benchmark::State& state) {
  std::array<double, 5> pval2{};
  over_pairs(state, [&](const Data& d, const int* g1, const int* g2) {
    zandik::TWO_SNP_TEST(kNind, d.pheno.data(), g1, g2, 3, kMiss, pval2.data());
    benchmark::DoNotOptimize(pval2);
  });
  state.counters["tests/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TwoSnpTest);

void BM_TwoSnpScanContrasts(benchmark::State& state) {
  std::array<double, 5> pval2{};
  over_pairs(state, [&](const Data& d, const int* g1, const int* g2) {
    zandik::two_snp_scan_contrasts(kNind, d.pheno.data(), g1, g2, 3, kMiss, nullptr, 0, pval2.data());
    benchmark::DoNotOptimize(pval2);
  });
}
BENCHMARK(BM_TwoSnpScanContrasts);

void BM_TwoSnpScanContrastsOneSex(benchmark::State& state) {
  std::array<double, 5> pval2{};
  over_pairs(state, [&](const Data& d, const int* g1, const int* g2) {
    zandik::two_snp_scan_contrasts(kNind, d.pheno.data(), g1, g2, 3, kMiss, d.sex.data(), 2, pval2.data());
    benchmark::DoNotOptimize(pval2);
  });
}
BENCHMARK(BM_TwoSnpScanContrastsOneSex);

void BM_Partition(benchmark::State& state) {
  const std::array<double, 9> gfrq = {0.09, 0.12, 0.04, 0.18, 0.30, 0.10, 0.03, 0.08, 0.06};
  std::array<double, 36> concoef{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(gfrq);
    zandik::PARTITION(gfrq.data(), concoef.data());
    benchmark::DoNotOptimize(concoef);
  }
}
BENCHMARK(BM_Partition);

}  // namespace

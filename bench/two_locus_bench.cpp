// Per-call cost of the two-locus tests on 2,000 individuals: the full scan
// routine, the contrasts-only entry of the pairwise scan, and PARTITION alone.
#include <benchmark/benchmark.h>

#include <cmath>

#include <array>

#include "common/genotype_planes.hpp"
#include "common/pair_screen.hpp"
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
  over_pairs(state, [&](const Data& d, const zandik::GenotypeCode* g1, const zandik::GenotypeCode* g2) {
    zandik::TWO_SNP_TEST(kNind, d.pheno.data(), g1, g2, 3, kMiss, pval2.data());
    benchmark::DoNotOptimize(pval2);
  });
  state.counters["tests/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TwoSnpTest);

void BM_TwoSnpScanContrasts(benchmark::State& state) {
  std::array<double, 5> pval2{};
  over_pairs(state, [&](const Data& d, const zandik::GenotypeCode* g1, const zandik::GenotypeCode* g2) {
    zandik::two_snp_scan_contrasts(kNind, d.pheno.data(), g1, g2, 3, kMiss, nullptr, 0, pval2.data());
    benchmark::DoNotOptimize(pval2);
  });
}
BENCHMARK(BM_TwoSnpScanContrasts);

void BM_TwoSnpScanContrastsOneSex(benchmark::State& state) {
  std::array<double, 5> pval2{};
  over_pairs(state, [&](const Data& d, const zandik::GenotypeCode* g1, const zandik::GenotypeCode* g2) {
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

// Eight tables side by side; reported per table.
void BM_PartitionLanes(benchmark::State& state) {
  std::array<double, 72> gfrq{};
  const std::array<double, 9> one = {0.09, 0.12, 0.04, 0.18, 0.30, 0.10, 0.03, 0.08, 0.06};
  for (std::size_t k = 0; k < 9; ++k)
    for (std::size_t l = 0; l < 8; ++l) gfrq[8 * k + l] = one[k] * (1.0 + 0.01 * static_cast<double>(l)) / (1.0 + 0.01 * static_cast<double>(l));
  std::array<double, 288> concoef{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(gfrq);
    zandik::PARTITION_LANES(gfrq.data(), concoef.data());
    benchmark::DoNotOptimize(concoef);
  }
  state.counters["tables/s"] = benchmark::Counter(8.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PartitionLanes);

// The screen of one SNP against a tile of 128 others on 2,000 individuals
// (2% missing genotypes, 3% missing traits): counts, cell sums, the
// between-cells bound and, for the pairs it does not rule out, PARTITION and the
// contrast bounds; reported per pair. Arguments: 1 = the portable kernel, 0 =
// the machine's best; the admission bound 10^-k (k = 0: every pair goes on to
// PARTITION; k = 4: about that of a table of 1,000 rows of a scan of 500,000
// pairs).
void BM_RowScreen(benchmark::State& state) {
  constexpr int kTile = 128;
  std::mt19937 rng(8080);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<zandik::GenotypeCode> snp(static_cast<std::size_t>(kNind) * (kTile + 1));
  for (int s = 0; s <= kTile; ++s) {
    const double q = 0.15 + 0.6 * unif(rng);
    for (int i = 0; i < kNind; ++i)
      snp[static_cast<std::size_t>(s) * kNind + static_cast<std::size_t>(i)] =
          zandik::stored_code(unif(rng) < 0.02 ? 5 : (unif(rng) < q) + (unif(rng) < q));
  }
  std::vector<double> pheno;
  for (int i = 0; i < kNind; ++i) pheno.push_back(unif(rng) < 0.03 ? kMiss : 10.0 + noise(rng));
  const zandik::GenotypePlanes planes(kNind, kTile + 1, snp.data());
  const zandik::ScreenTrait trait(planes, pheno.data(), kMiss, nullptr, 0);
  const auto path = state.range(0) == 1 ? zandik::ScreenPath::kPortable : zandik::best_screen_path();
  const double plast = std::pow(10.0, -static_cast<double>(state.range(1)));
  zandik::RowScreen screen;
  zandik::AdmissionCut cut;
  for (auto _ : state) {
    screen.run(path, planes, trait, 0, 1, kTile + 1, 0, false, cut, plast);
    benchmark::DoNotOptimize(screen.status(0));
  }
  state.counters["us/pair"] = benchmark::Counter(kTile * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}
BENCHMARK(BM_RowScreen)->Args({0, 0})->Args({0, 4})->Args({1, 0})->Args({1, 4});

}  // namespace

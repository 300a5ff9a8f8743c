// Kept-results tables of 1,000 to 1,000,000 rows filled from one stream of
// 2,000,000 results (random p-values, or a few tied values): an entry costs
// about the same whatever the size of the table. Items are results offered.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "scan/kept_results.hpp"

namespace {

constexpr int kResults = 2000000;

const std::vector<double>& stream(bool tied) {
  static const std::array<std::vector<double>, 2> streams = [] {
    std::array<std::vector<double>, 2> s;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double few[] = {0.001, 0.25, 0.5, 0.999, 1.0};
    std::uniform_int_distribution<int> pick(0, 4);
    for (int k = 0; k < kResults; ++k) {
      s[0].push_back(u(rng));
      s[1].push_back(few[pick(rng)]);
    }
    return s;
  }();
  return streams[tied ? 1 : 0];
}

// Arguments: rows of the table, tied (0 random p-values, 1 a few tied values).
void BM_FillPairwiseTable(benchmark::State& state) {
  const std::vector<double>& p = stream(state.range(1) != 0);
  for (auto _ : state) {
    zandik::scan::TopList2 table(static_cast<int>(state.range(0)));
    for (int k = 0; k < kResults; ++k) table.offer(p[static_cast<std::size_t>(k)], {2 + k % 4, 1, k + 1, k + 2});
    table.sort_by_keys();
    benchmark::DoNotOptimize(table.pvalue(1));
  }
  state.SetItemsProcessed(state.iterations() * kResults);
}
BENCHMARK(BM_FillPairwiseTable)
    ->Args({1000, 0})
    ->Args({200000, 0})
    ->Args({1000000, 0})
    ->Args({1000, 1})
    ->Args({200000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

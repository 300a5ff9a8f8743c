// Speed of the family-structured GLS adjustment: 50,000 records in about 5,000
// families (one of 2,000 records), two traits, a class factor of 10 levels and
// a covariate. Reports the cycles of each trait and the time per cycle.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "zandik3/families.hpp"
#include "zandik3/gls_adjustment.hpp"

namespace {

constexpr int kMiss = -9;
constexpr int kLevels = 10;

struct FamilyData {
  int nind = 0;
  std::vector<double> xmat;    // nind x nx: intercept, kLevels indicators, covariate
  std::vector<double> ytrait;  // nind x 2
  zandik3::Families families;
};

FamilyData make_data(int nind, int big_family) {
  std::mt19937_64 rng(20240611u);
  std::uniform_int_distribution<int> size(1, 18);  // mean 9.5: about 5,000 families in all
  std::uniform_int_distribution<int> level(0, kLevels - 1);
  std::normal_distribution<double> z(0.0, 1.0);
  std::vector<int> famsize = {big_family};
  int total = big_family;
  while (total < nind) {
    const int s = std::min(size(rng), nind - total);
    famsize.push_back(s);
    total += s;
  }
  FamilyData d;
  d.nind = nind;
  const std::size_t n = static_cast<std::size_t>(nind);
  const int nx = kLevels + 2;
  d.xmat.assign(n * static_cast<std::size_t>(nx), 0.0);
  d.ytrait.assign(2 * n, 0.0);
  std::vector<std::int32_t> keys;
  std::size_t i = 0;
  for (std::size_t b = 0; b < famsize.size(); ++b) {
    const double fam1 = std::sqrt(0.5) * z(rng);
    const double fam2 = 2.0 * z(rng);
    for (int k = 0; k < famsize[b]; ++k, ++i) {
      const int lev = level(rng);
      const double cov = z(rng);
      d.xmat[i] = 1.0;
      d.xmat[i + static_cast<std::size_t>(1 + lev) * n] = 1.0;
      d.xmat[i + static_cast<std::size_t>(nx - 1) * n] = cov;
      d.ytrait[i] = 10.0 + 0.3 * lev + 0.5 * cov + fam1 + z(rng);
      // The second trait in grams, with every twentieth record missing.
      d.ytrait[n + i] = (i % 20 == 7) ? kMiss : 1000.0 * (50.0 + 0.1 * lev + fam2 + 3.0 * z(rng));
      keys.push_back(static_cast<std::int32_t>(b + 1));
    }
  }
  d.families = zandik3::group_families(keys, keys, d.ytrait, 2, kMiss);
  return d;
}

void BM_GlsAdjust(benchmark::State& state) {
  const FamilyData d = make_data(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const zandik3::DesignView design{d.xmat, kLevels + 2};
  int cycles1 = 0;
  int cycles2 = 0;
  for (auto _ : state) {
    const zandik3::GlsAdjustment a = zandik3::gls_adjust(design, d.ytrait, 2, d.families, kMiss, 1);
    cycles1 = a.traits[0].cycles;
    cycles2 = a.traits[1].cycles;
    benchmark::DoNotOptimize(a.yadj.data());
  }
  const double cycles = static_cast<double>(cycles1 + cycles2);
  state.counters["families"] = d.families.nblock;
  state.counters["cycles_trait1"] = cycles1;
  state.counters["cycles_trait2"] = cycles2;
  // Seconds per cycle, averaged over both traits' cycles.
  state.counters["s_per_cycle"] =
      benchmark::Counter(cycles, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GlsAdjust)->Args({50000, 2000})->Args({50000, 1})->Unit(benchmark::kMillisecond);

}  // namespace

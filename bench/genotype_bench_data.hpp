#pragma once
// Seeded genotypes and one trait of 2,000 individuals, shared by the per-call
// benchmarks of the two-locus tests.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

namespace zandik_bench {

inline constexpr int kMiss = -9;
inline constexpr int kNind = 2000;
inline constexpr int kNsnp = 8;

// Genotypes of kNsnp SNPs (2% missing codes, allele frequencies 0.2 to 0.55)
// and one trait (3% missing) of kNind individuals; snp is column major.
struct Data {
  std::vector<int> snp;
  std::vector<double> pheno;
  std::vector<int> sex;
  const int* column(int s) const { return snp.data() + static_cast<std::size_t>(s) * kNind; }
};

inline Data make_data() {
  std::mt19937 rng(424242);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 1.0);
  Data d;
  d.snp.resize(static_cast<std::size_t>(kNind) * kNsnp);
  for (int s = 0; s < kNsnp; ++s) {
    const double q = 0.2 + 0.05 * s;
    for (int i = 0; i < kNind; ++i) {
      const int g = (unif(rng) < q) + (unif(rng) < q);
      d.snp[static_cast<std::size_t>(s) * kNind + static_cast<std::size_t>(i)] = unif(rng) < 0.02 ? 5 : g;
    }
  }
  for (int i = 0; i < kNind; ++i) {
    d.pheno.push_back(unif(rng) < 0.03 ? kMiss : noise(rng));
    d.sex.push_back(1 + (unif(rng) < 0.5));
  }
  return d;
}

inline const Data& data() {
  static const Data d = make_data();
  return d;
}

// The pairs (s, t), s < t, visited in turn so that no single pattern repeats.
template <class Call>
void over_pairs(benchmark::State& state, Call call) {
  const Data& d = data();
  int s = 0, t = 1;
  for (auto _ : state) {
    call(d, d.column(s), d.column(t));
    if (++t == kNsnp) t = ++s + 1;
    if (s >= kNsnp - 1) s = 0, t = 1;
  }
}

}  // namespace zandik_bench

// Per-call cost of zandik2's block-whitened tests on 2,000 records, in about
// 200 families (sizes 5 to 15) and in 2,000 one-record families, next to the
// library's unwhitened tests on the same values (genotype_bench_data.hpp; the
// library's pair test is BM_TwoSnpTest of two_locus_bench.cpp).
// Tests per second in the "tests/s" counter. The per-trait object is built
// once, as the scans do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <vector>

#include "common/single_locus.hpp"
#include "genotype_bench_data.hpp"
#include "zandik2/block_tests.hpp"
#include "zandik2/whitening.hpp"

namespace {

using zandik_bench::data;
using zandik_bench::Data;
using zandik_bench::kMiss;
using zandik_bench::kNind;
using zandik_bench::kNsnp;
using zandik_bench::over_pairs;

// The trait in families of 5 to 15 records (families = true) or of one record.
std::unique_ptr<zandik2::WhitenedTrait> build_trait(bool families) {
  const Data& d = data();
  std::mt19937 rng(99);
  std::vector<int> blocks;
  int maxblock = 1;
  for (int i = 0; i < kNind;) {
    const int size = families ? std::min(5 + static_cast<int>(rng() % 11), kNind - i) : 1;
    int present = 0;
    for (int m = 0; m < size; ++m) present += d.pheno[static_cast<std::size_t>(i + m)] != kMiss;
    blocks.push_back(present);
    maxblock = std::max(maxblock, size);
    i += size;
  }
  return std::make_unique<zandik2::WhitenedTrait>(kNind, d.pheno.data(), kMiss, d.sex.data(), 1,
                                                  static_cast<int>(blocks.size()), blocks.data(),
                                                  zandik2::MYL(maxblock, 0.4, 1.0));
}

const zandik2::WhitenedTrait& trait(bool families) {
  static const std::unique_ptr<zandik2::WhitenedTrait> in_families = build_trait(true);
  static const std::unique_ptr<zandik2::WhitenedTrait> single = build_trait(false);
  return families ? *in_families : *single;
}

void rate(benchmark::State& state) {
  state.counters["tests/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The SNPs in turn.
template <class Call>
void over_snps(benchmark::State& state, Call call) {
  int s = 0;
  for (auto _ : state) {
    call(data().column(s));
    s = (s + 1) % kNsnp;
  }
  rate(state);
}

// Arg 0: 0 families, 1 one-record families; arg 1: sexonly.
void BM_Zandik2OneSnpTestSex(benchmark::State& state) {
  const zandik2::WhitenedTrait& t = trait(state.range(0) == 0);
  const int sexonly = static_cast<int>(state.range(1));
  std::array<double, 7> snpres{};
  int nused = 0;
  over_snps(state, [&](const int* geno) {
    zandik2::ONE_SNP_TEST_SEX(t, geno, 3, sexonly, nused, snpres.data());
    benchmark::DoNotOptimize(snpres);
  });
}
BENCHMARK(BM_Zandik2OneSnpTestSex)->ArgsProduct({{0, 1}, {0, 1}});

void BM_Zandik2TwoSnpTestSex(benchmark::State& state) {
  const zandik2::WhitenedTrait& t = trait(state.range(0) == 0);
  const int sexonly = static_cast<int>(state.range(1));
  std::array<double, 5> pval2{};
  std::array<double, 8> pairest{};
  over_pairs(state, [&](const Data&, const int* g1, const int* g2) {
    zandik2::TWO_SNP_TEST_SEX(t, g1, g2, 3, sexonly, pval2.data(), pairest.data());
    benchmark::DoNotOptimize(pval2);
    benchmark::DoNotOptimize(pairest);
  });
  rate(state);
}
BENCHMARK(BM_Zandik2TwoSnpTestSex)->ArgsProduct({{0, 1}, {0, 1}});

void BM_LibraryOneSnpTest(benchmark::State& state) {
  std::array<double, 3> pval1{};
  over_snps(state, [&](const int* geno) {
    zandik::ONE_SNP_TEST(kNind, geno, data().pheno.data(), 3, kMiss, pval1.data());
    benchmark::DoNotOptimize(pval1);
  });
}
BENCHMARK(BM_LibraryOneSnpTest);

}  // namespace

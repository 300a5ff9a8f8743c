// Per-call cost of zandik2's block-whitened tests on 2,000 records, in about
// 200 families (sizes 5 to 15) and in 2,000 one-record families, next to the
// library's unwhitened tests on the same values. Tests per second in the
// "tests/s" counter. The per-trait object is built once, as the scans do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <vector>

#include "common/single_locus.hpp"
#include "common/two_locus.hpp"
#include "zandik2/block_tests.hpp"
#include "zandik2/whitening.hpp"

namespace {

constexpr int kMiss = -9;
constexpr int kNind = 2000;
constexpr int kNsnp = 8;

// Seeded genotypes of kNsnp SNPs (2% missing codes, allele frequencies 0.2 to
// 0.55), one trait (3% missing) and sex codes 1 and 2; snp is column major.
struct Data {
  std::vector<int> snp;
  std::vector<double> pheno;
  std::vector<int> sex;
  const int* column(int s) const { return snp.data() + static_cast<std::size_t>(s) * kNind; }
};

const Data& data() {
  static const Data d = [] {
    std::mt19937 rng(424242);
    std::uniform_real_distribution<double> unif(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 1.0);
    Data out;
    out.snp.resize(static_cast<std::size_t>(kNind) * kNsnp);
    for (int s = 0; s < kNsnp; ++s) {
      const double q = 0.2 + 0.05 * s;
      for (int i = 0; i < kNind; ++i) {
        const int g = (unif(rng) < q) + (unif(rng) < q);
        out.snp[static_cast<std::size_t>(s) * kNind + static_cast<std::size_t>(i)] = unif(rng) < 0.02 ? 5 : g;
      }
    }
    for (int i = 0; i < kNind; ++i) {
      out.pheno.push_back(unif(rng) < 0.03 ? kMiss : noise(rng));
      out.sex.push_back(1 + (unif(rng) < 0.5));
    }
    return out;
  }();
  return d;
}

// The trait in families of 5 to 15 records (families = true) or of one record.
const zandik2::WhitenedTrait& trait(bool families) {
  auto build = [](bool fam) {
    const Data& d = data();
    std::mt19937 rng(99);
    std::vector<int> blocks;
    int maxblock = 1;
    for (int i = 0; i < kNind;) {
      const int size = fam ? std::min(5 + static_cast<int>(rng() % 11), kNind - i) : 1;
      int present = 0;
      for (int m = 0; m < size; ++m) present += d.pheno[static_cast<std::size_t>(i + m)] != kMiss;
      blocks.push_back(present);
      maxblock = std::max(maxblock, size);
      i += size;
    }
    return std::make_unique<zandik2::WhitenedTrait>(kNind, d.pheno.data(), kMiss, d.sex.data(), 1,
                                                    static_cast<int>(blocks.size()), blocks.data(),
                                                    zandik2::MYL(maxblock, 0.4, 1.0));
  };
  static const std::unique_ptr<zandik2::WhitenedTrait> in_families = build(true);
  static const std::unique_ptr<zandik2::WhitenedTrait> single = build(false);
  return families ? *in_families : *single;
}

void rate(benchmark::State& state) {
  state.counters["tests/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Arg 0: families; 1: one-record families. Arg 1: sexonly.
void BM_Zandik2OneSnpTestSex(benchmark::State& state) {
  const zandik2::WhitenedTrait& t = trait(state.range(0) == 0);
  const int sexonly = static_cast<int>(state.range(1));
  std::array<double, 7> snpres{};
  int nused = 0;
  int s = 0;
  for (auto _ : state) {
    zandik2::ONE_SNP_TEST_SEX(t, data().column(s), 3, sexonly, nused, snpres.data());
    benchmark::DoNotOptimize(snpres);
    s = (s + 1) % kNsnp;
  }
  rate(state);
}
BENCHMARK(BM_Zandik2OneSnpTestSex)->ArgsProduct({{0, 1}, {0, 1}});

void BM_Zandik2TwoSnpTestSex(benchmark::State& state) {
  const zandik2::WhitenedTrait& t = trait(state.range(0) == 0);
  const int sexonly = static_cast<int>(state.range(1));
  std::array<double, 5> pval2{};
  std::array<double, 8> pairest{};
  int s = 0, u = 1;
  for (auto _ : state) {
    zandik2::TWO_SNP_TEST_SEX(t, data().column(s), data().column(u), 3, sexonly, pval2.data(), pairest.data());
    benchmark::DoNotOptimize(pval2);
    benchmark::DoNotOptimize(pairest);
    if (++u == kNsnp) u = ++s + 1;
    if (s >= kNsnp - 1) s = 0, u = 1;
  }
  rate(state);
}
BENCHMARK(BM_Zandik2TwoSnpTestSex)->ArgsProduct({{0, 1}, {0, 1}});

void BM_LibraryOneSnpTest(benchmark::State& state) {
  std::array<double, 3> pval1{};
  int s = 0;
  for (auto _ : state) {
    zandik::ONE_SNP_TEST(kNind, data().column(s), data().pheno.data(), 3, kMiss, pval1.data());
    benchmark::DoNotOptimize(pval1);
    s = (s + 1) % kNsnp;
  }
  rate(state);
}
BENCHMARK(BM_LibraryOneSnpTest);

void BM_LibraryTwoSnpTest(benchmark::State& state) {
  std::array<double, 5> pval2{};
  int s = 0, u = 1;
  for (auto _ : state) {
    zandik::TWO_SNP_TEST(kNind, data().pheno.data(), data().column(s), data().column(u), 3, kMiss, pval2.data());
    benchmark::DoNotOptimize(pval2);
    if (++u == kNsnp) u = ++s + 1;
    if (s >= kNsnp - 1) s = 0, u = 1;
  }
  rate(state);
}
BENCHMARK(BM_LibraryTwoSnpTest);

}  // namespace

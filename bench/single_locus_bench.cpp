// Cost of one single-locus test as the scan calls it: the full scan routine
// against the fast path without the F test.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "common/single_locus.hpp"

namespace {

// Times ONE_SNP_TEST and one_snp_scan_contrasts on identical input: make_column draws genotype
// codes and independent normal phenotypes from a fixed seed, so equal sizes give equal data in
// both benchmarks. The column is built before the timed loop, and each iteration reuses the same
// three-element result array.
struct SnpColumn {
  std::vector<zandik::GenotypeCode> geno;
  std::vector<double> pheno;
};

SnpColumn make_column(int nind) {
  std::mt19937 rng(42u);
  // The weights add up to 100 and so read as percentages: codes 0, 1 and 2 come up at 25, 50 and
  // 23%.
  std::discrete_distribution<int> code({25, 50, 23, 2});  // 3: a missing genotype
  std::normal_distribution<double> y(0.0, 1.0);
  SnpColumn c;
  for (int i = 0; i < nind; ++i) {
    c.geno.push_back(code(rng));
    c.pheno.push_back(y(rng));
  }
  return c;
}

void BM_ONE_SNP_TEST(benchmark::State& state) {
  const SnpColumn c = make_column(static_cast<int>(state.range(0)));
  double pval1[3];
  for (auto _ : state) {
    zandik::ONE_SNP_TEST(static_cast<int>(c.geno.size()), c.geno.data(), c.pheno.data(), 2, -9, pval1);
    benchmark::DoNotOptimize(pval1);
  }
}

void BM_one_snp_scan_contrasts(benchmark::State& state) {
  const SnpColumn c = make_column(static_cast<int>(state.range(0)));
  double pval1[3];
  for (auto _ : state) {
    zandik::one_snp_scan_contrasts(static_cast<int>(c.geno.size()), c.geno.data(), c.pheno.data(), 2, -9, nullptr,
                                   0, pval1);
    benchmark::DoNotOptimize(pval1);
  }
}

BENCHMARK(BM_ONE_SNP_TEST)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_one_snp_scan_contrasts)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace

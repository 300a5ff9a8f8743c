// Speed of zandik2's scans on simulated family data in memory, next to
// zandik1's scans on the same records:
//  - single locus: 5,000 records in about 500 families (sizes 5 to 15), 2
//    files of 5,000 SNPs, 2 traits with a class factor and a covariate; items
//    are tests (SNP x trait); zandik2's stage writes its figure row of every
//    test (to /dev/null);
//  - pairwise: 2,000 records in about 200 families (sizes 5 to 15), or 2,000
//    one-record families, 150 SNPs, 1 trait; counter tests/s (pairs x traits).
// zandik1 scans the least-squares residuals of the records in file order,
// zandik2 the whitened residuals of the records in family order. Each at one
// thread and at every core (zandik1's single-locus scan has one thread only).
// Both pairwise scans screen the pairs before they test them, zandik2's only
// on one-record families; in families it tests every pair exactly.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "io/files.hpp"
#include "scan/genotype_input.hpp"
#include "scan/kept_results.hpp"
#include "scan/parallel_scan.hpp"
#include "scan/pairwise_scan.hpp"
#include "scan/single_locus_scan.hpp"
#include "simulate/simdata.hpp"
#include "zandik1/adjustment.hpp"
#include "zandik2/run_stages.hpp"
#include "zandik2/scans.hpp"

namespace {

namespace scan = zandik::scan;

// One simulated data set in the tables of both runs.
struct FamilyScanSet {
  int nind = 0;
  std::vector<int> nsnpfile;
  std::vector<int> sex;  // file order
  scan::GenotypeStorage file_order;
  scan::AdjustedTraits zandik1_traits;
  scan::GenotypeStorage family_order;
  std::vector<int> family_sex;
  zandik2::TraitWhitening whitening;
  std::vector<zandik2::WhitenedTrait> traits;
  int misscode = 0;
};

scan::GenotypeStorage genotype_copy(const zandik::sim::SimData& d, int nsnp, int maxnsnpfile) {
  scan::GenotypeStorage g =
      scan::allocate_genotype_storage(d.options.nind, nsnp, maxnsnpfile, std::numeric_limits<std::uint64_t>::max());
  std::transform(d.snp.begin(), d.snp.end(), g.genotypes.column(1), zandik::stored_code);
  return g;
}

// Phenotype columns: 1 sire, 2 dam, 3 class factor, 4 covariate, 5 .. traits.
FamilyScanSet make_set(int nind, std::vector<int> nsnpfile, int ntrait, double unknown_sire) {
  zandik::sim::SimOptions o;
  o.seed = 2718;
  o.nind = nind;
  o.nsnpfile = nsnpfile;
  o.ntrait = ntrait;
  o.nfactor = 1;
  o.nlevel = 10;
  o.ncovar = 1;
  o.miss_geno = 0.01;
  o.miss_trait = 0.01;
  o.family_min = 5;
  o.family_max = 15;
  o.unknown_sire = unknown_sire;
  o.family_sd = 0.7;
  const zandik::sim::SimData d = zandik::sim::simulate(o);
  const int maxnsnpfile = *std::max_element(nsnpfile.begin(), nsnpfile.end());

  FamilyScanSet s;
  s.nind = nind;
  s.nsnpfile = nsnpfile;
  s.sex = d.sex;
  s.misscode = o.misscode;
  s.file_order = genotype_copy(d, d.nsnp, maxnsnpfile);

  scan::ScanSettings settings;
  settings.ntrait = ntrait;
  settings.record4.pedcol = {0, 1, 2};
  settings.misscode = o.misscode;
  settings.nind = nind;
  settings.nfactor = 1;
  settings.factorcol = {3};
  settings.ncovar = 1;
  settings.covarcol = {4};
  scan::PhenotypeInput pheno;
  pheno.phenodata = scan::PhenotypeTable(nind, 4 + ntrait);
  for (int i = 1; i <= nind; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    pheno.phenodata.at(i, 1) = d.sire[k];
    pheno.phenodata.at(i, 2) = d.dam[k];
    pheno.phenodata.at(i, 3) = d.factor[k];
    pheno.phenodata.at(i, 4) = d.covar[k];
    for (int t = 1; t <= ntrait; ++t) {
      settings.traitcol.push_back(4 + t);
      pheno.phenodata.at(i, 4 + t) = d.trait[k + static_cast<std::size_t>(t - 1) * static_cast<std::size_t>(nind)];
    }
  }
  settings.traitcol.resize(static_cast<std::size_t>(ntrait));
  pheno.traitname.assign(static_cast<std::size_t>(ntrait), std::string(25, ' '));
  pheno.ytrait = d.trait;
  pheno.sex = d.sex;

  // zandik1: the least-squares residuals in file order.
  s.zandik1_traits = zandik1::adjust_fixed_effects(pheno.phenodata, settings.factorcol, settings.covarcol, d.trait,
                                                   ntrait, o.misscode);
  // zandik2: family order, whitening, genotype rows in family order.
  const zandik2::FamilyOrder family = zandik2::family_order(pheno.phenodata, settings, "bench");
  zandik2::put_in_family_order(family, pheno);
  s.whitening = zandik2::whiten_traits(pheno.phenodata, pheno.ytrait, family, settings);
  s.family_sex = pheno.sex;
  s.traits = zandik2::whitened_traits(s.whitening, s.family_sex, o.misscode, 1);
  s.family_order = genotype_copy(d, d.nsnp, maxnsnpfile);
  zandik2::apply_row_order(family.order, d.nsnp, s.family_order.genotypes.snp.data());
  return s;
}

const FamilyScanSet& single_locus_set() {
  static const FamilyScanSet set = make_set(5000, {5000, 5000}, 2, 0.0);
  return set;
}

// Arguments: 1 = zandik2, 0 = zandik1; threads (0 = every core).
void BM_FamilySingleLocusScan(benchmark::State& state) {
  const FamilyScanSet& s = single_locus_set();
  const std::vector<std::string> names(2, std::string(25, ' '));
  const std::vector<std::string> labels(2, std::string(25, ' '));
  const int nthreads = state.range(1) > 0 ? static_cast<int>(state.range(1)) : scan::scan_threads();
  if (state.range(0) == 1) {
    const zandik2::BlockScanInputs in{s.family_order.genotypes, s.traits, s.nsnpfile, 0, s.whitening.nfixdf};
    zandik::io::ReportFile fig(zandik::io::kUnitSingleLocusFig, "/dev/null");
    for (auto _ : state) {
      zandik2::TopList1 toplist1(20);
      zandik2::single_locus_scan(in, scan::ListMode::kTopList, toplist1, fig, names, labels, nthreads);
      benchmark::DoNotOptimize(toplist1.last_pvalue());
    }
  } else {
    const scan::ScanInputs in{s.file_order.genotypes, s.zandik1_traits, s.sex, s.nsnpfile, 0, 1, s.misscode};
    for (auto _ : state) {
      scan::TopList1 toplist1(20);
      scan::single_locus_scan(in, toplist1, nthreads);
      benchmark::DoNotOptimize(toplist1.last_pvalue());
    }
  }
  state.SetItemsProcessed(state.iterations() * 10000 * 2);
  state.SetLabel((state.range(0) == 1 ? "zandik2, " + std::to_string(s.whitening.nblock) + " families, "
                                      : std::string("zandik1, ")) +
                 std::to_string(nthreads) + " threads");
}
BENCHMARK(BM_FamilySingleLocusScan)->Args({1, 1})->Args({1, 0})->Args({0, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kPairSnps = 150;

const FamilyScanSet& pair_set(bool one_record_families) {
  static const FamilyScanSet families = make_set(2000, {kPairSnps}, 1, 0.0);
  static const FamilyScanSet singles = make_set(2000, {kPairSnps}, 1, 1.0);
  return one_record_families ? singles : families;
}

// Arguments: 1 = zandik2, 0 = zandik1; 1 = one-record families; threads (0 =
// every core).
void BM_FamilyPairwiseScan(benchmark::State& state) {
  const FamilyScanSet& s = pair_set(state.range(1) == 1);
  const int nthreads = state.range(2) > 0 ? static_cast<int>(state.range(2)) : scan::scan_threads();
  if (state.range(0) == 1) {
    const zandik2::BlockScanInputs in{s.family_order.genotypes, s.traits, s.nsnpfile, 0, s.whitening.nfixdf};
    for (auto _ : state) {
      zandik2::TopList2 toplist2(1000);
      zandik2::pairwise_scan(in, toplist2, nthreads);
      benchmark::DoNotOptimize(toplist2.last_pvalue());
    }
  } else {
    const scan::ScanInputs in{s.file_order.genotypes, s.zandik1_traits, s.sex, s.nsnpfile, 0, 1, s.misscode};
    for (auto _ : state) {
      scan::TopList2 toplist2(1000);
      scan::pairwise_scan(in, toplist2, nthreads);
      benchmark::DoNotOptimize(toplist2.last_pvalue());
    }
  }
  const double tests = kPairSnps * (kPairSnps - 1) / 2.0;
  state.counters["tests/s"] = benchmark::Counter(tests, benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(std::string(state.range(0) == 1 ? "zandik2, " : "zandik1, ") +
                 std::to_string(s.whitening.nblock) + " families, " + std::to_string(nthreads) + " threads");
}
BENCHMARK(BM_FamilyPairwiseScan)
    ->ArgsProduct({{1, 0}, {0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

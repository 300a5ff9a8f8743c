// Speed of the whole single-locus scan stage (every SNP against every trait,
// results offered to a kept-results table of 20 rows) on a simulated data set
// in memory: 5,000 individuals, 2 files of 5,000 SNPs, 2 traits adjusted for a
// class factor and a covariate. Items are single-locus tests (SNP x trait).
// Argument: xchrom (0 = no sex-chromosome file, 2 = the second file's SNPs
// tested in one sex).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "simulate/simdata.hpp"
#include "zandik1/adjustment.hpp"
#include "scan/genotype_input.hpp"
#include "scan/kept_results.hpp"
#include "scan/single_locus_scan.hpp"

namespace {

struct ScanSet {
  zandik::scan::GenotypeStorage storage;
  zandik::scan::AdjustedTraits traits;
  std::vector<int> sex;
  std::vector<int> nsnpfile;
  int misscode = 0;
};

ScanSet make_scan_set() {
  zandik::sim::SimOptions o;
  o.seed = 4242;
  o.nind = 5000;
  o.nsnpfile = {5000, 5000};
  o.ntrait = 2;
  o.nfactor = 1;
  o.nlevel = 20;
  o.ncovar = 1;
  o.miss_geno = 0.01;
  o.miss_trait = 0.01;
  o.effects = {{zandik::sim::EffectKind::additive, 10, 0, 1, 0.3}};
  const zandik::sim::SimData d = zandik::sim::simulate(o);

  ScanSet s{zandik::scan::allocate_genotype_storage(o.nind, d.nsnp, 5000, std::numeric_limits<std::uint64_t>::max()),
            {}, d.sex, o.nsnpfile, o.misscode};
  std::copy(d.snp.begin(), d.snp.end(), s.storage.genotypes.column(1));
  // The phenotype table of the files: class factor, covariate, traits.
  zandik::scan::PhenotypeTable pheno(o.nind, 2);
  for (int i = 1; i <= o.nind; ++i) {
    pheno.at(i, 1) = d.factor[static_cast<std::size_t>(i - 1)];
    pheno.at(i, 2) = d.covar[static_cast<std::size_t>(i - 1)];
  }
  s.traits = zandik1::adjust_fixed_effects(pheno, std::vector<int>{1}, std::vector<int>{2}, d.trait, o.ntrait,
                                           o.misscode);
  return s;
}

const ScanSet& scan_set() {
  static const ScanSet set = make_scan_set();
  return set;
}

void BM_SingleLocusScan(benchmark::State& state) {
  const ScanSet& s = scan_set();
  const zandik::scan::ScanInputs in{s.storage.genotypes, s.traits, s.sex, s.nsnpfile,
                               static_cast<int>(state.range(0)), 1, s.misscode};
  for (auto _ : state) {
    zandik::scan::TopList1 toplist1(20);
    zandik::scan::single_locus_scan(in, toplist1);
    benchmark::DoNotOptimize(toplist1.last_pvalue());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(in.nsnp()) * in.ntrait());
}
BENCHMARK(BM_SingleLocusScan)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

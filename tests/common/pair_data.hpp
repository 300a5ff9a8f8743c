#pragma once
// Seeded simulated data of one SNP pair and one trait for the two-locus tests.
#include <cmath>
#include <random>
#include <vector>

namespace zandik_test {

struct PairData {
  std::vector<double> pheno;
  std::vector<zandik::GenotypeCode> geno1, geno2;
  std::vector<int> sex;
  int nind() const { return static_cast<int>(pheno.size()); }
};

struct PairDataOptions {
  int nind = 300;
  double missing_geno = 0.0;   // share of individuals with a missing code at one SNP
  double missing_trait = 0.0;  // share with the missing trait value
  double interaction = 0.0;    // size of a dominance x dominance term in the trait
  int misscode = -9;
};

// Genotypes drawn from allele frequencies 0.55 and 0.4 (every cell filled at
// the usual sizes), a trait of additive effects, an optional interaction and
// unit normal noise, sex codes 1 and 2.
inline PairData make_pair_data(unsigned seed, const PairDataOptions& o) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 1.0);
  const int missing_codes[] = {5, 3, -1, 9, -2147483647 - 1, 2147483647};
  PairData d;
  for (int i = 0; i < o.nind; ++i) {
    const int g1 = (unif(rng) < 0.55) + (unif(rng) < 0.55);
    const int g2 = (unif(rng) < 0.4) + (unif(rng) < 0.4);
    double y = 0.3 * g1 - 0.2 * g2 + noise(rng);
    if (g1 == 1 && g2 == 1) y += o.interaction;
    int c1 = g1, c2 = g2;
    if (unif(rng) < o.missing_geno) {
      const int code = missing_codes[static_cast<int>(unif(rng) * 6) % 6];
      (unif(rng) < 0.5 ? c1 : c2) = code;
    }
    if (unif(rng) < o.missing_trait) y = o.misscode;
    d.pheno.push_back(y);
    d.geno1.push_back(c1);
    d.geno2.push_back(c2);
    d.sex.push_back(1 + (unif(rng) < 0.5));
  }
  return d;
}

// The individuals of d that pass keep(i), in their order.
template <class Keep>
PairData subset(const PairData& d, Keep keep) {
  PairData s;
  for (int i = 0; i < d.nind(); ++i) {
    if (!keep(i)) continue;
    s.pheno.push_back(d.pheno[static_cast<std::size_t>(i)]);
    s.geno1.push_back(d.geno1[static_cast<std::size_t>(i)]);
    s.geno2.push_back(d.geno2[static_cast<std::size_t>(i)]);
    s.sex.push_back(d.sex[static_cast<std::size_t>(i)]);
  }
  return s;
}

}  // namespace zandik_test

#pragma once
// Simulated data sets for the scan programs: phenotypes with class effects,
// covariates, planted SNP effects and, on request, family keys with a family
// effect (simfamily.hpp), and genotypes under Hardy-Weinberg.
//
// simulate() builds a data set in memory exactly as the scan programs would read
// it back from the files that write_files() makes (simfiles.hpp): the genotype
// codes as stored (5 = missing), the covariates and traits with the six decimals
// of the files. Bench programs and tests use the in-memory set directly.
//
// The data depend only on the options: every random draw comes from
// std::mt19937_64, whose output sequence the C++ standard fixes, through our own
// uniform and Box-Muller normal (simrandom.hpp), so the same options give the
// same numbers everywhere.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zandik::sim {

// The one error type of the simulator: a refused option or a failed write.
class SimError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Planted effects, with x = genotype code - 1 (-1, 0, 1) and h = 1 for the
// heterozygote (code 1), else 0:
//   additive x, dominance h; epistasis AA x1*x2, AD x1*h2, DA h1*x2, DD h1*h2,
//   where SNP 1 is the one with the smaller SNP number, as in the scan.
enum class EffectKind { additive, dominance, AA, AD, DA, DD };

// The option word of a kind: "additive", "dominance", "AA", "AD", "DA", "DD".
const char* effect_kind_name(EffectKind kind);
bool is_epistasis(EffectKind kind);

// One planted effect: trait value += size * (the kind's genotype term).
// SNP numbers run 1 .. nsnp across the files in their order, as the scan numbers
// them; snp2 is 0 for additive and dominance effects.
struct PlantedEffect {
  EffectKind kind = EffectKind::additive;
  int snp1 = 0;
  int snp2 = 0;
  int trait = 0;  // 1 .. ntrait
  double size = 0.0;
};

struct SimOptions {
  std::uint64_t seed = 1;
  int nind = 500;
  std::vector<int> nsnpfile = {50, 50};  // SNPs of each genotype data file
  int ntrait = 2;
  int nfactor = 1;
  int nlevel = 4;  // levels of every class factor, coded 1 .. nlevel
  int ncovar = 1;
  double freq_min = 0.15;  // allele-2 frequencies are uniform in [freq_min, freq_max)
  double freq_max = 0.85;
  double miss_geno = 0.01;   // chance that a genotype is written as missing
  double miss_trait = 0.01;  // chance that a trait value is written as missing
  int genofmt = 1;           // 1 genotype codes, 2 allele pairs
  int snpcol = 2;            // field of the first SNP: snpcol - 1 leading fields
  int dopair = 1;
  int ntop1 = 20;
  int ntop2 = 20;
  int misscode = -999;
  int xchrom = 0;   // file index of the sex chromosome, 0 = none
  int sexcode = 1;  // the sex analysed for the SNPs of file xchrom
  double mean = 10.0;
  double residual_sd = 1.0;
  bool crlf = false;  // end the lines with CR LF instead of LF
  std::vector<PlantedEffect> effects;

  // Families, off while family_min is 0 (the default): every record then has
  // no family keys and the files keep their family-free layout.
  //  - family_min .. family_max: the sizes of the families of records with a
  //    known sire, uniform in that range (the last family takes the records
  //    left, so it may be smaller than family_min);
  //  - unknown_sire: the share of records with sire 0, each a family of its own;
  //  - merged_families: the chance that a family of 2 or more records is made
  //    of two sire groups that the family rule joins through a shared dam;
  //  - family_sd: the standard deviation of the family effect, one normal draw
  //    per family and trait added to the trait of every record of the family.
  int family_min = 0;
  int family_max = 0;
  double unknown_sire = 0.0;
  double merged_families = 0.0;
  double family_sd = 0.0;

  int nfile() const { return static_cast<int>(nsnpfile.size()); }
  bool families() const { return family_min != 0; }
  int nsnp() const;
};

// Limits of the options: those of the scan programs' tables, and sizes that keep
// a data set in memory.
inline constexpr int kMaxIndividuals = 10'000'000;
inline constexpr int kMaxFiles = 99;  // the chromosome label is two digits
inline constexpr int kMaxSnpPerFile = 1'000'000;
inline constexpr long long kMaxGenotypes = 1LL << 28;  // nind x nsnp
inline constexpr int kMaxColumns = 100;                // phenotype columns
inline constexpr int kMaxLevels = 1000;
inline constexpr int kMaxDesignColumns = 1000;  // nfactor x nlevel + ncovar
inline constexpr int kMaxGenotypeCodeSnpcol = 101;
inline constexpr int kMaxAllelePairSnpcol = 21;
inline constexpr double kMaxMagnitude = 1.0e6;  // mean, residual SD, effect sizes

// Throws SimError with a message naming the option when an option is refused.
void validate(const SimOptions& opt);

struct SimData {
  SimOptions options;
  int nsnp = 0;
  std::vector<double> freq;            // nsnp: frequency of allele 2 ("22" = code 2)
  std::vector<std::int32_t> snp;       // nind x nsnp, column by column; 5 = missing
  std::vector<std::string> snpname;    // nsnp
  std::vector<int> sex;                // nind: 1 or 2
  std::vector<int> factor;             // nind x nfactor, column by column: 1 .. nlevel
  std::vector<double> covar;           // nind x ncovar, column by column, as written
  std::vector<double> trait;           // nind x ntrait, column by column, as written
  std::vector<double> level_effect;    // nlevel x nfactor x ntrait (level fastest)
  std::vector<double> slope;           // ncovar x ntrait
  std::vector<long long> nmiss_trait;  // ntrait: values written as misscode

  // Families (empty or 0 without them). The keys are the sire (first family
  // key, 0 = unknown) and the dam (second key) of each record in file order.
  // Families are numbered 1 .. nfamily in key order (records sorted by sire,
  // then dam) and are the families that the family rule forms from the keys.
  std::vector<int> sire;              // nind
  std::vector<int> dam;               // nind
  std::vector<int> family;            // nind: the record's family number
  std::vector<double> family_effect;  // nfamily x ntrait, column by column
  int nfamily = 0;
  int maxfamily = 0;  // records of the largest family
  int nunknown = 0;   // records with sire 0
  int nsiregroup = 0;  // distinct sires (not 0)
  int nmerged = 0;    // families made of two sire groups

  // Phenotype file columns (1-based): id, sex, with families sire and dam, then
  // class factors, covariates, traits.
  int sexcol() const { return 2; }
  int sirecol() const { return 3; }
  int damcol() const { return 4; }
  int factorcol(int f) const { return 2 + nkeycol() + f; }  // f = 1 .. nfactor
  int covarcol(int m) const { return 2 + nkeycol() + options.nfactor + m; }
  int traitcol(int t) const { return 2 + nkeycol() + options.nfactor + options.ncovar + t; }
  int ncolumn() const { return traitcol(options.ntrait); }
  int nkeycol() const { return options.families() ? 2 : 0; }

  // The genotype data file (1-based) holding SNP isnp, and its place in that file.
  int file_of(int isnp) const;
  int first_snp_of(int file) const;  // SNP number of the file's first SNP
};

// Validates the options and builds the data set. Throws SimError.
SimData simulate(const SimOptions& opt);

// The value as the files write it (six decimals, never "-0.000000") and the
// double that reading that text gives back.
std::string format_decimal(double value);
double round_decimal(double value);

// The shortest fixed-point text that reads back as the same double ("0.15",
// "1", "-2.5", "1000000").
std::string format_shortest(double value);

}  // namespace zandik::sim

/*
 * Builds a simulated data set in memory: options are checked first, then one SimData passes
 * through steps that fill its tables, later steps reading what earlier ones drew. Genotypes need
 * the sexes, planted effects need the true genotypes before masking, and traits combine the
 * planted sums with factors, covariates, model coefficients and family effects. Tables are stored
 * column by column, so record i of column c sits at i + n * c, counting from 0. Draws come from
 * streams separated by purpose, and covariates and traits are rounded through their file text so
 * that memory and files agree.
 */
#include "simulate/simdata.hpp"

#include "simulate/simfamily.hpp"
#include "simulate/simrandom.hpp"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace zandik::sim {

namespace {

[[noreturn]] void refuse(const std::string& message) { throw SimError(message); }

// Both bounds are inclusive. The long long parameters let callers pass int options and wider sums
// without narrowing.
void check_range(const char* option, long long value, long long lo, long long hi) {
  if (value < lo || value > hi) {
    refuse(std::string(option) + " must be from " + std::to_string(lo) + " to " +
           std::to_string(hi) + " (got " + std::to_string(value) + ")");
  }
}

// The isfinite test is needed for NaN, which compares false with both bounds and would otherwise
// pass as in range.
void check_real(const char* option, double value, double lo, double hi) {
  if (!std::isfinite(value) || value < lo || value > hi) {
    refuse(std::string(option) + " must be a number from " + format_shortest(lo) + " to " +
           format_shortest(hi));
  }
}

// The order matters: individual counts are bounded before they enter the sums and products below.
// With at most 99 files of 1,000,000 SNPs, nsnp() stays far below its INT32_MAX cap here.
void validate_sizes(const SimOptions& opt) {
  check_range("--nind", opt.nind, 1, kMaxIndividuals);
  check_range("--nfile", opt.nfile(), 1, kMaxFiles);
  for (int n : opt.nsnpfile) check_range("--nsnp-per-file", n, 0, kMaxSnpPerFile);
  const long long nsnp = opt.nsnp();
  if (nsnp < 1) refuse("the genotype data files hold no SNP: give --nsnp-per-file of at least 1");
  // nsnp is a long long, so the product is formed in 64 bits. The limit of 2^28 = 268,435,456
  // genotypes leaves room for 26 SNPs at 10,000,000 individuals, but not 27.
  if (nsnp * opt.nind > kMaxGenotypes) {
    refuse("--nind x the number of SNPs must be at most " + std::to_string(kMaxGenotypes) +
           " (got " + std::to_string(nsnp * opt.nind) + ")");
  }
  check_range("--ntrait", opt.ntrait, 1, kMaxColumns);
  check_range("--nfactor", opt.nfactor, 0, kMaxColumns);
  check_range("--ncovar", opt.ncovar, 0, kMaxColumns);
  check_range("--nlevel", opt.nlevel, 1, kMaxLevels);
  const long long ncol = (opt.families() ? 4LL : 2LL) + opt.nfactor + opt.ncovar + opt.ntrait;
  if (ncol > kMaxColumns) {
    refuse("the phenotype file would have " + std::to_string(ncol) + " columns (id, sex, " +
           (opt.families() ? "sire, dam, " : "") + "--nfactor, --ncovar, --ntrait); at most " +
           std::to_string(kMaxColumns));
  }
  // Each class factor takes one design column per level: 10 factors of 100 levels already reach
  // the limit of 1000, and one covariate more is refused.
  const long long ndesign = static_cast<long long>(opt.nfactor) * opt.nlevel + opt.ncovar;
  if (ndesign > kMaxDesignColumns) {
    refuse("--nfactor x --nlevel + --ncovar must be at most " + std::to_string(kMaxDesignColumns) +
           " (got " + std::to_string(ndesign) + ")");
  }
}

void validate_settings(const SimOptions& opt) {
  check_range("--genofmt", opt.genofmt, 1, 2);
  // The upper bound depends on the genotype format, which the check above has already narrowed to
  // 1 or 2.
  check_range("--snpcol", opt.snpcol, 1,
              opt.genofmt == 2 ? kMaxAllelePairSnpcol : kMaxGenotypeCodeSnpcol);
  check_range("--dopair", opt.dopair, 0, 1);
  check_range("--ntop1", opt.ntop1, 1, INT32_MAX);
  check_range("--ntop2", opt.ntop2, 1, INT32_MAX);
  check_range("--xchrom", opt.xchrom, 0, opt.nfile());
  check_range("--sexcode", opt.sexcode, 1, 2);
  // The scan sets every design value equal to misscode to 0, class indicators
  // included: a code of 1 would silently switch the class adjustment off.
  if (opt.misscode == 1 && opt.nfactor > 0) {
    refuse("--misscode 1 equals the class indicator value, so the scan would drop every class "
           "factor; choose another code");
  }
  check_real("--freq-min", opt.freq_min, 0.0, 1.0);
  // freq_min serves as the lower bound here, so it has to be checked first. Equal values are
  // accepted and give all SNPs the same frequency.
  check_real("--freq-max", opt.freq_max, opt.freq_min, 1.0);
  check_real("--miss-geno", opt.miss_geno, 0.0, 1.0);
  check_real("--miss-trait", opt.miss_trait, 0.0, 1.0);
  check_real("--mean", opt.mean, -kMaxMagnitude, kMaxMagnitude);
  check_real("--sd", opt.residual_sd, 0.0, kMaxMagnitude);
}

void validate_families(const SimOptions& opt) {
  if (!opt.families()) {
    // With families off these options would have no effect, so a nonzero one is refused instead of
    // being ignored. A negative family_min counts as families on and is caught by the range check
    // below.
    if (opt.family_max != 0 || opt.unknown_sire != 0.0 || opt.merged_families != 0.0 ||
        opt.family_sd != 0.0) {
      refuse("--unknown-sire, --merged-families and --family-sd need families: give "
             "--family-size MIN:MAX");
    }
    return;
  }
  check_range("--family-size MIN", opt.family_min, 1, kMaxIndividuals);
  check_range("--family-size MAX", opt.family_max, opt.family_min, kMaxIndividuals);
  check_real("--unknown-sire", opt.unknown_sire, 0.0, 1.0);
  check_real("--merged-families", opt.merged_families, 0.0, 1.0);
  check_real("--family-sd", opt.family_sd, 0.0, kMaxMagnitude);
}

// planted_values turns these trait and SNP numbers into table offsets without further checks, so
// the ranges enforced here keep its pointers inside the tables.
void validate_effects(const SimOptions& opt) {
  const int nsnp = opt.nsnp();
  for (const PlantedEffect& e : opt.effects) {
    const std::string option = is_epistasis(e.kind)
                                   ? std::string("--epistasis ") + effect_kind_name(e.kind) + ": "
                                   : std::string("--") + effect_kind_name(e.kind) + ": ";
    if (e.trait < 1 || e.trait > opt.ntrait) {
      refuse(option + "trait " + std::to_string(e.trait) + " is not from 1 to " +
             std::to_string(opt.ntrait));
    }
    if (e.snp1 < 1 || e.snp1 > nsnp) {
      refuse(option + "SNP " + std::to_string(e.snp1) + " is not from 1 to " + std::to_string(nsnp));
    }
    if (is_epistasis(e.kind)) {
      // Strict order rules out a SNP paired with itself and fixes which SNP is x and which is h in
      // AD and DA. With snp1 = 5, snp2 must be at least 6.
      if (e.snp2 <= e.snp1 || e.snp2 > nsnp) {
        refuse(option + "the second SNP must be from " + std::to_string(e.snp1 + 1) + " to " +
               std::to_string(nsnp) + " (got " + std::to_string(e.snp2) +
               "): the first SNP is the one with the smaller number");
      }
    } else if (e.snp2 != 0) {
      refuse(option + "takes one SNP");
    }
    if (!std::isfinite(e.size) || std::fabs(e.size) > kMaxMagnitude) {
      refuse(option + "the size must be a number from " + format_shortest(-kMaxMagnitude) +
             " to " + format_shortest(kMaxMagnitude));
    }
  }
}

// Code of a true genotype: 0, 1, 2 under Hardy-Weinberg with allele-2 frequency
// p; a hemizygous individual carries one allele, coded as the homozygote.
std::int32_t draw_genotype(double u, double p, bool hemizygous) {
  // One uniform decides the genotype in either case; a hemizygote gets code 2 with probability p
  // and is never coded 1.
  if (hemizygous) return u < p ? 2 : 0;
  const double q = 1.0 - p;
  // The unit interval is cut at q*q and q*q + 2pq. For p = 0.3 the cuts are 0.49 and 0.91, so u =
  // 0.5 gives code 1 and u = 0.95 gives code 2.
  if (u < q * q) return 0;
  if (u < q * q + 2.0 * p * q) return 1;
  return 2;
}

// Index numbers are zero-padded to a common width within a file, at least 3 digits and one more
// for each power of ten from 1000 up. File 2, index 7 of 1500 SNPs gives "c02_snp0007".
std::string snp_name(int file, int index, int nsnp_in_file) {
  int width = 3;
  for (int n = nsnp_in_file; n >= 1000; n /= 10) ++width;
  std::string number = std::to_string(index);
  if (static_cast<int>(number.size()) < width) number.insert(0, width - number.size(), '0');
  std::string label = std::to_string(file);
  if (label.size() < 2) label.insert(0, 1, '0');
  return "c" + label + "_snp" + number;
}

// The value as written, moved up by the last written digit when it would read
// back as the missing code: the scan takes a trait equal to misscode as missing
// and a covariate equal to it as 0.
double written_value(double value, double missing) {
  // The comparison must use the rounded value: with code -999, a draw of -999.0000004 differs from
  // the code but is written as -999.000000. It then becomes -998.999999.
  const double written = round_decimal(value);
  return written == missing ? round_decimal(value + 1.0e-6) : written;
}

void draw_individuals(const SimOptions& opt, SimData& d) {
  const std::size_t n = static_cast<std::size_t>(opt.nind);
  d.sex.resize(n);
  d.factor.resize(n * static_cast<std::size_t>(opt.nfactor));
  d.covar.resize(n * static_cast<std::size_t>(opt.ncovar));
  Random rng = stream(opt.seed, Stream::individual);
  // A record's sex, factors and covariates are drawn together from one stream, so raising nind
  // alone keeps the earlier records unchanged, while changing nfactor shifts the covariates.
  for (std::size_t i = 0; i < n; ++i) {
    d.sex[i] = rng.uniform() < 0.5 ? 1 : 2;
    for (int f = 0; f < opt.nfactor; ++f) d.factor[i + n * f] = rng.pick(opt.nlevel);
    for (int m = 0; m < opt.ncovar; ++m) {
      d.covar[i + n * m] = written_value(rng.normal(), static_cast<double>(opt.misscode));
    }
  }
}

void draw_genotypes(const SimOptions& opt, SimData& d) {
  const std::size_t n = static_cast<std::size_t>(opt.nind);
  d.freq.resize(static_cast<std::size_t>(d.nsnp));
  d.snp.resize(n * d.freq.size());
  d.snpname.resize(d.freq.size());
  // Frequencies have their own stream, so a change of nind alters the genotypes drawn but not the
  // SNP frequencies.
  Random freq_rng = stream(opt.seed, Stream::frequency);
  Random geno_rng = stream(opt.seed, Stream::genotype);
  std::size_t s = 0;
  for (int k = 1; k <= opt.nfile(); ++k) {
    const int nk = opt.nsnpfile[static_cast<std::size_t>(k - 1)];
    // s runs on across files while j restarts in each, and a file with no SNPs leaves s where it
    // is.
    for (int j = 1; j <= nk; ++j, ++s) {
      const double p = opt.freq_min + (opt.freq_max - opt.freq_min) * freq_rng.uniform();
      d.freq[s] = p;
      d.snpname[s] = snp_name(k, j, nk);
      std::int32_t* col = d.snp.data() + s * n;
      for (std::size_t i = 0; i < n; ++i) {
        // Files count from 1, so xchrom 0 matches none. In the matching file, the sex that is not
        // sexcode is the hemizygous one.
        const bool hemizygous = k == opt.xchrom && d.sex[i] != opt.sexcode;
        // The uniform is drawn whether or not the record is hemizygous, so changing xchrom or
        // sexcode does not shift the later draws.
        col[i] = draw_genotype(geno_rng.uniform(), p, hemizygous);
      }
    }
  }
}

// Expects true codes 0, 1 or 2; the missing code 5 would count as x = 4. For g1 = 2 and g2 = 1, AD
// gives 1 * 1 = 1 while DA gives 0 * 0 = 0.
double genotype_term(EffectKind kind, std::int32_t g1, std::int32_t g2) {
  const double x1 = g1 - 1.0, x2 = g2 - 1.0;
  const double h1 = g1 == 1 ? 1.0 : 0.0, h2 = g2 == 1 ? 1.0 : 0.0;
  switch (kind) {
    case EffectKind::additive: return x1;
    case EffectKind::dominance: return h1;
    case EffectKind::AA: return x1 * x2;
    case EffectKind::AD: return x1 * h2;
    case EffectKind::DA: return h1 * x2;
    case EffectKind::DD: return h1 * h2;
  }
  return 0.0;
}

// nind x ntrait sums of the planted terms, from the true genotypes.
std::vector<double> planted_values(const SimOptions& opt, const SimData& d) {
  const std::size_t n = static_cast<std::size_t>(opt.nind);
  std::vector<double> planted(n * static_cast<std::size_t>(opt.ntrait), 0.0);
  for (const PlantedEffect& e : opt.effects) {
    const std::int32_t* g1 = d.snp.data() + static_cast<std::size_t>(e.snp1 - 1) * n;
    // Single-SNP effects have snp2 = 0, which would give an offset before the table, so g2 points
    // at the first SNP instead; their terms ignore it.
    const std::int32_t* g2 = is_epistasis(e.kind) ? d.snp.data() + static_cast<std::size_t>(e.snp2 - 1) * n : g1;
    double* y = planted.data() + static_cast<std::size_t>(e.trait - 1) * n;
    // Terms accumulate, so several effects on one trait add up, repeated ones included. An
    // additive effect of size 0.5 adds -0.5, 0 or 0.5 for codes 0, 1 and 2.
    for (std::size_t i = 0; i < n; ++i) y[i] += e.size * genotype_term(e.kind, g1[i], g2[i]);
  }
  return planted;
}

// Overwrites true codes in place, so anything that needs the real genotype must be computed before
// this step.
void mask_genotypes(const SimOptions& opt, SimData& d) {
  Random rng = stream(opt.seed, Stream::genotype_missing);
  for (std::int32_t& g : d.snp) {
    if (rng.uniform() < opt.miss_geno) g = 5;
  }
}

void draw_model(const SimOptions& opt, SimData& d) {
  d.level_effect.resize(static_cast<std::size_t>(opt.nlevel) * opt.nfactor * opt.ntrait);
  d.slope.resize(static_cast<std::size_t>(opt.ncovar) * opt.ntrait);
  Random rng = stream(opt.seed, Stream::model);
  // The running indices l and c fill the tables in exactly the loop order, which draw_traits
  // relies on. With 4 levels and 2 factors, level 3 of factor 1 for trait 2 lands at 8 + 0 + 2 =
  // 10.
  std::size_t l = 0, c = 0;
  for (int t = 0; t < opt.ntrait; ++t) {
    for (int f = 0; f < opt.nfactor; ++f) {
      for (int v = 0; v < opt.nlevel; ++v) d.level_effect[l++] = rng.normal();
    }
    for (int m = 0; m < opt.ncovar; ++m) d.slope[c++] = rng.normal();
  }
}

// trait = mean + class effects + covariate effects + planted effects + family
// effect (with families) + noise,
// written with six decimals; a value drawn as missing is written as misscode.
void draw_traits(const SimOptions& opt, const std::vector<double>& planted, SimData& d) {
  const std::size_t n = static_cast<std::size_t>(opt.nind);
  const std::size_t nlevel = static_cast<std::size_t>(opt.nlevel);
  const double missing = static_cast<double>(opt.misscode);
  d.trait.resize(n * static_cast<std::size_t>(opt.ntrait));
  d.nmiss_trait.assign(static_cast<std::size_t>(opt.ntrait), 0);
  Random noise = stream(opt.seed, Stream::noise);
  // Missingness has a stream apart from the noise, so changing miss_trait leaves the values that
  // are not masked as they were.
  Random miss = stream(opt.seed, Stream::trait_missing);
  for (std::size_t t = 0; t < static_cast<std::size_t>(opt.ntrait); ++t) {
    const double* levels = d.level_effect.data() + t * nlevel * opt.nfactor;
    const double* slopes = d.slope.data() + t * opt.ncovar;
    for (std::size_t i = 0; i < n; ++i) {
      double y = opt.mean;
      for (std::size_t f = 0; f < static_cast<std::size_t>(opt.nfactor); ++f) {
        // Level codes start at 1 and table offsets at 0, hence the subtraction.
        y += levels[f * nlevel + static_cast<std::size_t>(d.factor[i + n * f] - 1)];
      }
      for (std::size_t m = 0; m < static_cast<std::size_t>(opt.ncovar); ++m) {
        y += slopes[m] * d.covar[i + n * m];
      }
      y += planted[i + n * t];
      if (opt.families()) {
        // Family numbers also start at 1, and the stride is nfamily, not nind, because the table
        // holds one effect per family and trait.
        y += d.family_effect[static_cast<std::size_t>(d.family[i] - 1) +
                             static_cast<std::size_t>(d.nfamily) * t];
      }
      y += opt.residual_sd * noise.normal();
      // Unmasked values are kept off the missing code here, so nmiss_trait equals the number of
      // entries that hold misscode.
      double value = written_value(y, missing);
      if (miss.uniform() < opt.miss_trait) {
        value = missing;
        ++d.nmiss_trait[t];
      }
      d.trait[i + n * t] = value;
    }
  }
}

}  // namespace

const char* effect_kind_name(EffectKind kind) {
  switch (kind) {
    case EffectKind::additive: return "additive";
    case EffectKind::dominance: return "dominance";
    case EffectKind::AA: return "AA";
    case EffectKind::AD: return "AD";
    case EffectKind::DA: return "DA";
    case EffectKind::DD: return "DD";
  }
  return "?";
}

// Defined by exclusion: a kind added to the enum counts as a two-SNP effect unless it is listed
// here.
bool is_epistasis(EffectKind kind) {
  return kind != EffectKind::additive && kind != EffectKind::dominance;
}

// Sums in 64 bits, takes negative counts as 0 and caps the total, so the int result cannot
// overflow even for options not yet validated.
int SimOptions::nsnp() const {
  long long total = 0;
  for (int n : nsnpfile) total += n < 0 ? 0 : n;
  return total > INT32_MAX ? INT32_MAX : static_cast<int>(total);
}

// Compares isnp with the running total of SNPs. For files of 50, 0 and 30 SNPs, number 50 is in
// file 1 and 51 in file 3, since the empty file does not raise the total; 81 gives 0.
int SimData::file_of(int isnp) const {
  int last = 0;
  for (int k = 1; k <= options.nfile(); ++k) {
    last += options.nsnpfile[static_cast<std::size_t>(k - 1)];
    if (isnp <= last) return k;
  }
  return 0;
}

// An empty file gets the number its first SNP would have: with sizes 50, 0 and 30, files 2 and 3
// both start at 51.
int SimData::first_snp_of(int file) const {
  int first = 1;
  for (int k = 1; k < file; ++k) first += options.nsnpfile[static_cast<std::size_t>(k - 1)];
  return first;
}

void validate(const SimOptions& opt) {
  validate_sizes(opt);
  validate_settings(opt);
  validate_families(opt);
  validate_effects(opt);
}

SimData simulate(const SimOptions& opt) {
  validate(opt);
  SimData d;
  d.options = opt;
  d.nsnp = opt.nsnp();
  draw_individuals(opt, d);
  draw_genotypes(opt, d);
  const std::vector<double> planted = planted_values(opt, d);
  // Must stay after planted_values, or masked genotypes would enter the traits as code 5.
  mask_genotypes(opt, d);
  draw_model(opt, d);
  // Must come before draw_traits, which reads the family numbers, nfamily and family effects when
  // families are on.
  draw_families(opt, d);
  draw_traits(opt, planted, d);
  return d;
}

std::string format_decimal(double value) {
  // The largest finite double has 309 digits before the point; with sign, point and six decimals
  // that is 317 characters, so the buffer holds it.
  char buf[512];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
  if (ec != std::errc{}) throw SimError("a value is too large to write");
  std::string text(buf, end);
  // A small negative such as -0.0000001 rounds to zero but keeps its sign in the text, so the sign
  // is removed.
  if (text == "-0.000000") text.erase(0, 1);
  return text;
}

// Going through format_decimal makes the result exactly what a reader of the file gets: 1.0 / 3
// comes back as the double nearest 0.333333.
double round_decimal(double value) {
  const std::string text = format_decimal(value);
  double back = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), back);
  return back;
}

// Without a precision argument, to_chars writes the fewest digits that still read back as the same
// double. A failure gives "?" instead of an exception, so a refusal message can still be built.
std::string format_shortest(double value) {
  char buf[512];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return ec == std::errc{} ? std::string(buf, end) : std::string("?");
}

}  // namespace zandik::sim

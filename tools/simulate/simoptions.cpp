/*
 * Turns the argument list into a CommandLine in two stages. While the arguments are read, apply
 * puts plain values straight into the options and keeps file counts, SNP counts and planted
 * effects in RawOptions, since these depend on each other and may come in any order. After the
 * last argument settle_files fixes the SNPs of each file, settle_effects uses them to number the
 * effects across files, and validate gets the settled options. Bad input found here leaves through
 * refuse as a SimError.
 */
#include "simulate/simoptions.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>

namespace zandik::sim {

namespace {

// Being noreturn, it can end a branch without a return after it, as in the chain of kinds in
// parse_epistasis.
[[noreturn]] void refuse(const std::string& message) { throw SimError(message); }

// Takes the whole text or refuses it. std::from_chars skips no leading blanks and takes no plus
// sign, and for an unsigned type it takes no minus sign either.
template <typename Int>
Int parse_integer(const std::string& option, std::string_view text) {
  Int value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The error code covers text without digits and values too large for the type; the end pointer
  // catches what is left over, as in "12x", where the parse stops after 12.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) {
    refuse(option + ": '" + std::string(text) + "' is not a whole number in range");
  }
  return value;
}

// The fixed 32-bit type sets the range: 3000000000 is refused, not wrapped.
int parse_int(const std::string& option, std::string_view text) {
  return parse_integer<std::int32_t>(option, text);
}

// Reads a decimal point whatever the locale, and also the exponent form, such as 1e-3. As with
// integers, text left after the number is refused.
double parse_real(const std::string& option, std::string_view text) {
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) {
    refuse(option + ": '" + std::string(text) + "' is not a number");
  }
  return value;
}

// Gives one part more than there are separators, empty parts included, so callers can check the
// number of fields. The parts are views into text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    // After a separator at the very end, start equals the size, which find and substr both allow:
    // "50," gives "50" and an empty part, and the number parser then refuses the empty one.
    start = at + 1;
  }
}

// A planted effect as given: additive and dominance effects name a file and a
// SNP within it (file > 0), epistasis effects SNP numbers across the files.
struct RawEffect {
  // Kept for the messages of settle_effects, which runs when the argument itself is no longer at
  // hand.
  std::string option;
  int file = 0;
  // While file is above 0, snp1 in here counts within that file; settle_effects makes it a number
  // across the files.
  PlantedEffect effect;
};

// The upper limits of FILE and SNP cannot be tested yet, because --nfile or --nsnp-per-file may
// still follow on the command line.
RawEffect parse_file_effect(const std::string& option, EffectKind kind, const std::string& value) {
  const auto f = split(value, ':');
  if (f.size() != 4) refuse(option + " takes FILE:SNP:TRAIT:SIZE (got '" + value + "')");
  RawEffect r;
  r.option = option;
  r.effect.kind = kind;
  r.file = parse_int(option + " FILE", f[0]);
  // File 0 marks an effect whose SNPs are numbered across the files already, so a given 0 must not
  // get through: settle_effects would skip its checks and the shift.
  if (r.file < 1) refuse(option + ": FILE must be 1 or more (got " + std::to_string(r.file) + ")");
  r.effect.snp1 = parse_int(option + " SNP", f[1]);
  r.effect.trait = parse_int(option + " TRAIT", f[2]);
  r.effect.size = parse_real(option + " SIZE", f[3]);
  return r;
}

// file stays 0, so settle_effects passes both SNP numbers on as they were given.
RawEffect parse_epistasis(const std::string& option, const std::string& value) {
  const auto f = split(value, ':');
  if (f.size() != 5) refuse(option + " takes AA|AD|DA|DD:SNP1:SNP2:TRAIT:SIZE (got '" + value + "')");
  RawEffect r;
  r.option = option;
  PlantedEffect& e = r.effect;
  if (f[0] == "AA") e.kind = EffectKind::AA;
  else if (f[0] == "AD") e.kind = EffectKind::AD;
  else if (f[0] == "DA") e.kind = EffectKind::DA;
  else if (f[0] == "DD") e.kind = EffectKind::DD;
  else refuse(option + ": the kind must be AA, AD, DA or DD (got '" + std::string(f[0]) + "')");
  e.snp1 = parse_int(option + " SNP1", f[1]);
  e.snp2 = parse_int(option + " SNP2", f[2]);
  e.trait = parse_int(option + " TRAIT", f[3]);
  e.size = parse_real(option + " SIZE", f[4]);
  return r;
}

// The options as they came, before the file counts and the per-file SNP
// numbers are settled.
struct RawOptions {
  int nfile = 0;  // 0: not given
  // Empty when not given; one count holds for all files; two or more give one count per file and
  // with it the number of files.
  std::vector<int> nsnp_list;
  std::vector<RawEffect> effects;  // in command-line order
};

void settle_files(const RawOptions& raw, SimOptions& opt) {
  // A list of 50,30 makes two files without --nfile. If --nfile is given as well, it must agree,
  // so --nfile 3 with this list is refused.
  if (raw.nsnp_list.size() > 1) {
    if (raw.nfile != 0 && raw.nfile != static_cast<int>(raw.nsnp_list.size())) {
      refuse("--nfile " + std::to_string(raw.nfile) + " does not match the " +
             std::to_string(raw.nsnp_list.size()) + " counts of --nsnp-per-file");
    }
    if (raw.nsnp_list.size() > static_cast<std::size_t>(kMaxFiles)) {
      refuse("--nsnp-per-file lists more than " + std::to_string(kMaxFiles) + " files");
    }
    opt.nsnpfile = raw.nsnp_list;
    return;
  }
  const int nfile = raw.nfile != 0 ? raw.nfile : 2;
  // The upper limit is tested before the vector is sized, and a negative --nfile ends here too.
  if (nfile < 1 || nfile > kMaxFiles) {
    refuse("--nfile must be from 1 to " + std::to_string(kMaxFiles) + " (got " +
           std::to_string(nfile) + ")");
  }
  // --nfile 3 with a single count of 80 gives 80, 80, 80; with neither option the result is two
  // files of 50.
  opt.nsnpfile.assign(static_cast<std::size_t>(nfile), raw.nsnp_list.empty() ? 50 : raw.nsnp_list[0]);
}

// The effects in command-line order, every SNP numbered across the files.
void settle_effects(const RawOptions& raw, SimOptions& opt) {
  for (const RawEffect& r : raw.effects) {
    PlantedEffect e = r.effect;
    if (r.file > 0) {
      // Must come before the count of that file is looked up, or the index could run past the
      // vector.
      if (r.file > opt.nfile()) {
        refuse(r.option + ": FILE " + std::to_string(r.file) + " is not from 1 to " +
               std::to_string(opt.nfile()));
      }
      const int nk = opt.nsnpfile[static_cast<std::size_t>(r.file - 1)];
      // Tested while the number still counts within the file. After the shift, SNP 51 of a first
      // file with 50 SNPs would pass for SNP 1 of the second.
      if (e.snp1 < 1 || e.snp1 > nk) {
        refuse(r.option + ": SNP " + std::to_string(e.snp1) + " is not from 1 to " +
               std::to_string(nk) + ", the SNPs of file " + std::to_string(r.file));
      }
      // Adds the SNPs of the files before this one: with counts 50 and 30, SNP 3 of file 2 becomes
      // 3 + 50 = 53.
      for (int k = 1; k < r.file; ++k) e.snp1 += opt.nsnpfile[static_cast<std::size_t>(k - 1)];
    }
    opt.effects.push_back(e);
  }
}

// Applies one option that takes a value. Returns false for an unknown name.
bool apply(const std::string& name, const std::string& value, CommandLine& cl, RawOptions& raw) {
  SimOptions& o = cl.options;
  const std::string option = "--" + name;
  struct IntOption {
    const char* name;
    // A pointer to member ties an option name to its field, so another plain integer option needs
    // just a row in the table. The tables store values without a range test.
    int SimOptions::*field;
  };
  static const IntOption kInts[] = {
      {"nind", &SimOptions::nind},       {"ntrait", &SimOptions::ntrait},
      {"nfactor", &SimOptions::nfactor}, {"nlevel", &SimOptions::nlevel},
      {"ncovar", &SimOptions::ncovar},   {"genofmt", &SimOptions::genofmt},
      {"snpcol", &SimOptions::snpcol},   {"dopair", &SimOptions::dopair},
      {"ntop1", &SimOptions::ntop1},     {"ntop2", &SimOptions::ntop2},
      {"misscode", &SimOptions::misscode}, {"xchrom", &SimOptions::xchrom},
      {"sexcode", &SimOptions::sexcode},
  };
  struct RealOption {
    const char* name;
    double SimOptions::*field;
  };
  static const RealOption kReals[] = {
      {"freq-min", &SimOptions::freq_min},     {"freq-max", &SimOptions::freq_max},
      {"miss-geno", &SimOptions::miss_geno},   {"miss-trait", &SimOptions::miss_trait},
      {"mean", &SimOptions::mean},             {"sd", &SimOptions::residual_sd},
      {"unknown-sire", &SimOptions::unknown_sire},
      {"merged-families", &SimOptions::merged_families},
      {"family-sd", &SimOptions::family_sd},
  };
  for (const IntOption& io : kInts) {
    if (name == io.name) {
      o.*io.field = parse_int(option, value);
      return true;
    }
  }
  for (const RealOption& ro : kReals) {
    if (name == ro.name) {
      o.*ro.field = parse_real(option, value);
      return true;
    }
  }
  if (name == "out") {
    if (value.empty()) refuse("--out needs a directory name");
    cl.out = value;
  } else if (name == "seed") {
    // Read as 64 bits unsigned, so a seed may exceed the int range but cannot be negative.
    o.seed = parse_integer<std::uint64_t>(option, value);
  } else if (name == "nfile") {
    raw.nfile = parse_int(option, value);
    // RawOptions uses 0 for an option that was not given, so an explicit 0 has to be refused now
    // or it would turn into the default of two files.
    if (raw.nfile == 0) refuse("--nfile must be from 1 to " + std::to_string(kMaxFiles) + " (got 0)");
  } else if (name == "nsnp-per-file") {
    // A repeated option replaces the earlier list, as with the plain values; the planted effects
    // below are added up instead.
    raw.nsnp_list.clear();
    for (std::string_view part : split(value, ',')) raw.nsnp_list.push_back(parse_int(option, part));
  } else if (name == "family-size") {
    const auto f = split(value, ':');
    if (f.size() != 2) refuse("--family-size takes MIN:MAX (got '" + value + "')");
    o.family_min = parse_int(option + " MIN", f[0]);
    o.family_max = parse_int(option + " MAX", f[1]);
    if (o.family_min == 0) refuse("--family-size MIN must be from 1 (got 0)");
  } else if (name == "additive") {
    raw.effects.push_back(parse_file_effect(option, EffectKind::additive, value));
  } else if (name == "dominance") {
    raw.effects.push_back(parse_file_effect(option, EffectKind::dominance, value));
  } else if (name == "epistasis") {
    raw.effects.push_back(parse_epistasis(option, value));
  } else {
    return false;
  }
  return true;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine cl;
  RawOptions raw;
  // The planted effects come from the command line alone, whatever list the options start with.
  cl.options.effects.clear();
  for (std::size_t a = 0; a < args.size(); ++a) {
    const std::string& arg = args[a];
    // Help returns at once, before the test for --out and before validate. Errors in arguments to
    // its left have been thrown by then.
    if (arg == "--help" || arg == "-h") {
      cl.help = true;
      return cl;
    }
    // Handled ahead of the general path, which would take the next argument as its value.
    if (arg == "--crlf") {
      cl.options.crlf = true;
      continue;
    }
    // The length test turns away a bare "--", which has no name after it.
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) refuse("unexpected argument '" + arg + "'");
    std::string name = arg.substr(2), value;
    // The first '=' divides name and value, so --out=a=b gives the directory "a=b".
    if (const std::size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.erase(eq);
    } else {
      if (a + 1 >= args.size()) refuse("--" + name + " needs a value");
      // The next argument is taken even when it starts with a dash, which makes --misscode -999
      // work. Moving a on keeps the loop from reading the value as an option.
      value = args[++a];
    }
    if (!apply(name, value, cl, raw)) refuse("unknown option --" + name);
  }
  // The order matters: the effects need the file counts, and validate comes last so that it gets
  // SNP numbers across the files.
  settle_files(raw, cl.options);
  settle_effects(raw, cl.options);
  if (cl.out.empty()) refuse("missing --out DIR, the directory to write the data set into");
  validate(cl.options);
  return cl;
}

// The numbers in parentheses are the defaults and must be kept in step by hand; those of --nfile
// and --nsnp-per-file are set in settle_files.
std::string usage_text() {
  return R"(usage: zandik_simulate --out DIR [options]

Writes a simulated data set for the scan programs into DIR: parameter.dat,
pheno.dat, one genotype data file per chromosome (chr01.dat, chr02.dat, ...)
and truth.txt (what was planted where). The same options and seed give
byte-identical files.

  --out DIR              output directory (made when missing)
  --seed N               random seed (1)
  --nind N               individuals (500)
  --nfile N              genotype data files (2)
  --nsnp-per-file N|LIST SNPs per file: one count for every file, or one per
                         file separated by commas (50)
  --ntrait N             traits (2)
  --nfactor N            class factors (1)
  --nlevel N             levels of each class factor (4)
  --ncovar N             covariates (1)
  --freq-min P, --freq-max P
                         allele-2 frequencies are uniform between them (0.15, 0.85)
  --miss-geno RATE       share of genotypes written as missing (0.01)
  --miss-trait RATE      share of trait values written as missing (0.01)
  --genofmt 1|2          1 genotype codes, 2 allele pairs (1)
  --snpcol N             field of the first SNP in a genotype row; the leading
                         fields are the individual number, then zeros (2)
  --dopair 0|1           pairwise scan switch of parameter.dat (1)
  --ntop1 N, --ntop2 N   kept-results table sizes of parameter.dat (20, 20)
  --misscode N           missing-value code (-999)
  --xchrom K             file K is the sex chromosome, 0 = none (0); its SNPs
                         are hemizygous in the sex other than --sexcode
  --sexcode 1|2          the sex analysed for the sex chromosome (1)
  --mean X               trait mean (10)
  --sd X                 residual standard deviation (1)
  --crlf                 end lines with CR LF instead of LF
  --family-size MIN:MAX  switch families on: the phenotype file gains the family
                         keys sire and dam after sex, parameter.dat the
                         six-value record 4 of the family scans, and the records
                         of known sire form families of MIN to MAX records (the
                         last family takes the records left); the records are
                         written in a shuffled order, not sorted by their keys
  --unknown-sire RATE    share of records with sire 0, each its own family (0)
  --merged-families RATE chance that a family of 2 or more records is two sire
                         groups with adjacent sire numbers joined by a shared
                         dam (0)
  --family-sd X          standard deviation of the family effect: one normal
                         draw per family and trait, added to the trait of every
                         record of the family (0)
  --additive FILE:SNP:TRAIT:SIZE
                         planted additive effect SIZE x (code - 1) on SNP SNP of
                         file FILE (both counted from 1); may repeat
  --dominance FILE:SNP:TRAIT:SIZE
                         planted dominance effect SIZE x (code = 1); may repeat
  --epistasis AA|AD|DA|DD:SNP1:SNP2:TRAIT:SIZE
                         planted epistasis between SNP1 < SNP2, numbered across
                         all files; AA = x1 x2, AD = x1 h2, DA = h1 x2,
                         DD = h1 h2 with x = code - 1, h = (code = 1); may repeat
  --help                 this text

Options take their value as the next argument or after '=' (--nind=200).
)";
}

}  // namespace zandik::sim

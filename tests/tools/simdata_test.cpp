// The simulated data set: the files read back as the data set in memory, the
// same options give the same bytes, and the model plants what it is told.
#include "simulate/simdata.hpp"
#include "simulate/simfiles.hpp"
#include "simulate/simoptions.hpp"
#include "sim_test_util.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using simtest::fields_of;
using simtest::lines_of;
using simtest::read_file;
using namespace zandik::sim;

// A small base set that the tests adjust: five SNPs in two files, with missing genotypes and
// traits. The phenotype check below has its seven columns written out, so changing the number of
// factors, covariates or traits here means changing it too.
SimOptions small_options() {
  SimOptions o;
  o.seed = 42;
  o.nind = 40;
  o.nsnpfile = {3, 2};
  o.ntrait = 2;
  o.nfactor = 2;
  o.nlevel = 3;
  o.ncovar = 1;
  o.miss_geno = 0.2;
  o.miss_trait = 0.2;
  return o;
}

// Goes through the real option parser, so a test can state options as a user would. Only the set
// in memory is made; the output directory is never written.
SimData from_command_line(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--out", "unused"};
  all.insert(all.end(), args.begin(), args.end());
  return simulate(parse_command_line(all).options);
}

// The lines of a written file; checks the line ends and takes them off.
std::vector<std::string> file_lines(const std::string& path, bool crlf) {
  // The splitter removes the LF but keeps a CR, which lets each line be checked for the expected
  // ending before the CR is taken off.
  std::vector<std::string> lines = lines_of(read_file(path));
  for (std::string& line : lines) {
    const bool has_cr = !line.empty() && line.back() == '\r';
    EXPECT_EQ(has_cr, crlf) << path << ": " << line;
    if (has_cr) line.pop_back();
  }
  return lines;
}

// The genotype code that a scan gives an allele pair.
int recode(char a1, char a2) {
  // After this test both alleles are equal, so the first alone decides: 1/1 gives 0, 2/2 gives 2
  // and the missing pair 0/0 gives 5. Any unequal pair counts as heterozygous, so the caller
  // checks separately that the text is one of the four valid groups.
  if (a1 != a2) return 1;
  if (a1 == '0') return 5;
  if (a1 == '2') return 2;
  return 0;
}

// A failed ASSERT returns from this helper only; the calling test goes on with its next check.
void expect_phenotypes_read_back(const SimData& d, const std::vector<std::string>& lines) {
  const std::size_t n = static_cast<std::size_t>(d.options.nind);
  ASSERT_EQ(lines.size(), n + 1);
  EXPECT_EQ(fields_of(lines[0]),
            (std::vector<std::string>{"id", "sex", "fac1", "fac2", "cov1", "trait1", "trait2"}));
  for (std::size_t i = 0; i < n; ++i) {
    const auto f = fields_of(lines[i + 1]);
    ASSERT_EQ(f.size(), 7u) << lines[i + 1];
    EXPECT_EQ(std::stoi(f[0]), static_cast<int>(i) + 1);
    EXPECT_EQ(std::stoi(f[1]), d.sex[i]);
    EXPECT_EQ(std::stoi(f[2]), d.factor[i]);
    // Factors and traits are stored column after column: record i of column j, both from 0, is at
    // i + n * j.
    EXPECT_EQ(std::stoi(f[3]), d.factor[i + n]);
    // Exact equality is intended. It holds only if the values in memory are already rounded to the
    // decimals that the file shows.
    EXPECT_EQ(std::stod(f[4]), d.covar[i]);
    for (std::size_t t = 0; t < 2; ++t) {
      const double y = d.trait[i + n * t];
      if (y == d.options.misscode) {
        // Compared as text, because the missing code has to be written as a plain integer, without
        // the decimals of a present value.
        EXPECT_EQ(f[5 + t], std::to_string(d.options.misscode));
      } else {
        EXPECT_EQ(std::stod(f[5 + t]), y);
      }
    }
  }
}

void expect_genotypes_read_back(const SimData& d, int file, const std::vector<std::string>& lines) {
  const SimOptions& o = d.options;
  const std::size_t n = static_cast<std::size_t>(o.nind);
  // snpcol counts from 1, so snpcol 4 means three leading columns and snpcol 1 means none, not
  // even the record number.
  const int nlead = o.snpcol - 1;
  const int nk = o.nsnpfile[static_cast<std::size_t>(file - 1)];
  // Files and SNPs are numbered from 1 but the arrays from 0. With files of 3 and 2 SNPs, file 2
  // starts at index 3.
  const std::size_t first = static_cast<std::size_t>(d.first_snp_of(file) - 1);
  ASSERT_EQ(lines.size(), n + 1);
  const auto header = fields_of(lines[0]);
  ASSERT_EQ(header.size(), static_cast<std::size_t>(nlead + nk));
  for (int j = 0; j < nk; ++j) EXPECT_EQ(header[nlead + j], d.snpname[first + j]);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& row = lines[i + 1];
    for (int j = 0; j < nk; ++j) {
      const int code = d.snp[i + n * (first + j)];
      if (o.genofmt == 2) {
        // Format 2 has fixed widths: 9 characters for a leading column and 4 for a genotype,
        // including the space after the last one. With snpcol 3 and 2 SNPs a row has 18 + 8 = 26
        // characters. The row is therefore cut by position, not split at spaces.
        ASSERT_EQ(row.size(), static_cast<std::size_t>(9 * nlead + 4 * nk)) << row;
        const std::string group = row.substr(9 * nlead + 4 * j, 4);
        EXPECT_TRUE(group == "1/1 " || group == "1/2 " || group == "2/2 " || group == "0/0 ") << group;
        EXPECT_EQ(recode(group[0], group[2]), code) << row;
      } else {
        const auto f = fields_of(row);
        ASSERT_EQ(f.size(), static_cast<std::size_t>(nlead + nk)) << row;
        EXPECT_EQ(std::stoi(f[nlead + j]), code);
      }
    }
    for (int m = 1; m <= nlead; ++m) {
      // The first leading column carries the record number, and the others are filled with 0.
      const int expected = m == 1 ? static_cast<int>(i) + 1 : 0;
      if (o.genofmt == 2) {
        const std::string field = row.substr(9 * (m - 1), 9);
        // The number must be right-aligned, ending in the last of its 9 characters.
        EXPECT_NE(field.back(), ' ');
        EXPECT_EQ(std::stoi(field), expected);
      } else {
        EXPECT_EQ(std::stoi(fields_of(row)[m - 1]), expected);
      }
    }
  }
}

class SimFilesTest : public simtest::ScratchDir {};

TEST_F(SimFilesTest, FilesReadBackAsTheDataSetInEveryRowFormat) {
  struct Case {
    int genofmt;
    int snpcol;
    bool crlf;
  };
  // The cases cover both formats with and without leading columns and with both line ends. In the
  // last one, 20 leading columns put the first genotype of a row after 180 characters.
  const Case cases[] = {{1, 1, false}, {1, 4, true}, {2, 1, false}, {2, 3, true}, {2, 21, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("genofmt " + std::to_string(c.genofmt) + " snpcol " + std::to_string(c.snpcol));
    SimOptions o = small_options();
    o.genofmt = c.genofmt;
    o.snpcol = c.snpcol;
    o.crlf = c.crlf;
    const SimData d = simulate(o);
    // All cases share one directory, so writing also has to replace the files of the case before;
    // leftover lines would break the size checks.
    const std::string dir = path("set");
    const auto written = write_files(d, dir);
    EXPECT_EQ(written, (std::vector<std::string>{"parameter.dat", "pheno.dat", "chr01.dat",
                                                 "chr02.dat", "truth.txt"}));

    const auto settings = file_lines(dir + "/parameter.dat", c.crlf);
    ASSERT_EQ(settings.size(), 19u);  // 14 records, 2 data files, phenofile, ntop1, ntop2
    // Takes a record number counted from 1. Only the first 20 characters hold values; the text
    // after them names the settings and must not be read as fields.
    const auto values = [&](int record) { return fields_of(settings[record - 1].substr(0, 20)); };
    using V = std::vector<std::string>;
    EXPECT_EQ(values(3), (V{"6", "7"}));  // traits after id, sex, 2 factors, 1 covariate
    EXPECT_EQ(values(4), (V{"2", "0", "1"}));
    EXPECT_EQ(values(8), (V{"3", "4"}));
    EXPECT_EQ(values(10), (V{"5"}));
    EXPECT_EQ(values(13), (V{std::to_string(c.genofmt)}));
    EXPECT_EQ(values(14), (V{std::to_string(c.snpcol)}));
    EXPECT_EQ(values(15), (V{"3", "chr01.dat"}));
    EXPECT_EQ(values(16), (V{"2", "chr02.dat"}));
    EXPECT_EQ(values(17), (V{"pheno.dat"}));

    expect_phenotypes_read_back(d, file_lines(dir + "/pheno.dat", c.crlf));
    expect_genotypes_read_back(d, 1, file_lines(dir + "/chr01.dat", c.crlf));
    expect_genotypes_read_back(d, 2, file_lines(dir + "/chr02.dat", c.crlf));
    // Only the line ends of this file are checked; the returned lines are dropped.
    file_lines(dir + "/truth.txt", c.crlf);
  }
}

TEST_F(SimFilesTest, SameOptionsGiveTheSameBytesAnotherSeedOtherData) {
  SimOptions o = small_options();
  // An interaction of SNP 1 in the first file with SNP 4, the first SNP of the second file, acting
  // on trait 1 with size 2.
  o.effects = {{EffectKind::AA, 1, 4, 1, 2.0}};
  write_files(simulate(o), path("a"));
  write_files(simulate(o), path("b"));
  o.seed = 43;
  write_files(simulate(o), path("c"));
  for (const char* name : {"parameter.dat", "pheno.dat", "chr01.dat", "chr02.dat", "truth.txt"}) {
    SCOPED_TRACE(name);
    const std::string a = read_file(path("a") + "/" + name);
    // A file that cannot be read comes back as empty text, so without this check two missing files
    // would pass as equal.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, read_file(path("b") + "/" + name));
    if (std::string(name) == "parameter.dat") {
      EXPECT_EQ(a, read_file(path("c") + "/" + name));  // the settings do not depend on the seed
    } else {
      EXPECT_NE(a, read_file(path("c") + "/" + name));
    }
  }
}

// The generator's exact output for one small seeded set. The committed example
// data and every fixture made with the tool depend on these numbers staying the
// same on every platform and compiler.
TEST_F(SimFilesTest, SmallSetMatchesItsKnownFiles) {
  // Options not set here keep their defaults, and the expected text depends on them: one factor,
  // one covariate, snpcol 2. Changing such a default breaks this test even if the generator stays
  // the same.
  SimOptions o;
  o.seed = 7;
  o.nind = 6;
  o.nsnpfile = {3, 1};
  o.ntrait = 1;
  o.nlevel = 2;
  o.miss_geno = 0.25;
  o.miss_trait = 0.25;
  o.effects = {{EffectKind::additive, 2, 0, 1, 1.5}};
  write_files(simulate(o), path("set"));
  EXPECT_EQ(read_file(path("set/parameter.dat")),
            "1                   dopair\n"
            "1                   ntrait\n"
            "5                   traitcol\n"
            "2 0 1               sexcol ignored sexcode\n"
            "-999                misscode\n"
            "6                   nind\n"
            "1                   nfactor\n"
            "3                   factorcol\n"
            "1                   ncovar\n"
            "4                   covarcol\n"
            "2                   nfile\n"
            "0                   xchrom\n"
            "1                   genofmt\n"
            "2                   snpcol\n"
            "3 chr01.dat         nsnpfile datafile\n"
            "1 chr02.dat         nsnpfile datafile\n"
            "pheno.dat           phenofile\n"
            "20                  ntop1\n"
            "20                  ntop2\n");
  EXPECT_EQ(read_file(path("set/pheno.dat")),
            "id sex fac1 cov1 trait1\n"
            "1 2 2 -0.490413 -999\n"
            "2 1 1 -0.614150 6.832368\n"
            "3 1 1 0.372992 -999\n"
            "4 2 1 -0.220999 8.818940\n"
            "5 1 2 1.021774 7.145509\n"
            "6 2 2 -1.338667 7.782096\n");
  EXPECT_EQ(read_file(path("set/chr01.dat")),
            "id c01_snp001 c01_snp002 c01_snp003\n"
            "1 0 2 0\n"
            "2 1 0 0\n"
            "3 1 5 1\n"
            "4 0 5 5\n"
            "5 1 5 5\n"
            "6 5 0 0\n");
}

TEST(SimulateTest, PlantedEffectsLandOnTheNamedSnpAndTrait) {
  struct Case {
    std::vector<std::string> effect;
    EffectKind kind;
    int snp1, snp2, trait;  // SNP numbers across the files
    double size;
  };
  // Files of 3 and 4 SNPs: SNP 2 of file 2 is SNP 5.
  const Case cases[] = {
      {{"--additive", "2:2:2:0.5"}, EffectKind::additive, 5, 0, 2, 0.5},
      {{"--dominance", "1:3:1:-1.25"}, EffectKind::dominance, 3, 0, 1, -1.25},
      {{"--epistasis", "AA:1:7:2:2"}, EffectKind::AA, 1, 7, 2, 2.0},
      {{"--epistasis", "AD:2:6:1:1.5"}, EffectKind::AD, 2, 6, 1, 1.5},
      {{"--epistasis", "DA:2:6:1:1.5"}, EffectKind::DA, 2, 6, 1, 1.5},
      {{"--epistasis", "DD:4:5:2:3"}, EffectKind::DD, 4, 5, 2, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect[0] + " " + c.effect[1]);
    // Everything except the planted effect is switched off, so each trait value must be 10 plus
    // size times the genotype term. The number of traits is not given: the cases rely on a default
    // of two.
    std::vector<std::string> args = {"--nind", "300", "--nsnp-per-file", "3,4", "--nfactor", "0",
                                     "--ncovar", "0", "--miss-geno", "0", "--miss-trait", "0",
                                     "--sd", "0", "--mean", "10"};
    args.insert(args.end(), c.effect.begin(), c.effect.end());
    const SimData d = from_command_line(args);
    ASSERT_EQ(d.options.effects.size(), 1u);
    EXPECT_EQ(d.options.effects[0].snp1, c.snp1);
    const std::size_t n = 300;
    const std::int32_t* g1 = d.snp.data() + (c.snp1 - 1) * n;
    // Effects of a single SNP have snp2 0. The first column then stands in to keep the pointer
    // valid, and the terms of those effects do not use it.
    const std::int32_t* g2 = d.snp.data() + (c.snp2 > 0 ? c.snp2 - 1 : 0) * n;
    bool varies = false;
    for (std::size_t i = 0; i < n; ++i) {
      // Codes 0, 1, 2 become -1, 0, 1 for the additive part, while the dominance part is 1 for a
      // heterozygote and 0 otherwise. For AD with size 1.5, codes 2 and 1 give 1 * 1, so the trait
      // is 11.5.
      const double x1 = g1[i] - 1.0, x2 = g2[i] - 1.0;
      const double h1 = g1[i] == 1, h2 = g2[i] == 1;
      double term = 0.0;
      switch (c.kind) {
        case EffectKind::additive: term = x1; break;
        case EffectKind::dominance: term = h1; break;
        case EffectKind::AA: term = x1 * x2; break;
        case EffectKind::AD: term = x1 * h2; break;
        case EffectKind::DA: term = h1 * x2; break;
        case EffectKind::DD: term = h1 * h2; break;
      }
      varies = varies || term != 0.0;
      const double planted = d.trait[i + n * (c.trait - 1)];
      // Picks the other of the two traits: trait 1 gives column index 1, trait 2 gives index 0. It
      // must stay at the mean.
      const double other = d.trait[i + n * (2 - c.trait)];
      EXPECT_NEAR(planted, 10.0 + c.size * term, 1e-9);
      EXPECT_EQ(other, 10.0);
    }
    // If the term were 0 in every record, the comparisons above would pass without any effect
    // being planted.
    EXPECT_TRUE(varies);
  }
}

TEST(SimulateTest, MissingRatesAreMetAndChangeNothingElse) {
  SimOptions o = small_options();
  o.nind = 2000;
  o.miss_geno = 0.1;
  o.miss_trait = 0.0;
  // Both sets use the same seed, so they can be compared cell by cell. The checks hold only if a
  // change of rate does not shift the random draws behind the other values.
  const SimData low = simulate(o);
  o.miss_geno = 0.25;
  o.miss_trait = 0.2;
  const SimData high = simulate(o);

  long long nlow = 0, nhigh = 0;
  for (std::size_t k = 0; k < low.snp.size(); ++k) {
    nlow += low.snp[k] == 5;
    nhigh += high.snp[k] == 5;
    // A higher rate only adds missing genotypes; the rest stay as they were.
    if (low.snp[k] == 5) {
      EXPECT_EQ(high.snp[k], 5);
    }
    if (high.snp[k] != 5) {
      EXPECT_EQ(high.snp[k], low.snp[k]);
    }
  }
  const double cells = static_cast<double>(low.snp.size());
  // Five SNPs by 2000 records make 10000 cells. The standard error is 0.003 at rate 0.1 and about
  // 0.0043 at 0.25, so the margin is at least three of them.
  EXPECT_NEAR(nlow / cells, 0.1, 0.015);
  EXPECT_NEAR(nhigh / cells, 0.25, 0.015);

  const double missing = o.misscode;
  for (std::size_t t = 0; t < 2; ++t) {
    long long count = 0;
    for (std::size_t i = 0; i < 2000; ++i) {
      const double y = high.trait[i + 2000 * t];
      EXPECT_NE(low.trait[i + 2000 * t], missing);
      if (y == missing) {
        ++count;
      } else {
        EXPECT_EQ(y, low.trait[i + 2000 * t]);
      }
    }
    EXPECT_EQ(count, high.nmiss_trait[t]);
    EXPECT_EQ(low.nmiss_trait[t], 0);
    EXPECT_NEAR(count / 2000.0, 0.2, 0.03);
  }
}

// Values that round to the missing code would be read as missing by the scan.
TEST(SimulateTest, NoPresentValueReadsAsTheMissingCode) {
  SimOptions o = small_options();
  o.misscode = 0;
  o.mean = 0.0;
  o.residual_sd = 1e-7;  // almost every trait value rounds to 0.000000
  o.nfactor = 0;
  o.ncovar = 0;
  o.miss_trait = 0.0;
  o.nind = 500;
  const SimData d = simulate(o);
  for (double y : d.trait) {
    EXPECT_NE(y, 0.0);
    // A value that would round to 0 has to be moved off the code, but by no more than two steps of
    // the last decimal.
    EXPECT_LE(std::fabs(y), 2e-6);
  }
}

TEST(SimulateTest, SexChromosomeIsHemizygousInTheSexNotAnalysed) {
  SimOptions o = small_options();
  o.nind = 400;
  o.miss_geno = 0.0;
  // The sex chromosome is named by its file number, here the file with the last two SNPs.
  o.xchrom = 2;
  o.sexcode = 2;
  const SimData d = simulate(o);
  const std::size_t n = 400;
  // Sex is coded 1 or 2 and used directly as the index, so column 0 stays empty.
  long long het[2][3] = {};  // [file - 1][sex]
  for (std::size_t s = 0; s < 5; ++s) {
    const int file = s < 3 ? 1 : 2;
    for (std::size_t i = 0; i < n; ++i) het[file - 1][d.sex[i]] += d.snp[i + n * s] == 1;
  }
  // File 1 is the control: heterozygotes in both sexes there show that the zero for sex 1 in file
  // 2 comes from the sex chromosome.
  EXPECT_GT(het[0][1], 0);
  EXPECT_GT(het[0][2], 0);
  EXPECT_EQ(het[1][1], 0);
  EXPECT_GT(het[1][2], 0);
}

TEST(SimulateTest, GenotypesFollowHardyWeinbergAtTheDrawnFrequency) {
  SimOptions o = small_options();
  o.nind = 20000;
  o.nsnpfile = {4};
  // Needed for more than the proportions: a missing genotype has code 5 and would index past the
  // three counters below.
  o.miss_geno = 0.0;
  const SimData d = simulate(o);
  for (std::size_t s = 0; s < 4; ++s) {
    // The frequency belongs to the allele that code 2 carries twice. For p = 0.3 the expected
    // shares of codes 0, 1 and 2 are 0.49, 0.42 and 0.09.
    const double p = d.freq[s];
    EXPECT_GE(p, 0.15);
    EXPECT_LT(p, 0.85);
    double count[3] = {0, 0, 0};
    for (std::size_t i = 0; i < 20000; ++i) count[d.snp[i + 20000 * s]] += 1.0;
    // With 20000 records the standard error of a share is at most about 0.0035, so 0.015 leaves
    // room for chance but not for a wrong proportion.
    EXPECT_NEAR(count[0] / 20000, (1 - p) * (1 - p), 0.015);
    EXPECT_NEAR(count[1] / 20000, 2 * p * (1 - p), 0.015);
    EXPECT_NEAR(count[2] / 20000, p * p, 0.015);
  }
}

}  // namespace

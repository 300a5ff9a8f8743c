// The command line of zandik_simulate: refused options name themselves, and the
// program turns them into a message and a non-zero exit status.
#include "simulate/simoptions.hpp"
#include "sim_test_util.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using simtest::read_file;
using namespace zandik::sim;

// Splits one line into the argument list that parse_command_line takes, without a program name in
// front. A case can then be written as it would be typed, but no argument in it can hold a blank.
std::vector<std::string> words(const std::string& line) { return simtest::fields_of(line); }

// Each line must make parse_command_line throw a SimError whose text holds the given fragment. A
// fragment is enough, so the wording around it may change without touching the table.
TEST(SimOptionsTest, RefusedOptionsNameTheProblem) {
  struct Case {
    std::string args;
    std::string message;  // part of the message
  };
  // The cases lean on the defaults: two files of 50 SNPs. So FILE 3 and SNP 51 of file 2 are out
  // of range, and --epistasis, which numbers SNPs across all files, stops at 100. Some bounds
  // follow another option: the lower bound of --freq-max is the --freq-min given, and the second
  // SNP of a pair starts one after the first. Column counts include more than traits and
  // covariates: 60 + 40 gives 103, while with families 60 + 37 gives 102, because sire and dam add
  // two.
  const Case cases[] = {
      {"--nind 10", "missing --out"},
      {"--out", "--out needs a value"},
      {"--out d stray", "unexpected argument 'stray'"},
      {"--out d --bogus 1", "unknown option --bogus"},
      {"--out d --nind 0", "--nind must be from 1 to"},
      {"--out d --nind 12x", "--nind: '12x' is not a whole number"},
      {"--out d --nind 99999999999", "--nind: '99999999999' is not a whole number"},
      {"--out d --seed -1", "--seed: '-1'"},
      {"--out d --nfile 0", "--nfile must be from 1 to 99"},
      {"--out d --nfile 100", "--nfile must be from 1 to 99"},
      {"--out d --nfile 3 --nsnp-per-file 4,5", "--nfile 3 does not match the 2 counts"},
      {"--out d --nsnp-per-file 4,,5", "--nsnp-per-file: '' is not a whole number"},
      {"--out d --nsnp-per-file 0", "hold no SNP"},
      {"--out d --nsnp-per-file -3", "--nsnp-per-file must be from 0"},
      {"--out d --nind 100000 --nsnp-per-file 100000", "--nind x the number of SNPs"},
      {"--out d --ntrait 0", "--ntrait must be from 1"},
      {"--out d --ntrait 60 --ncovar 40", "the phenotype file would have 103 columns"},
      {"--out d --nlevel 1001", "--nlevel must be from 1 to 1000"},
      {"--out d --nfactor 2 --nlevel 500 --ncovar 1", "--nfactor x --nlevel + --ncovar"},
      {"--out d --genofmt 3", "--genofmt must be from 1 to 2"},
      {"--out d --genofmt 2 --snpcol 22", "--snpcol must be from 1 to 21"},
      {"--out d --snpcol 102", "--snpcol must be from 1 to 101"},
      {"--out d --snpcol 0", "--snpcol must be from 1"},
      {"--out d --dopair 2", "--dopair must be from 0 to 1"},
      {"--out d --ntop1 0", "--ntop1 must be from 1"},
      {"--out d --ntop2 -5", "--ntop2 must be from 1"},
      {"--out d --xchrom 3", "--xchrom must be from 0 to 2"},
      {"--out d --sexcode 0", "--sexcode must be from 1 to 2"},
      {"--out d --misscode 1", "--misscode 1 equals the class indicator value"},
      {"--out d --miss-geno 1.5", "--miss-geno must be a number from 0 to 1"},
      {"--out d --miss-trait nan", "--miss-trait must be a number from 0 to 1"},
      {"--out d --sd -1", "--sd must be a number from 0"},
      {"--out d --mean inf", "--mean must be a number"},
      {"--out d --freq-min 0.6 --freq-max 0.4", "--freq-max must be a number from 0.6 to 1"},
      {"--out d --additive 1:2:3", "--additive takes FILE:SNP:TRAIT:SIZE"},
      {"--out d --additive 3:1:1:1", "--additive: FILE 3 is not from 1 to 2"},
      {"--out d --additive 0:1:1:1", "--additive: FILE must be 1 or more"},
      {"--out d --dominance 2:51:1:1", "--dominance: SNP 51 is not from 1 to 50, the SNPs of file 2"},
      {"--out d --additive 1:1:3:1", "--additive: trait 3 is not from 1 to 2"},
      {"--out d --additive 1:1:1:x", "--additive SIZE: 'x' is not a number"},
      {"--out d --additive 1:1:1:2e6", "--additive: the size must be a number"},
      {"--out d --epistasis AX:1:2:1:1", "the kind must be AA, AD, DA or DD"},
      {"--out d --epistasis AA:5:5:1:1", "--epistasis AA: the second SNP must be from 6 to 100"},
      {"--out d --epistasis DD:7:3:1:1", "the first SNP is the one with the smaller number"},
      {"--out d --epistasis AD:1:101:1:1", "the second SNP must be from 2 to 100 (got 101)"},
      {"--out d --epistasis DA:0:3:1:1", "--epistasis DA: SNP 0 is not from 1 to 100"},
      {"--out d --family-size 5", "--family-size takes MIN:MAX (got '5')"},
      {"--out d --family-size 0:5", "--family-size MIN must be from 1 (got 0)"},
      {"--out d --family-size -2:5", "--family-size MIN must be from 1 to"},
      {"--out d --family-size 6:5", "--family-size MAX must be from 6 to"},
      {"--out d --family-size 1:x", "--family-size MAX: 'x' is not a whole number"},
      {"--out d --family-sd 1", "need families: give --family-size MIN:MAX"},
      {"--out d --unknown-sire 0.1", "need families: give --family-size MIN:MAX"},
      {"--out d --family-size 1:5 --unknown-sire 1.5", "--unknown-sire must be a number from 0 to 1"},
      {"--out d --family-size 1:5 --merged-families -0.1", "--merged-families must be a number from 0 to 1"},
      {"--out d --family-size 1:5 --family-sd nan", "--family-sd must be a number from 0"},
      {"--out d --family-size 1:5 --ntrait 60 --ncovar 37",
       "the phenotype file would have 102 columns (id, sex, sire, dam, --nfactor"},
  };
  for (const Case& c : cases) {
    try {
      // The result is dropped, since only the exception matters here.
      parse_command_line(words(c.args));
      // Reached only when nothing was thrown. ADD_FAILURE does not end the test, so the remaining
      // cases still run.
      ADD_FAILURE() << c.args << ": accepted";
    } catch (const SimError& e) {
      // On a mismatch the arguments and the whole message are printed, as the loop alone would not
      // tell which case failed.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.args << ": " << e.what();
    }
  }
}

// Accepted lines: how the per-file counts are filled in, and how a SNP given within a file becomes
// a number over the whole set.
TEST(SimOptionsTest, FileCountsAndEffectsAreSettledInOrder) {
  // Also covers the --name=value form and a file with 0 SNPs, which is allowed as long as some
  // other file holds one. The pair is given before the additive effect to show that effects keep
  // the order of the command line.
  const CommandLine cl = parse_command_line(words(
      "--out=d --nsnp-per-file 5,0,7 --epistasis DD:2:12:1:0.5 --additive 3:1:2:-1 --crlf"));
  EXPECT_EQ(cl.out, "d");
  EXPECT_EQ(cl.options.nsnpfile, (std::vector<int>{5, 0, 7}));
  EXPECT_TRUE(cl.options.crlf);
  // Must be an ASSERT: the lines below index the vector and would read past its end if an effect
  // were lost.
  ASSERT_EQ(cl.options.effects.size(), 2u);
  EXPECT_EQ(cl.options.effects[0].kind, EffectKind::DD);
  // Pair SNPs are already numbered over all files, so 12 stays 12; it is also the last valid
  // number, 5 + 0 + 7.
  EXPECT_EQ(cl.options.effects[0].snp2, 12);
  EXPECT_EQ(cl.options.effects[1].kind, EffectKind::additive);
  EXPECT_EQ(cl.options.effects[1].snp1, 6);  // the first SNP of file 3, after 5 + 0
  EXPECT_EQ(cl.options.effects[1].trait, 2);

  // A single count is repeated for every file, whereas a longer list must match --nfile.
  EXPECT_EQ(parse_command_line(words("--out d --nfile 4 --nsnp-per-file 9")).options.nsnpfile,
            (std::vector<int>{9, 9, 9, 9}));
  EXPECT_EQ(parse_command_line(words("--out d")).options.nsnpfile, (std::vector<int>{50, 50}));
  // Help wins over the checks: --nind 0 and the missing --out would each be refused without it.
  EXPECT_TRUE(parse_command_line(words("--nind 0 --help")).help);
}

// Runs the built program through the shell, with its output caught in files of the scratch
// directory.
class SimProgramTest : public simtest::ScratchDir {
 protected:
  // Runs the program with the arguments; returns its exit status.
  int run(const std::string& args) {
    // Both output files are overwritten by each run, so a test must read them before it calls run
    // again.
    const std::string command = std::string(ZANDIK_BIN_DIR "/tools/zandik_simulate ") + args +
                                " >" + path("stdout") + " 2>" + path("stderr");
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code: on Linux an exit code of 2 arrives as
    // 512. The value -1 marks a run that did not exit normally and matches no expected status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(SimProgramTest, RefusedOptionExitsNonZeroWithTheMessage) {
  EXPECT_EQ(run("--out " + path("set") + " --nind -4"), 2);
  EXPECT_NE(read_file(path("stderr")).find("--nind must be from 1 to"), std::string::npos);
  // The options are refused before anything is written, so not even the output directory appears.
  EXPECT_FALSE(std::filesystem::exists(path("set")));

  EXPECT_EQ(run(""), 2);
  EXPECT_NE(read_file(path("stderr")).find("missing --out"), std::string::npos);
}

TEST_F(SimProgramTest, RunWritesTheSetAndHelpPrintsTheOptions) {
  // One count over the default two files gives 4 SNPs each, hence chr01.dat and chr02.dat.
  EXPECT_EQ(run("--out " + path("set") + " --nind 20 --nsnp-per-file 4 --additive 2:1:1:1"), 0);
  for (const char* name : {"parameter.dat", "pheno.dat", "chr01.dat", "chr02.dat", "truth.txt"}) {
    EXPECT_TRUE(std::filesystem::exists(path("set") + "/" + name)) << name;
  }
  // SNP 1 of file 2 comes after the 4 SNPs of file 1, so its number in the set is 5, while its
  // name keeps the position within the file.
  EXPECT_NE(read_file(path("set") + "/truth.txt").find("trait1 additive size 1: SNP 5 c02_snp001"),
            std::string::npos);
  // Has to come before the --help run, which replaces the file.
  EXPECT_EQ(read_file(path("stderr")), "");

  EXPECT_EQ(run("--help"), 0);
  EXPECT_NE(read_file(path("stdout")).find("--epistasis AA|AD|DA|DD:SNP1:SNP2:TRAIT:SIZE"),
            std::string::npos);
}

TEST_F(SimProgramTest, UnwritableOutputIsAnErrorNotACrash) {
  // The temporary stream is closed at the end of this statement, so the file exists before the
  // program starts. A directory cannot be made below a plain file, whatever the user's
  // permissions.
  std::ofstream(path("plainfile")) << "x";
  // Status 2 is the same orderly exit as for a refused option; a crash would give another value.
  EXPECT_EQ(run("--out " + path("plainfile") + "/sub"), 2);
  EXPECT_NE(read_file(path("stderr")).find("cannot make the output directory"), std::string::npos);
}

}  // namespace

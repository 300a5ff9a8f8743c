#include "scan/genotype_input.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <new>
#include <string>
#include <vector>

#include "e2e/e2e_support.hpp"
#include "io/files.hpp"
#include "io/run_error.hpp"
#include "scan/memory_limit.hpp"

namespace {

using zandik::io::ErrorChannel;
using zandik::scan::GenotypeLayout;
using zandik::scan::GenotypeStorage;
using zandik::io::RunError;
using zandik_e2e::TempDir;
using zandik_e2e::write_file;
using Codes = std::vector<std::int32_t>;

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

GenotypeLayout codes(int snpcol) { return GenotypeLayout{1, snpcol, 0}; }
GenotypeLayout pairs(int snpcol, int groups_per_line = 0) { return GenotypeLayout{2, snpcol, groups_per_line}; }

// Codes as the matrix stores them: 0, 1, 2 as read, 3 for any code above 2 and
// -1 for any code below 0.
Codes stored(Codes read) {
  for (std::int32_t& c : read) c = zandik::stored_code(c);
  return read;
}

// Row i (1-based) of the genotype matrix.
Codes row_of(const GenotypeStorage& s, int i) {
  Codes row;
  for (int isnp = 1; isnp <= s.genotypes.nsnp; ++isnp) row.push_back(s.genotypes.column(isnp)[i - 1]);
  return row;
}

// Reads one data file of content holding all nsnp SNPs of nind individuals.
GenotypeStorage read_one(const std::string& content, int nind, int nsnp, const GenotypeLayout& layout) {
  TempDir dir;
  write_file(dir.file("chr01.dat"), content);
  GenotypeStorage s = zandik::scan::allocate_genotype_storage(nind, nsnp, nsnp, kNoLimit);
  zandik::io::InputFile file(zandik::io::kUnitGenotypeFile, dir.file("chr01.dat").string());
  zandik::scan::read_genotype_file(file, 1, nsnp, layout, s);
  return s;
}

// The run-time error (status and line) of reading content, with %s for the file.
std::string read_error(const std::string& content, int nind, int nsnp, const GenotypeLayout& layout) {
  TempDir dir;
  write_file(dir.file("chr01.dat"), content);
  GenotypeStorage s = zandik::scan::allocate_genotype_storage(nind, nsnp, nsnp, kNoLimit);
  zandik::io::InputFile file(zandik::io::kUnitGenotypeFile, dir.file("chr01.dat").string());
  try {
    zandik::scan::read_genotype_file(file, 1, nsnp, layout, s);
  } catch (const RunError& e) {
    std::string line = std::to_string(e.status()) + " " + e.line();
    const std::string path = dir.file("chr01.dat").string();
    if (const auto at = line.find(path); at != std::string::npos) line.replace(at, path.size(), "%s");
    return line;
  }
  return "no error";
}

TEST(GenotypeInputTest, FilesAreNumberedAcrossInSettingsOrder) {
  TempDir dir;
  write_file(dir.file("a.dat"), "id s1 s2\n  s3\n1 0 1 2\n2 2 1 0\n");
  write_file(dir.file("b.dat"), "id s4 a_name_longer_than_thirty_characters\n1 1 5\n2 0 2\n");
  GenotypeStorage s = zandik::scan::allocate_genotype_storage(2, 5, 3, kNoLimit);
  const std::vector<std::string> datafile = {dir.file("a.dat").string(), dir.file("b.dat").string()};
  const std::vector<int> nsnpfile = {3, 2};
  zandik::scan::read_genotype_files(datafile, nsnpfile, codes(2), s);
  EXPECT_EQ(row_of(s, 1), stored(Codes{0, 1, 2, 1, 5}));
  EXPECT_EQ(row_of(s, 2), stored(Codes{2, 1, 0, 0, 2}));
  EXPECT_EQ(s.genotypes.name(1), "s1" + std::string(28, ' '));
  EXPECT_EQ(s.genotypes.name(3), "s3" + std::string(28, ' '));  // the header went on over a line
  EXPECT_EQ(s.genotypes.name(4), "s4" + std::string(28, ' '));
  EXPECT_EQ(s.genotypes.name(5), "a_name_longer_than_thirty_char");
}

TEST(GenotypeInputTest, GenotypeCodeRows) {
  // Leading fields discarded (snpcol 3); codes stored as read, 7 and -1
  // included; a point truncates; a null value or a slash leaves the code 5; a
  // row may run over lines; the rest of a row's last line is ignored.
  const auto s = read_one("id sire a b c\n1 10 7 -1 1.5\n2 20 0,,2\n3 30 2 / 1\n4 40\n 1 2\n0 1 0 9 9\n", 4, 3,
                          codes(3));
  EXPECT_EQ(row_of(s, 1), stored(Codes{7, -1, 1}));
  EXPECT_EQ(row_of(s, 2), stored(Codes{0, 5, 2}));
  EXPECT_EQ(row_of(s, 3), stored(Codes{2, 5, 5}));
  EXPECT_EQ(row_of(s, 4), stored(Codes{1, 2, 0}));

  // snpcol 22: 21 leading integers before the codes.
  std::string lead;
  for (int m = 1; m <= 21; ++m) lead += std::to_string(m) + " ";
  const auto s22 = read_one(lead + "x y\n" + lead + "2 0\n", 1, 2, codes(22));
  EXPECT_EQ(row_of(s22, 1), stored(Codes{2, 0}));
  EXPECT_EQ(s22.genotypes.name(1).substr(0, 1), "x");
}

TEST(GenotypeInputTest, AllelePairRows) {
  struct Case {
    std::string row;
    int snpcol;
    Codes expected;
  };
  const std::vector<Case> cases = {
      {"1/1 1/2 2/2 0/0 ", 1, {0, 1, 2, 5}},
      {"        71/1 1/2 2/2 0/0 ", 2, {0, 1, 2, 5}},
      {"        1        2        31/1 1/2 2/2 0/0 ", 4, {0, 1, 2, 5}},
      {"1 2|1-2|112x", 1, {1, 1, 1}},      // any separator and any fourth column
      {"2/1 0/1 3/3 ", 1, {1, 1, 0}},      // different digits give 1, other equal digits 0
      {"  1 0/  ", 1, {1, 5}},             // a blank allele reads as 0
      {"2/2 ", 1, {2, 5, 5}},              // the line ends after the first group
      {"2/2 1", 1, {2, 1, 5}},             // and within a group
      {"-/1 +/+ ", 1, {1, 5}},             // a lone sign reads as 0
  };
  for (const auto& c : cases) {
    const int nsnp = static_cast<int>(c.expected.size());
    std::string header = c.snpcol > 1 ? "id" : "";
    for (int m = 2; m < c.snpcol; ++m) header += " lead";
    for (int j = 1; j <= nsnp; ++j) header += " s" + std::to_string(j);
    const auto s = read_one(header + "\n" + c.row + "\n", 1, nsnp, pairs(c.snpcol));
    EXPECT_EQ(row_of(s, 1), stored(c.expected)) << "|" << c.row << "|";
  }
}

TEST(GenotypeInputTest, AllelePairRowsOverSeveralLines) {
  // Two groups per line: SNP 3 starts the next line at column 1, without
  // leading fields.
  const auto s = read_one("id a b c\n        11/2 2/2\n0/0 \n        22/2 1/1\n1/2 \n", 2, 3, pairs(2, 2));
  EXPECT_EQ(row_of(s, 1), stored(Codes{1, 2, 5}));
  EXPECT_EQ(row_of(s, 2), stored(Codes{2, 0, 1}));
}

// With a row order, record i of every file fills row record_row[i - 1] as it is
// read, in both row formats: the matrix a program holding its records in
// another order (a family order) would get by moving whole rows afterwards.
TEST(GenotypeInputTest, RowsLandInTheGivenRowOrder) {
  TempDir dir;
  write_file(dir.file("a.dat"), "id s1 s2\n1 0 1\n2 2 1\n3 1 5\n");
  write_file(dir.file("b.dat"), "s3\n1/2 \n2/2 \n0/0 \n");
  const std::vector<std::string> datafile = {dir.file("a.dat").string(), dir.file("b.dat").string()};
  const std::vector<int> nsnpfile = {2, 1};
  const std::vector<int> record_row = {3, 1, 2};
  GenotypeStorage codes_then_pairs = zandik::scan::allocate_genotype_storage(3, 3, 2, kNoLimit);
  zandik::io::InputFile a(zandik::io::kUnitGenotypeFile, datafile[0]);
  zandik::scan::read_genotype_file(a, 1, 2, codes(2), codes_then_pairs, record_row);
  zandik::io::InputFile b(zandik::io::kUnitGenotypeFile, datafile[1]);
  zandik::scan::read_genotype_file(b, 3, 1, pairs(1), codes_then_pairs, record_row);
  EXPECT_EQ(row_of(codes_then_pairs, 1), stored(Codes{2, 1, 2}));  // record 2
  EXPECT_EQ(row_of(codes_then_pairs, 2), stored(Codes{1, 5, 5}));  // record 3
  EXPECT_EQ(row_of(codes_then_pairs, 3), stored(Codes{0, 1, 1}));  // record 1

  // The identity order reads as file order; an order that is not one of the
  // records (a repeated or missing row, a row outside 1 .. nind) is a fault of
  // the caller and reads nothing.
  GenotypeStorage in_order = zandik::scan::allocate_genotype_storage(3, 2, 2, kNoLimit);
  zandik::scan::read_genotype_files(std::span(datafile).first(1), nsnpfile, codes(2), in_order,
                                    std::vector<int>{1, 2, 3});
  EXPECT_EQ(row_of(in_order, 1), stored(Codes{0, 1}));
  EXPECT_EQ(row_of(in_order, 3), stored(Codes{1, 5}));
  for (const std::vector<int>& bad : {std::vector<int>{1, 1, 2}, std::vector<int>{1, 2}, std::vector<int>{0, 1, 2},
                                      std::vector<int>{1, 2, 4}}) {
    EXPECT_THROW(zandik::scan::read_genotype_files(std::span(datafile).first(1), nsnpfile, codes(2), in_order, bad),
                 std::logic_error);
  }
}

TEST(GenotypeInputTest, ReadErrorsNameUnitOneAndTheFile) {
  EXPECT_EQ(read_error("id a\n1 0\n", 2, 1, codes(2)), "24 severe (24): end-of-file during read, unit 1, file %s");
  EXPECT_EQ(read_error("a\nx7\n", 1, 1, codes(1)), "59 severe (59): list-directed I/O syntax error, unit 1, file %s");
  EXPECT_EQ(read_error("id a\nP12 0\n", 1, 1, codes(2)),
            "59 severe (59): list-directed I/O syntax error, unit 1, file %s");
  EXPECT_EQ(read_error("a b\n1/1 A/2 \n", 1, 2, pairs(1)), "64 severe (64): input conversion error, unit 1, file %s");
  EXPECT_EQ(read_error("a\n./1 \n", 1, 1, pairs(1)), "64 severe (64): input conversion error, unit 1, file %s");
  EXPECT_EQ(read_error("id a\n   ab    1/1 \n", 1, 1, pairs(2)),
            "64 severe (64): input conversion error, unit 1, file %s");
  EXPECT_EQ(read_error("a\n", 1, 1, pairs(1)), "24 severe (24): end-of-file during read, unit 1, file %s");
}

TEST(GenotypeInputTest, SnpcolChecks) {
  // Allele pairs: snpcol 1 to 21, otherwise the console message and status 1.
  for (const int snpcol : {1, 21}) EXPECT_NO_THROW(zandik::scan::check_allele_pair_snpcol(pairs(snpcol)));
  for (const int snpcol : {0, -3, 22}) {
    try {
      zandik::scan::check_allele_pair_snpcol(pairs(snpcol));
      ADD_FAILURE() << snpcol;
    } catch (const RunError& e) {
      EXPECT_EQ(e.status(), 1);
      EXPECT_EQ(e.channel(), ErrorChannel::console);
      EXPECT_STREQ(e.line(), " There are too many columns before SNP data. Delete some columns before the SNPs.");
    }
  }
  EXPECT_NO_THROW(zandik::scan::check_allele_pair_snpcol(codes(22)));

  // Genotype codes: at most 100 leading fields.
  EXPECT_NO_THROW(zandik::scan::refuse_leading_fields(codes(101)));
  EXPECT_NO_THROW(zandik::scan::refuse_leading_fields(pairs(500)));
  try {
    zandik::scan::refuse_leading_fields(codes(102));
    ADD_FAILURE();
  } catch (const RunError& e) {
    EXPECT_EQ(e.status(), 1);
    EXPECT_EQ(e.channel(), ErrorChannel::standard_error);
  }
}

TEST(GenotypeInputTest, StorageBeyondTheMemoryEndsWithItsMessage) {
  using zandik::scan::MarkRule;
  // 10 x 10 codes are 100 bytes, mark 2 x 10 integers 80 bytes, the names 300
  // bytes. With MarkRule::kAllelePairRows mark comes after the names, made
  // only for an allele-pair file, after its header.
  TempDir dir;
  std::string pair_file = "s1 s2 s3 s4 s5 s6 s7 s8 s9 s10\n";
  std::string code_file = pair_file;
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) pair_file += "1/2 ", code_file += "1 ";
    pair_file += "\n", code_file += "\n";
  }
  write_file(dir.file("pairs.dat"), pair_file);
  write_file(dir.file("codes.dat"), code_file);
  const auto message_of = [&](MarkRule rule, std::uint64_t limit, const char* file) -> std::string {
    try {
      GenotypeStorage s = zandik::scan::allocate_genotype_storage(10, 10, 10, limit, rule);
      if (file == nullptr) return "made, mark " + std::to_string(s.mark.size());
      zandik::io::InputFile in(zandik::io::kUnitGenotypeFile, dir.file(file).string());
      zandik::scan::read_genotype_file(in, 1, 10, std::string(file) == "pairs.dat" ? pairs(1) : codes(1), s);
      return "read, mark " + std::to_string(s.mark.size()) + ", code " + std::to_string(s.genotypes.column(10)[9]);
    } catch (const RunError& e) {
      EXPECT_EQ(e.status(), 1);
      EXPECT_EQ(e.channel(), ErrorChannel::console);
      return e.line();
    } catch (const std::bad_alloc&) {
      return "out of memory";
    }
  };
  struct Case {
    MarkRule rule;
    std::uint64_t limit;
    const char* file;  // read after the storage is made, or none
    std::string result;
  };
  const std::vector<Case> cases = {
      {MarkRule::kEveryFormat, 99, nullptr, " no memory allocated to snp"},
      {MarkRule::kEveryFormat, 179, nullptr, " no memory allocated to mark"},
      {MarkRule::kEveryFormat, 479, nullptr, "out of memory"},
      {MarkRule::kEveryFormat, 480, nullptr, "made, mark 20"},
      {MarkRule::kEveryFormat, 480, "codes.dat", "read, mark 20, code 1"},
      {MarkRule::kAllelePairRows, 99, nullptr, " no memory allocated to snp"},
      {MarkRule::kAllelePairRows, 399, nullptr, "out of memory"},
      {MarkRule::kAllelePairRows, 400, nullptr, "made, mark 0"},
      {MarkRule::kAllelePairRows, 400, "codes.dat", "read, mark 0, code 1"},
      {MarkRule::kAllelePairRows, 479, "pairs.dat", " no memory allocated to mark"},
      {MarkRule::kAllelePairRows, 480, "pairs.dat", "read, mark 20, code 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + (c.file != nullptr ? c.file : ""));
    EXPECT_EQ(message_of(c.rule, c.limit, c.file), c.result);
  }
  const auto message_of_made = [](std::uint64_t limit) -> std::string {
    try {
      zandik::scan::allocate_genotype_storage(10, 10, 10, limit);
    } catch (const RunError& e) {
      return e.line();
    }
    return "made";
  };
  // The largest matrix the settings can ask for does not overflow the size.
  EXPECT_EQ(message_of_made(0), " no memory allocated to snp");
  try {
    zandik::scan::allocate_genotype_storage(std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 1,
                                       zandik::scan::memory_limit_bytes());
    ADD_FAILURE();
  } catch (const RunError& e) {
    EXPECT_STREQ(e.line(), " no memory allocated to snp");
  }
}

}  // namespace

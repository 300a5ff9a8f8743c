#include "scan/phenotype_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_support.hpp"
#include "io/files.hpp"
#include "io/run_error.hpp"
#include "scan/settings.hpp"

namespace {

using zandik::scan::PhenotypeRecords;
using zandik::io::RunError;
using zandik_e2e::TempDir;
using zandik_e2e::write_file;
using Column = std::vector<double>;

std::string name25(const std::string& name) { return name + std::string(25 - name.size(), ' '); }

PhenotypeRecords read_records(const std::string& content, int nind, int maxcol, int misscode = -9) {
  TempDir dir;
  write_file(dir.file("pheno.dat"), content);
  zandik::io::InputFile file(zandik::io::kUnitPhenotypeFile, dir.file("pheno.dat").string());
  return zandik::scan::read_phenotype_records(file, nind, maxcol, misscode);
}

Column column_of(const PhenotypeRecords& r, int j) {
  return Column(r.phenodata.column(j), r.phenodata.column(j) + r.phenodata.nind);
}

TEST(PhenotypeFileTest, MaxcolIsTheLargestColumnNamed) {
  EXPECT_EQ(zandik::scan::phenotype_maxcol(std::vector<int>{5, 2}, std::vector<int>{7}, std::vector<int>{}, 3), 7);
  EXPECT_EQ(zandik::scan::phenotype_maxcol(std::vector<int>{1}, {}, {}, 9), 9);
}

TEST(PhenotypeFileTest, RecordsAsFreeFormReads) {
  // Names and values after the third are ignored, also in the header; record 2
  // runs over two lines and record 3 starts on the line after it; a null value
  // and a slash leave the missing code; a name that looks like a number is a
  // name; a name longer than 25 characters keeps its first 25.
  const PhenotypeRecords r = read_records(
      "id 2.5 a_column_name_longer_than_25 extra\n"
      "1 10.5 7 99 99\n"
      "2\n  11.0 8\n"
      "3,,9\n"
      "4 12.5 / 5\n",
      4, 3);
  EXPECT_EQ(r.colname, (std::vector<std::string>{name25("id"), name25("2.5"), "a_column_name_longer_than"}));
  EXPECT_EQ(column_of(r, 1), (Column{1, 2, 3, 4}));
  EXPECT_EQ(column_of(r, 2), (Column{10.5, 11.0, -9, 12.5}));
  EXPECT_EQ(column_of(r, 3), (Column{7, 8, 9, -9}));
}

TEST(PhenotypeFileTest, TraitsNamesAndSex) {
  const PhenotypeRecords r = read_records("sex w h\n1.9 3 4\n-1.5 5 6\n2.7 7 8\n", 3, 3);
  // Two traits on the same column get the same name and values.
  const std::vector<int> traitcol = {3, 2, 3};
  EXPECT_EQ(zandik::scan::trait_names(r.colname, traitcol),
            (std::vector<std::string>{name25("h"), name25("w"), name25("h")}));
  EXPECT_EQ(zandik::scan::trait_values(r.phenodata, traitcol), (Column{4, 6, 8, 3, 5, 7, 4, 6, 8}));
  EXPECT_EQ(zandik::scan::sex_codes(r.phenodata, 1, "pheno.dat"), (std::vector<int>{1, -1, 2}));
  // The column used for sex can be a trait too.
  EXPECT_EQ(zandik::scan::sex_codes(r.phenodata, 2, "pheno.dat"), (std::vector<int>{3, 5, 7}));
}

TEST(PhenotypeFileTest, SexBeyond32BitsIsRefused) {
  const PhenotypeRecords ok = read_records("sex\n2147483647.9\n-2147483648.7\n", 2, 1);
  EXPECT_EQ(zandik::scan::sex_codes(ok.phenodata, 1, "p"), (std::vector<int>{2147483647, -2147483647 - 1}));
  for (const std::string value : {"2147483648", "-2147483649", "1e300"}) {
    const PhenotypeRecords r = read_records("sex\n1\n" + value + "\n", 2, 1);
    try {
      zandik::scan::sex_codes(r.phenodata, 1, "/data/pheno.dat");
      ADD_FAILURE() << value;
    } catch (const RunError& e) {
      EXPECT_EQ(e.status(), 1);
      EXPECT_NE(std::string(e.line()).find("of individual 2 (record 3 of /data/pheno.dat, column 1)"),
                std::string::npos)
          << e.line();
    }
  }
}

// The row-number column after the last column read holds each record's position
// in the file, also when the records run over several lines; the columns read
// and the header are those of a read without it.
TEST(PhenotypeFileTest, RowNumberColumnHoldsEachRecordsFilePosition) {
  const std::string content = "a b\n1\n 2\n3 4 99\n5\n6 7\n";
  TempDir dir;
  write_file(dir.file("pheno.dat"), content);
  zandik::io::InputFile file(zandik::io::kUnitPhenotypeFile, dir.file("pheno.dat").string());
  const PhenotypeRecords r =
      zandik::scan::read_phenotype_records(file, 3, 2, -9, zandik::scan::RowNumbers::kAfterLastColumn);
  const PhenotypeRecords plain = read_records(content, 3, 2);
  ASSERT_EQ(r.phenodata.maxcol, 3);
  EXPECT_EQ(column_of(r, 3), (Column{1.0, 2.0, 3.0}));
  EXPECT_EQ(column_of(r, 1), column_of(plain, 1));
  EXPECT_EQ(column_of(r, 2), column_of(plain, 2));
  EXPECT_EQ(r.colname, plain.colname);
}

// The phenotype stage takes the columns up to the largest that the settings
// name among traits, class factors, covariates and sex (the family-key columns
// of record 4 do not count), and hands on names, sex codes and trait values in
// file order.
TEST(PhenotypeFileTest, PhenotypeInputInFileOrder) {
  zandik::scan::ScanSettings s;
  s.ntrait = 2;
  s.traitcol = {3, 1};
  s.record4 = {{9, 8, 7}, 2, 0, 1};
  s.factorcol = {4};
  s.nind = 3;
  s.misscode = -9;
  TempDir dir;
  write_file(dir.file("pheno.dat"), "w sex h herd\n1.5 1 10 4\n2.5 2.9 20 5\n3.5 -0.5 30 4\n");
  for (const auto rows : {zandik::scan::RowNumbers::kNone, zandik::scan::RowNumbers::kAfterLastColumn}) {
    zandik::io::InputFile file(zandik::io::kUnitPhenotypeFile, dir.file("pheno.dat").string());
    const zandik::scan::PhenotypeInput in = zandik::scan::read_phenotype_input(file, s, rows);
    EXPECT_EQ(in.traitname, (std::vector<std::string>{name25("h"), name25("w")}));
    EXPECT_EQ(in.sex, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(in.ytrait, (Column{10, 20, 30, 1.5, 2.5, 3.5}));
    const bool numbered = rows == zandik::scan::RowNumbers::kAfterLastColumn;
    ASSERT_EQ(in.phenodata.maxcol, numbered ? 5 : 4);
    EXPECT_EQ(in.phenodata.at(3, 4), 4.0);
    if (numbered) {
      EXPECT_EQ(in.phenodata.at(3, 5), 3.0);
    }
  }
}

TEST(PhenotypeFileTest, ReadErrorsNameUnitFour) {
  const auto status_of = [](const std::string& content, int nind) {
    try {
      read_records(content, nind, 2);
    } catch (const RunError& e) {
      EXPECT_NE(std::string(e.line()).find(", unit 4, file "), std::string::npos) << e.line();
      return e.status();
    }
    return 0;
  };
  EXPECT_EQ(status_of("a b\n1 2\n", 2), 24);      // one record short
  EXPECT_EQ(status_of("a\n1 2\n", 1), 24);        // a short header takes the first record's values as names
  EXPECT_EQ(status_of("a b\n1 abc\n", 1), 59);
  EXPECT_EQ(status_of("a b\n1 T\n", 1), 64);
  EXPECT_EQ(status_of("a b\n1 2\n3 4\n", 1), 0);  // records after nind + 1 are never read
}

}  // namespace

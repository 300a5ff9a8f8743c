#pragma once
// The files of a simulated data set, in the layouts that the scan programs read:
//  - "parameter.dat": the settings records in their order, one record per line,
//    each value list followed by a short note for the reader (a scan ignores the
//    rest of a line once a record has its values); with families, record 4 holds
//    the six values of the family scans;
//  - the phenotype file: a header of column names (id, sex, with families the
//    family keys sire and dam, class factors, covariates, traits), then one
//    record per individual;
//  - one genotype data file per chromosome, "chr01.dat", "chr02.dat", ...
//    (characters 4 and 5 are the chromosome label of the reports): a header of
//    the leading-field names and the SNP names, then one row per individual,
//    either as genotype codes (free-form integers, 5 = missing) or as allele
//    pairs (leading fields of 9 columns, then "1/1 ", "1/2 ", "2/2 " or "0/0 ");
//  - "truth.txt": what was planted where, for humans.
#include "simulate/simdata.hpp"

#include <iosfwd>
#include <string>
#include <vector>

namespace zandik::sim {

inline constexpr const char* kSettingsFile = "parameter.dat";
inline constexpr const char* kPhenotypeFile = "pheno.dat";
inline constexpr const char* kTruthFile = "truth.txt";

// "chr01.dat" for file 1.
std::string datafile_name(int file);

void write_settings(std::ostream& out, const SimData& d);
void write_phenotypes(std::ostream& out, const SimData& d);
void write_genotypes(std::ostream& out, const SimData& d, int file);
void write_truth(std::ostream& out, const SimData& d);

// The command-line options that make this data set (every option spelled out,
// --out left off), as the truth file records them.
std::string option_line(const SimOptions& opt);

// Writes every file of the data set into dir, which is made when missing, and
// returns the names written. Throws SimError when a file cannot be written.
std::vector<std::string> write_files(const SimData& d, const std::string& dir);

}  // namespace zandik::sim

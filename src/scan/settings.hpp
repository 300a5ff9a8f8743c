#pragma once
// The settings file "parameter.dat" of the scan programs: its records, the run
// values derived from them, the caps of the kept-results tables and the refusal
// of settings the programs cannot run with.
//
// Records, each one free-form record starting on a new line:
//   1 dopair; 2 ntrait; 3 traitcol(1..ntrait); 4 in one of two layouts (see
//   Record4Layout); 5 misscode; 6 nind; 7 nfactor; 8 factorcol(1..nfactor);
//   9 ncovar; 10 covarcol(1..ncovar); 11 nfile; 12 xchrom; 13 genofmt;
//   14 snpcol; then per data file k: nsnpfile(k), datafile(k); then phenofile;
//   ntop1; ntop2. Nothing after ntop2 is read.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/input_file.hpp"

namespace zandik::scan {

inline constexpr std::size_t kNameLength = 25;   // file, trait and column names
inline constexpr int kMaxColumnTable = 100;      // traits, class columns, covariates, column numbers

// The two layouts of record 4. Like every record, it may run over several lines
// and the rest of the line holding its last value is not read, so a file written
// for one layout read with the other takes its later records out of place.
enum class Record4Layout {
  kSexColumn,   // zandik1: sexcol, ignored4, sexcode
  kFamilyKeys,  // zandik3, zandik2: pedcol(1), pedcol(2), pedcol(3), sexcol, ignored4, sexcode
};

// Record 4: the family-key columns and the sex settings.
struct Record4 {
  std::array<int, 3> pedcol{};  // kFamilyKeys only (0 otherwise): pedcol(1) is not used, pedcol(2) and
                                // pedcol(3) are the phenotype columns of the first and second family key
  int sexcol = 0;               // phenotype column of the sex code
  int ignored4 = 0;             // read and not used
  int sexcode = 0;              // the sex tested for the SNPs of file xchrom

  bool operator==(const Record4&) const = default;
};

// The settings as read, and the run values derived from them. Every value is set
// by read_settings; a count below zero reads nothing and is held as 0.
struct ScanSettings {
  int dopair = 0;  // 1 = also run the pairwise scan
  int ntrait = 0;
  std::vector<int> traitcol;  // ntrait phenotype columns
  Record4 record4;
  int misscode = 0;
  int nind = 0;
  int nfactor = 0;
  std::vector<int> factorcol;
  int ncovar = 0;
  std::vector<int> covarcol;
  int nfile = 0;
  int xchrom = 0;
  int genofmt = 0;  // 2 = allele-pair rows
  int snpcol = 0;
  std::vector<int> nsnpfile;           // nfile SNP counts
  std::vector<std::string> datafile;   // nfile names of 25 characters, as read
  std::vector<std::string> chrlabel;   // nfile labels: characters 4 and 5 of datafile, 23 blanks
  int maxnsnpfile = 0;                 // largest nsnpfile, 0 without data files
  std::string phenofile;               // 25 characters, as read
  // Kept-results table sizes as read; cap_tables gives the sizes of the run.
  int ntop1 = 0;
  int ntop2 = 0;

  bool operator==(const ScanSettings&) const = default;
};

// Reads every record of the open settings file, record 4 in layout; leaves the
// file open.
ScanSettings read_settings(io::InputFile& file, Record4Layout layout);

// Characters 4 and 5 of a data file's name followed by 23 blanks; blanks where
// the name is shorter.
std::string chromosome_label(std::string_view datafile);

// How a scan keeps its single-locus results.
enum class ListMode {
  kTopList,  // the ntop1 smallest p-values, sorted by SNP and trait after the scan
  kKeepAll,  // every result, in scan order
};

// The rule by which a program caps ntop1 at the number of single-locus results
// (tests a and d of every SNP and trait, 2 x nsnp x ntrait).
enum class Ntop1Cap {
  kLowerAbove,      // zandik1, zandik3: a larger ntop1 is lowered to it; always top-list mode
  kKeepAllAtCount,  // zandik2: an ntop1 of at least that number becomes it, in keep-all mode
};

// The sizes of the kept-results tables of a run.
struct TableSizes {
  int nsnp = 0;   // the sum of nsnpfile
  int ntop1 = 0;  // rows of toplist1
  int ntop2 = 0;  // rows of toplist2
  ListMode mode = ListMode::kTopList;

  bool operator==(const TableSizes&) const = default;
};

// nsnp = the sum of nsnpfile (a total beyond 32 bits is refused); ntop1 capped
// by rule; ntop2 above 2 x nsnp x (nsnp - 1) x ntrait (the AA, AD, DA and DD
// results of every pair and trait) lowered to it. The numbers of results are
// formed exactly, without 32-bit overflow. No lower bound applies: a run that
// can produce no result of a table may get 0 or a negative size.
TableSizes cap_tables(const ScanSettings& settings, Ntop1Cap rule);

// The refusals every scan program makes before any other file is read: a column
// number outside 1 to 100, a negative nind, ntop1 below 1 with a SNP and a
// trait, ntop2 below 1 in a pairwise run with two SNPs and a trait. Counts above
// the table limits and negative SNP counts are refused while the settings are
// read, before anything is sized from them. A program's own refusals follow.
void refuse_unsupported_settings(const ScanSettings& settings, const TableSizes& sizes);

// Ends the run with the refusal of one setting (exit status 1), on standard
// error as "error: NAME is VALUE in parameter.dat; WHY". The refusals above use
// it; a program's own refusals of its settings too.
[[noreturn]] void refuse_setting(std::string_view setting_name, std::int64_t value, std::string_view why);

// What the settings stage hands on to the run.
struct SettingsInput {
  ScanSettings settings;
  TableSizes sizes;
  double cpu_start = 0.0;  // processor time taken right after "parameter.dat" was opened
};

// The settings stage of every scan program: opens "parameter.dat" in the working
// directory (file number 3), takes the processor time right after it is open,
// reads every record with record 4 in layout, closes the file, caps the tables
// by rule and makes the refusals of refuse_unsupported_settings.
SettingsInput read_settings_input(Record4Layout layout, Ntop1Cap rule);

}  // namespace zandik::scan

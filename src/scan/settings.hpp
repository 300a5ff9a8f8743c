#pragma once
// The settings file "parameter.dat" of the scan programs: its records, the run
// values derived from them, the caps of the kept-results tables and the refusal
// of settings the program cannot run with.
//
// Records, each one free-form record starting on a new line:
//   1 dopair; 2 ntrait; 3 traitcol(1..ntrait); 4 program-specific (zandik1:
//   sexcol, ignored4, sexcode); 5 misscode; 6 nind; 7 nfactor;
//   8 factorcol(1..nfactor); 9 ncovar; 10 covarcol(1..ncovar); 11 nfile;
//   12 xchrom; 13 genofmt; 14 snpcol; then per data file k: nsnpfile(k),
//   datafile(k); then phenofile; ntop1; ntop2. Nothing after ntop2 is read.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "io/input_file.hpp"

namespace zandik::scan {

inline constexpr std::size_t kNameLength = 25;   // file, trait and column names
inline constexpr int kMaxColumnTable = 100;      // traits, class columns, covariates, column numbers

// The settings as read, and the run values derived from them. Every value is set
// by read_settings (and nsnp by apply_caps); a count below zero reads nothing and
// is held as 0.
struct ScanSettings {
  int dopair = 0;  // 1 = also run the pairwise scan
  int ntrait = 0;
  std::vector<int> traitcol;  // ntrait phenotype columns
  int sexcol = 0;
  int ignored4 = 0;
  int sexcode = 0;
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
  // Kept-results table sizes, capped by apply_caps. No lower bound applies: a run
  // that can produce no result of a table may hold 0 or a negative value here.
  int ntop1 = 0;
  int ntop2 = 0;
  int nsnp = 0;  // sum of nsnpfile, set by apply_caps

  bool operator==(const ScanSettings&) const = default;
};

// Reads record 4 (the one record whose layout differs between the programs)
// into settings; called with the record not yet begun.
using Record4Reader = std::function<void(io::InputFile&, ScanSettings&)>;

// Reads every record of the open settings file; leaves the file open.
ScanSettings read_settings(io::InputFile& file, const Record4Reader& read_record4);

// zandik1's record 4: sexcol, ignored4, sexcode.
void read_record4_zandik1(io::InputFile& file, ScanSettings& settings);

// Item reads of a settings record that refuse an item left without a value (an
// empty value or a slash) by naming the setting.
int read_setting_int(io::InputFile& file, std::string_view setting_name);
std::string read_setting_text(io::InputFile& file, std::string_view setting_name);

// Characters 4 and 5 of a data file's name followed by 23 blanks; blanks where
// the name is shorter.
std::string chromosome_label(std::string_view datafile);

// nsnp = the sum of nsnpfile; ntop1 capped at 2 x nsnp x ntrait, ntop2 at
// nsnp x 4.0 x (nsnp - 1) x ntrait / 2.0 (the number of results of each scan),
// both formed without overflow. A total beyond 32 bits is refused.
void apply_caps(ScanSettings& settings);

// Refuses settings beyond the tables of the program or that no scan can run
// with: a column number outside 1 to 100, a negative nind, ntop1 below 1 with a
// SNP and a trait, ntop2 below 1 in a pairwise run with two SNPs and a trait.
// Counts above the table limits and negative SNP counts are refused while the
// settings are read, before anything is sized from them.
void refuse_unsupported_settings(const ScanSettings& settings);

}  // namespace zandik::scan

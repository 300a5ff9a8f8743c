#pragma once
// zandik3's own stages of its run; every other stage is a stage of the scan
// library (zandik::scan).
//  - the refusals of its family settings (record 4's key columns, nind);
//  - the allele-pair row layout: at most 200000 SNP groups on a line, 2000000
//    when the rows have no leading fields, a longer row going on over the
//    following lines;
//  - the GLS adjustment: the records sorted into families, the fixed-effect
//    design with its intercept, every trait's variance components and adjusted
//    values, the adjusted values put back in file order, nfixdf.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scan/adjusted_traits.hpp"
#include "scan/genotype_input.hpp"
#include "scan/phenotype_table.hpp"
#include "scan/settings.hpp"
#include "zandik3/gls_adjustment.hpp"

namespace zandik3 {

inline constexpr const char* kProgramName = "zandik3";

// SNP groups of an allele-pair row on one line.
inline constexpr int kGroupsPerLine = 200000;
inline constexpr int kGroupsPerLineNoLeadingFields = 2000000;  // snpcol 1

// Before the phenotype file is opened: the two family key columns pedcol(2) and
// pedcol(3) must lie within 1 .. maxcol + 1 (maxcol + 1 is the row-number
// column, whose row numbers then serve as that key), and nind must be at least
// 1. Otherwise the run ends with a refusal naming the setting, its value and
// the limit (exit status 1).
void refuse_family_settings(const zandik::scan::ScanSettings& settings);

// The row layout of the genotype data files: the settings' genofmt and snpcol,
// and for allele-pair rows kGroupsPerLine SNP groups on a line
// (kGroupsPerLineNoLeadingFields with snpcol 1).
zandik::scan::GenotypeLayout allele_pair_row_layout(const zandik::scan::ScanSettings& settings);

// What the GLS adjustment hands on: yadj in file order with nfixdf = nx -
// nfactor (nx counting the intercept), and per trait its iteration's summary.
struct FamilyAdjustment {
  zandik::scan::AdjustedTraits traits;
  std::vector<TraitSummary> summaries;  // ntrait, in trait order
  int nblock = 0;                        // families
  int maxblock = 0;                      // the largest family
};

// The GLS adjustment stage. phenodata: the records in file order with the
// row-number column maxcol + 1 (read_phenotype_input with
// RowNumbers::kAfterLastColumn). Sorts the records stably by the values of the
// first and then the second family key column, groups them into families by
// the integer parts of the keys, builds the design (intercept, class factors,
// covariates) over the records in family order, adjusts every trait on its own
// and puts the adjusted values back in file order. A trait without components
// gets misscode in every record. Refuses (exit status 1) a key value that is
// not a number or whose integer part lies outside the 32-bit integers, naming
// the record, the column and the file at phenotype_path, and a design beyond
// its limits (build_design).
FamilyAdjustment adjust_for_families(const zandik::scan::PhenotypeTable& phenodata,
                                     const zandik::scan::ScanSettings& settings, std::string_view phenotype_path);

// The family keys of every record in file order: the integer parts of the
// values of phenotype column col, the first (key 1) or second (key 2) family
// key. A value that is not a number or whose integer part lies outside the
// 32-bit integers is refused (exit status 1) naming the individual, its record
// and column and the file at path. zandik2 takes its keys with it too.
std::vector<std::int32_t> checked_family_keys(const zandik::scan::PhenotypeTable& phenodata, int col, int key,
                                              std::string_view path);

// One warning line on standard error from program_name for every trait that
// got no variance components (summaries in trait order), naming the trait and
// why; the run goes on and the scans see the trait as missing in every record.
// Likewise one line for every trait that the fixed effects explain exactly
// (its residuals are rounding noise), which the scans see as 0 in every record
// with a value.
void warn_unestimated_traits(std::string_view program_name, std::span<const TraitSummary> summaries,
                             std::span<const std::string> traitname, std::span<const int> traitcol);

}  // namespace zandik3

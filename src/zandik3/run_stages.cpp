/*
 * Refuses bad family settings, turns the phenotype table into family-adjusted traits in file
 * order, and warns about traits the fit could not use normally. refuse_family_settings comes
 * first, since adjust_for_families treats a key column outside the table as a programming error.
 * The adjustment sorts the records once and derives families, traits and design from that one
 * sorted table, then undoes the sort with the same permutation. Bad keys end the run, while a
 * trait without components costs only a warning.
 */
#include "zandik3/run_stages.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "io/files.hpp"
#include "io/run_error.hpp"
#include "scan/design.hpp"
#include "scan/phenotype_file.hpp"
#include "zandik3/families.hpp"

namespace zandik3 {

namespace io = zandik::io;
namespace scan = zandik::scan;

namespace {

std::size_t to_size(int n) { return static_cast<std::size_t>(n); }

// The first or second family key column (key 1 or 2): pedcol(2) or pedcol(3).
int key_column(const scan::ScanSettings& s, int key) { return s.record4.pedcol[to_size(key)]; }

std::span<const double> column_of(const scan::PhenotypeTable& table, int col) {
  return {table.column(col), to_size(table.nind)};
}


// Entry k of the result is entry order[k] of keys: file order to family order.
std::vector<std::int32_t> in_family_order(std::span<const std::size_t> order, const std::vector<std::int32_t>& keys) {
  // order must be a permutation of all entries of keys; a shorter one would leave zeros at the
  // end. With order {2, 0, 1}, keys {7, 8, 9} become {9, 7, 8}.
  std::vector<std::int32_t> out(keys.size());
  for (std::size_t k = 0; k < order.size(); ++k) out[k] = keys[order[k]];
  return out;
}

// Meant for outcomes that are not estimated(): everything except kNoRecords falls into the second
// text.
const char* why_unestimated(TraitOutcome outcome) {
  return outcome == TraitOutcome::kNoRecords
             ? "no record has a value of it"
             : "it has no more records with a value than independent fixed-effect columns, or values that are not "
               "finite numbers";
}

}  // namespace

// The table must still be in file order, because the position in the error is reported as a place
// in the file. e.record() of 5 is named as individual 5, record 6.
std::vector<std::int32_t> checked_family_keys(const scan::PhenotypeTable& phenodata, int col, int key,
                                              std::string_view path) {
  try {
    return family_keys(column_of(phenodata, col), key);
  } catch (const FamilyKeyError& e) {
    char value_text[32];
    std::snprintf(value_text, sizeof value_text, "%.6g", e.value());
    const std::string what = std::isnan(e.value()) ? std::string(" is not a number")
                                                   : " " + std::string(value_text) +
                                                         " has an integer part outside the 32-bit integers";
    io::refuse(std::string(key == 1 ? "the first" : "the second") + " family key of individual " +
               std::to_string(e.record()) + " (record " + std::to_string(e.record() + 1) + " of " +
               std::string(path) + ", column " + std::to_string(col) + ")" + what);
  }
}

void refuse_family_settings(const scan::ScanSettings& s) {
  // The limit ignores the key columns themselves, so a key must lie among the columns read for
  // other settings or be the row-number column after them. With maxcol 8, columns 1 to 9 pass.
  const int maxcol = scan::phenotype_maxcol(s.traitcol, s.factorcol, s.covarcol, s.record4.sexcol);
  for (const int key : {1, 2}) {
    const int col = key_column(s, key);
    if (col < 1 || col > maxcol + 1) {
      scan::refuse_setting("pedcol(" + std::to_string(key + 1) + ")", col,
                           std::string("the ") + (key == 1 ? "first" : "second") +
                               " family key column must be 1 to " + std::to_string(maxcol + 1) +
                               " (the phenotype columns read, or " + std::to_string(maxcol + 1) +
                               " for the record numbers)");
    }
  }
  if (s.nind < 1) {
    scan::refuse_setting("nind", s.nind, "the family scan needs at least 1 individual");
  }
}

scan::GenotypeLayout allele_pair_row_layout(const scan::ScanSettings& settings) {
  // Any snpcol other than 1 takes kGroupsPerLine, even one that the caller's later
  // check_allele_pair_snpcol refuses.
  return scan::genotype_layout(settings, settings.snpcol == 1 ? kGroupsPerLineNoLeadingFields : kGroupsPerLine);
}

FamilyAdjustment adjust_for_families(const scan::PhenotypeTable& phenodata, const scan::ScanSettings& s,
                                     std::string_view phenotype_path) {
  const int nind = phenodata.nind;
  const int ncols = phenodata.maxcol;  // the columns read and the row-number column
  const int col1 = key_column(s, 1);
  const int col2 = key_column(s, 2);
  if (!phenodata.has_column(col1) || !phenodata.has_column(col2)) {
    throw std::logic_error("the family key columns lie outside the phenotype table");
  }

  // Family sort and grouping: keys checked in file order, then the stable sort
  // on the key values as read; the family rule on their integer parts.
  const std::vector<std::int32_t> key1 = checked_family_keys(phenodata, col1, 1, phenotype_path);
  const std::vector<std::int32_t> key2 = checked_family_keys(phenodata, col2, 2, phenotype_path);
  // Both columns have passed the key check by now, so no NaN, which has no place in an ordering,
  // reaches the sort. Keys 3.7 and 3.2 sort as different values although both have integer part 3.
  const std::vector<std::size_t> order = family_order(column_of(phenodata, col1), column_of(phenodata, col2));
  // Traits and design must both come from this sorted copy; mixing in phenodata would pair a
  // record's trait with another record's covariates.
  scan::PhenotypeTable family_table(nind, ncols);
  family_table.values = to_family_order(order, phenodata.values, ncols);
  const std::vector<double> ytrait = scan::trait_values(family_table, s.traitcol);
  const Families families =
      group_families(in_family_order(order, key1), in_family_order(order, key2), ytrait, s.ntrait, s.misscode);

  // The design with its intercept over the records in family order, then every
  // trait's iteration and adjusted values.
  const scan::FixedEffectDesign design =
      scan::build_design(family_table, s.factorcol, s.covarcol, s.misscode, scan::Intercept::kFirstColumn);
  // s.nfactor affects only nfixdf, not the fits: nx 8 with 2 factors gives 6.
  const GlsAdjustment gls = gls_adjust({design.xmat, design.nx}, ytrait, s.ntrait, families, s.misscode, s.nfactor);

  // The restore: record i of yadj is record i of the phenotype file again.
  FamilyAdjustment result;
  result.traits.nind = nind;
  result.traits.ntrait = s.ntrait;
  result.traits.nfixdf = gls.nfixdf;
  // With order {2, 0, 1}, sorted values {10, 20, 30} return as {20, 30, 10}. Only yadj is carried
  // on; the whitened residuals end with gls.
  result.traits.yadj = to_file_order(order, gls.yadj, s.ntrait);
  result.summaries = gls.traits;
  result.nblock = families.nblock;
  result.maxblock = families.maxblock;
  return result;
}

// The three spans run in parallel by trait, so traitname and traitcol need an entry for every
// summary.
void warn_unestimated_traits(std::string_view program_name, std::span<const TraitSummary> summaries,
                             std::span<const std::string> traitname, std::span<const int> traitcol) {
  for (std::size_t t = 0; t < summaries.size(); ++t) {
    const TraitSummary& summary = summaries[t];
    const bool explained = summary.outcome == TraitOutcome::kExplained;
    // An explained trait counts as estimated(), so it is tested separately to get its warning too.
    if (summary.estimated() && !explained) continue;
    std::string line = "trait " + std::to_string(t + 1) + " (" + std::string(io::trim_blanks(traitname[t])) +
                       ", phenotype column " + std::to_string(traitcol[t]) + ")";
    if (explained) {
      line.append(" is explained exactly by the fixed effects: its residuals are rounding noise; the scans take it "
                  "as 0 in every record with a value");
    } else {
      line.append(" gets no variance components: ");
      line.append(why_unestimated(summary.outcome));
      line.append("; the scans take it as missing in every record");
    }
    io::write_warning(program_name, line);
  }
}

}  // namespace zandik3

/*
 * Turns phenotype records into the whitened traits that the scans test. The family keys are taken
 * from the table in file order and sorted; the phenotype, trait and sex values must then be moved
 * by that order before the whitening, since families are grouped from neighbouring records. The
 * whitened residuals are finally divided into one block per family for each trait. FamilyOrder
 * links the steps: its keys stay in file order and are reached through order.source, while
 * record_rows gives the mapping from file record to family row.
 */
#include "zandik2/run_stages.hpp"

#include <cstdint>
#include <stdexcept>

#include "io/files.hpp"
#include "io/run_error.hpp"
#include "scan/design.hpp"
#include "zandik3/families.hpp"
#include "zandik3/run_stages.hpp"

namespace zandik2 {

namespace io = zandik::io;
namespace scan = zandik::scan;

namespace {

std::size_t to_size(int n) { return static_cast<std::size_t>(n); }

// The first or second family key column (key 1 or 2): pedcol(2) or pedcol(3).
int key_column(const scan::ScanSettings& s, int key) { return s.record4.pedcol[to_size(key)]; }

}  // namespace

void refuse_family_settings(const scan::ScanSettings& s) {
  // The key columns are not passed here, so they do not widen the range they are checked against.
  const int maxcol = scan::phenotype_maxcol(s.traitcol, s.factorcol, s.covarcol, s.record4.sexcol);
  for (const int key : {1, 2}) {
    const int col = key_column(s, key);
    if (col < 1 || col > maxcol) {
      // pedcol is indexed from 0 in the code and named from 1 in the message: key 1 is pedcol[1],
      // reported as pedcol(2).
      scan::refuse_setting("pedcol(" + std::to_string(key + 1) + ")", col,
                           std::string("the ") + (key == 1 ? "first" : "second") +
                               " family key column must be one of the phenotype columns read, 1 to " +
                               std::to_string(maxcol));
    }
  }
  if (s.nind < 1) scan::refuse_setting("nind", s.nind, "the family scan needs at least 1 individual");
  scan::refuse_leading_fields(scan::genotype_layout(s), scan::LeadingFieldRule::kEveryFormat);
}

scan::GenotypeLayout allele_pair_row_layout(const scan::ScanSettings& settings) {
  return scan::genotype_layout(settings, kGroupsPerLine);
}

std::vector<int> FamilyOrder::record_rows() const {
  std::vector<int> rows(order.destination.size());
  // Shifts from 0-based to 1-based rows: a record with destination 4 gets row 5.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = order.destination[i] + 1;
  return rows;
}

FamilyOrder family_order(const scan::PhenotypeTable& phenodata, const scan::ScanSettings& s,
                         std::string_view phenotype_path) {
  const int col1 = key_column(s, 1);
  const int col2 = key_column(s, 2);
  // The settings were already checked against the columns read, so a failure here is an internal
  // error and not a refusal of the user's input.
  if (!phenodata.has_column(col1) || !phenodata.has_column(col2)) {
    throw std::logic_error("the family key columns lie outside the phenotype table");
  }
  FamilyOrder family;
  const std::vector<std::int32_t> key1 = zandik3::checked_family_keys(phenodata, col1, 1, phenotype_path);
  const std::vector<std::int32_t> key2 = zandik3::checked_family_keys(phenodata, col2, 2, phenotype_path);
  // The first key's column goes in front, which makes it the more significant one in the sort; the
  // second key of record i is then at i + nind.
  family.keys.reserve(key1.size() + key2.size());
  family.keys.insert(family.keys.end(), key1.begin(), key1.end());
  family.keys.insert(family.keys.end(), key2.begin(), key2.end());
  family.order = key_row_order(phenodata.nind, 2, family.keys.data());
  return family;
}

// The order maps file positions to family positions, so this must run once only: a second call
// would permute the rows again. family.keys is not moved along.
void put_in_family_order(const FamilyOrder& family, scan::PhenotypeInput& pheno) {
  apply_row_order(family.order, pheno.phenodata.maxcol, pheno.phenodata.values.data());
  apply_row_order(family.order, static_cast<int>(pheno.traitname.size()), pheno.ytrait.data());
  apply_row_order(family.order, 1, pheno.sex.data());
}

TraitWhitening whiten_traits(const scan::PhenotypeTable& phenodata, std::span<const double> ytrait,
                             const FamilyOrder& family, const scan::ScanSettings& s) {
  const int nind = phenodata.nind;
  // The keys of every record in family order: the family rule compares
  // neighbouring records on them.
  std::vector<std::int32_t> famkey1(to_size(nind));
  std::vector<std::int32_t> famkey2(to_size(nind));
  for (std::size_t k = 0; k < famkey1.size(); ++k) {
    // Family position k holds file record source[k], and the keys are still in file order, so they
    // are looked up through it to line up with the rows of phenodata and ytrait.
    const std::size_t i = to_size(family.order.source[k]);
    famkey1[k] = family.keys[i];
    famkey2[k] = family.keys[i + to_size(nind)];
  }
  const zandik3::Families families = zandik3::group_families(famkey1, famkey2, ytrait, s.ntrait, s.misscode);
  const scan::FixedEffectDesign design =
      scan::build_design(phenodata, s.factorcol, s.covarcol, s.misscode, scan::Intercept::kFirstColumn);
  zandik3::GlsAdjustment gls =
      zandik3::gls_adjust({design.xmat, design.nx}, ytrait, s.ntrait, families, s.misscode, s.nfactor);

  TraitWhitening w;
  w.nind = nind;
  w.ntrait = s.ntrait;
  w.nfixdf = gls.nfixdf;
  w.nblock = families.nblock;
  w.maxblock = families.maxblock;
  w.famsize = families.famsize;
  // The residuals and summaries are moved out of gls, so gls must not be read for them afterwards.
  w.ywres = std::move(gls.ywres);
  w.summaries = std::move(gls.traits);
  return w;
}

std::vector<WhitenedTrait> whitened_traits(const TraitWhitening& w, std::span<const int> sex, int misscode,
                                           int sexcode) {
  std::vector<WhitenedTrait> traits;
  traits.reserve(to_size(w.ntrait));
  // One buffer serves all traits and is refilled for each, because missing values differ between
  // traits. The number of blocks stays nblock: a family without a present value gets size 0.
  std::vector<int> blocksize(to_size(w.nblock));
  const double missing = static_cast<double>(misscode);
  for (int t = 1; t <= w.ntrait; ++t) {
    const double* pheno = w.ywres_column(t);
    // i runs on across the families and is not reset, as their records are contiguous: famsize {3,
    // 2} reads records 0 to 2, then 3 and 4.
    std::size_t i = 0;
    for (std::size_t b = 0; b < blocksize.size(); ++b) {
      int used = 0;
      for (int m = 0; m < w.famsize[b]; ++m, ++i) used += zandik3::is_present(pheno[i], missing) ? 1 : 0;
      blocksize[b] = used;
    }
    const zandik3::TraitSummary& c = w.summaries[to_size(t - 1)];
    try {
      // The size given to MYL is that of the largest family with missing records included, so no
      // block of present values can exceed it.
      traits.emplace_back(w.nind, pheno, misscode, sex.data(), sexcode, w.nblock, blocksize.data(),
                          MYL(w.maxblock, c.varfam, c.varres));
    } catch (const BlockSizeError& e) {
      // The sizes were counted from the same column that is passed in, so a mismatch is reported
      // as an internal error with the trait's number.
      throw std::logic_error("the family blocks of trait " + std::to_string(t) +
                             " do not match its whitened residuals: " + e.what());
    }
  }
  return traits;
}

}  // namespace zandik2

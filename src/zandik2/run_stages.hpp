#pragma once
// zandik2's own stages before the scans; every other stage is a stage of the
// scan library (zandik::scan).
//  - the refusals of its settings: the family key columns, nind, and the
//    leading fields of the genotype rows in either format;
//  - the allele-pair row layout: at most 200000 SNP groups on a line, a longer
//    row going on over the following lines;
//  - the family order: the integer family keys of every record in file order,
//    the stable order of the records on them, and the phenotype values, trait
//    values and sex codes put into it;
//  - the trait whitening: families, the design with its intercept, every
//    trait's variance components and whitened residuals in family order;
//  - the whitened traits that the tests share, one per trait.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scan/genotype_input.hpp"
#include "scan/phenotype_file.hpp"
#include "scan/settings.hpp"
#include "zandik2/row_sorts.hpp"
#include "zandik2/whitening.hpp"
#include "zandik3/gls_adjustment.hpp"

namespace zandik2 {

inline constexpr const char* kProgramName = "zandik2";

// SNP groups of an allele-pair row on one line.
inline constexpr int kGroupsPerLine = 200000;

// Right after the settings, before any other file is read: the family key
// columns pedcol(2) and pedcol(3) must lie within the phenotype columns read,
// 1 .. maxcol; nind must be at least 1; a genotype row in either format has
// at most 100 leading fields (snpcol at most 101). Otherwise the run ends with
// one line naming the setting (exit status 1).
void refuse_family_settings(const zandik::scan::ScanSettings& settings);

// The row layout of the genotype data files: the settings' genofmt and snpcol,
// and kGroupsPerLine SNP groups on a line of an allele-pair row.
zandik::scan::GenotypeLayout allele_pair_row_layout(const zandik::scan::ScanSettings& settings);

// The family order of the records.
struct FamilyOrder {
  // nind x 2, column by column: the first and second family key of every
  // record in file order, truncated toward zero; never reordered.
  std::vector<int> keys;
  // The stable order of the key rows: source[k] is the file record (0-based)
  // at family position k, destination[i] the family position of file record i.
  RowOrder order;

  // Per file record i (0-based), its family-order row, 1-based: the row order
  // of the genotype reader, which puts every row in place as it is read.
  std::vector<int> record_rows() const;
};

// The keys from columns pedcol(2) and pedcol(3) of the phenotype records in
// file order and their order, computed once in O(nind log nind). A key value
// that is not a number or whose integer part lies outside the 32-bit integers
// is refused (exit status 1) naming the record, the column and the file at
// phenotype_path.
FamilyOrder family_order(const zandik::scan::PhenotypeTable& phenodata, const zandik::scan::ScanSettings& settings,
                         std::string_view phenotype_path);

// The phenotype values, trait values and sex codes of pheno, all in file
// order, put into the family order.
void put_in_family_order(const FamilyOrder& family, zandik::scan::PhenotypeInput& pheno);

// What the whitening hands on to the tests, records in family order.
struct TraitWhitening {
  int nind = 0;
  int ntrait = 0;
  int nfixdf = 0;    // nx - nfactor, the intercept counted
  int nblock = 0;    // families
  int maxblock = 0;  // records of the largest family
  std::vector<int> famsize;                         // nblock: records of each family
  std::vector<double> ywres;                        // nind x ntrait: whitened residuals, misscode where missing
  std::vector<zandik3::TraitSummary> summaries;     // ntrait: vcomp (varfam, varres), outcome

  const double* ywres_column(int t) const {
    return ywres.data() + static_cast<std::size_t>(t - 1) * static_cast<std::size_t>(nind);
  }
};

// The whitening stage: the families of the records in family order (the
// family rule on the keys), the design with its intercept over the records in
// family order, every trait's variance-component iteration and its whitened
// residuals. phenodata and ytrait are in family order. No back-transformation
// and no return to file order. A trait without components is misscode in every
// record. A design beyond its limits is refused (build_design).
TraitWhitening whiten_traits(const zandik::scan::PhenotypeTable& phenodata, std::span<const double> ytrait,
                             const FamilyOrder& family, const zandik::scan::ScanSettings& settings);

// One whitened trait per trait, for every test and effect of that trait: the
// present values of its ywres column in their families, whitened with MYL of
// its components (vcomp), and both sex settings. The block sizes are counted
// from ywres itself family by family, so a whitened residual that equals
// misscode exactly counts as missing everywhere alike.
std::vector<WhitenedTrait> whitened_traits(const TraitWhitening& whitening, std::span<const int> sex, int misscode,
                                           int sexcode);

}  // namespace zandik2

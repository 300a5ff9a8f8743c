#pragma once
// Family keys and family effects of a simulated data set.
//
// The records of known sire form families of family_min .. family_max records.
// A family is one sire group, or, with chance merged_families, two sire groups
// with adjacent sire numbers whose shared dam joins them under the family rule:
// sorted by sire, then dam, the last record of the first group and the first
// record of the second carry that dam. Records of unknown sire (sire 0) carry a
// dam of their own and so are each a family of their own. No other dam is
// shared between sire groups, so the families that the rule forms from the keys
// are exactly the families drawn. Sires are numbered from nind + 1, dams from
// 2 nind + 1, so no parent number is also a record number.
//
// The records are laid out in key order and then shuffled into the file order,
// so a program that sorts the file by its keys has real work to do.
#include "simulate/simdata.hpp"

namespace zandik::sim {

// Fills the family tables of d (sire, dam, family, family_effect and the
// counts); leaves them empty when the options have no families.
void draw_families(const SimOptions& opt, SimData& d);

}  // namespace zandik::sim

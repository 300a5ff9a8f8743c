#pragma once
// Family order of the phenotype records and their grouping into families: the
// first step of the family-structured adjustment shared by zandik3 and zandik2.
//
// Records are numbered 0 .. nind-1 here (file order for the keys as read,
// family order for everything derived after the sort); tables are column by
// column, as in the rest of the system.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace zandik3 {

// A family key value that cannot be used: not a number, or an integer part
// outside the 32-bit signed range. The library prints nothing; the run turns
// this into its refusal line (it knows the phenotype column of the key).
class FamilyKeyError : public std::runtime_error {
 public:
  FamilyKeyError(int record, int key, double value);
  int record() const { return record_; }  // 1-based, in the order of the values given
  int key() const { return key_; }        // 1 = first family key, 2 = second
  double value() const { return value_; }

 private:
  int record_;
  int key_;
  double value_;
};

// The family key of every record: the integer part of each value, truncated
// toward zero (3.7 gives 3, -0.6 gives 0, -1.5 gives -1). key (1 or 2) only
// names the key in the error. Throws FamilyKeyError for the first value that is
// not a number or whose integer part lies outside -2147483648 .. 2147483647.
std::vector<std::int32_t> family_keys(std::span<const double> values, int key);

// The family order of the records: stable ascending on the first key values as
// read (doubles, not their integer parts), then on the second; a comparison
// with a value that is not a number counts as equal on that key; records equal
// on both keys keep their order. Entry k is the record that goes to position k
// (the order MYSORTD sorts rows into, computed once in O(nind log nind)).
// The run takes the keys with family_keys first, in file order, so that a key
// value that is not a number is refused naming its record before any sort.
// Throws std::invalid_argument when the two key columns differ in length.
std::vector<std::size_t> family_order(std::span<const double> key1, std::span<const double> key2);

// Rows of table (nind x ncol, column by column) taken in `order`: row k of the
// result is row order[k] of table. Turns file order into family order.
std::vector<double> to_family_order(std::span<const std::size_t> order, std::span<const double> table, int ncol);

// The inverse: row order[k] of the result is row k of table (family order back
// to file order). order must be a permutation of 0 .. nind-1.
std::vector<double> to_file_order(std::span<const std::size_t> order, std::span<const double> table, int ncol);

// The families of the records in family order and their sizes.
struct Families {
  int nind = 0;
  int ntrait = 0;
  int nblock = 0;                // number of families
  int maxblock = 0;              // the largest famsize
  std::vector<int> famsize;      // nblock: records of each family
  std::vector<int> famused;      // nblock x ntrait, trait by trait (see used)

  // Trait t (1-based): the number of records of each family b = 0 .. nblock-1
  // whose value of trait t is present, contiguous, as the block sizes of that
  // trait's whitening.
  std::span<const int> used(int t) const {
    return {famused.data() + static_cast<std::size_t>(t - 1) * static_cast<std::size_t>(nblock),
            static_cast<std::size_t>(nblock)};
  }
};

// Whether a trait value is present: different from misscode as a double and a
// number (the scans treat a not-a-number value as missing, so it is counted as
// missing here too).
inline bool is_present(double y, double missing) { return y != missing && !std::isnan(y); }

// The family rule over the records in family order: record 0 opens family 1;
// record i+1 opens a new family when its first key is 0, or when both its keys
// differ from those of record i; otherwise it joins the family of record i.
// famkey1, famkey2: nind keys each (family order); ytrait: nind x ntrait trait
// values in family order. Throws std::invalid_argument when the sizes disagree.
Families group_families(std::span<const std::int32_t> famkey1, std::span<const std::int32_t> famkey2,
                        std::span<const double> ytrait, int ntrait, int misscode);

}  // namespace zandik3

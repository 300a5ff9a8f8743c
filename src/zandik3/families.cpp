/*
 * Turns raw family keys into a row order and a grouping of the records. Keys are truncated to
 * integers for grouping, while the sort works on the untruncated doubles. One permutation serves
 * both directions of table copying. Grouping compares each record only with the one before it, so
 * its keys and traits must already be in family order.
 */
#include "zandik3/families.hpp"

#include <array>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>

#include "common/family.hpp"

namespace zandik3 {
namespace {

std::size_t to_size(int n) { return static_cast<std::size_t>(n); }

std::string key_error_text(int record, int key, double value) {
  std::ostringstream text;
  text << "the " << (key == 1 ? "first" : "second") << " family key of record " << record;
  if (std::isnan(value)) {
    text << " is not a number";
  } else {
    text << " is " << std::setprecision(15) << value << ", whose integer part lies outside the 32-bit integer range";
  }
  return text.str();
}

// Rows of table in one of the two directions; rows and ncol must match table.
std::vector<double> permute_rows(std::span<const std::size_t> order, std::span<const double> table, int ncol,
                                 bool gather) {
  const std::size_t n = order.size();
  // The sign of ncol is tested first, since to_size would turn a negative count into a huge one.
  if (ncol < 0 || table.size() != n * to_size(ncol)) {
    throw std::invalid_argument("permute_rows: the table does not hold nind x ncol values");
  }
  // Only the range is checked. Scattering also relies on order having no repeats, since a row that
  // is never written would keep its initial 0.
  for (const std::size_t k : order) {
    if (k >= n) throw std::invalid_argument("permute_rows: a record number outside the table");
  }
  std::vector<double> out(table.size());
  for (std::size_t c = 0; c < to_size(ncol); ++c) {
    const double* from = table.data() + c * n;
    double* to = out.data() + c * n;
    // With order 2, 0, 1, gathering turns 10, 20, 30 into 30, 10, 20, and scattering that result
    // restores 10, 20, 30.
    if (gather) {
      for (std::size_t k = 0; k < n; ++k) to[k] = from[order[k]];
    } else {
      for (std::size_t k = 0; k < n; ++k) to[order[k]] = from[k];
    }
  }
  return out;
}

}  // namespace

FamilyKeyError::FamilyKeyError(int record, int key, double value)
    : std::runtime_error(key_error_text(record, key, value)), record_(record), key_(key), value_(value) {}

std::vector<std::int32_t> family_keys(std::span<const double> values, int key) {
  // The integer part fits in 32 bits exactly when -2^31 - 1 < value < 2^31;
  // both bounds are doubles without rounding.
  constexpr double kBelow = -2147483649.0;
  constexpr double kAbove = 2147483648.0;
  std::vector<std::int32_t> keys(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double v = values[i];
    // Written as a negated range test so that a value that is not a number fails it too.
    // 2147483647.9 passes and gives 2147483647, while 2147483648 is refused before the cast, which
    // would be undefined for it.
    if (!(v > kBelow && v < kAbove)) throw FamilyKeyError(static_cast<int>(i + 1), key, v);
    keys[i] = static_cast<std::int32_t>(v);  // truncates toward zero
  }
  return keys;
}

std::vector<std::size_t> family_order(std::span<const double> key1, std::span<const double> key2) {
  if (key1.size() != key2.size()) throw std::invalid_argument("family_order: key columns of different lengths");
  const std::array<const double*, 2> keys = {key1.data(), key2.data()};
  return zandik::MYSORTD_order(key1.size(), keys);
}

std::vector<double> to_family_order(std::span<const std::size_t> order, std::span<const double> table, int ncol) {
  return permute_rows(order, table, ncol, true);
}

std::vector<double> to_file_order(std::span<const std::size_t> order, std::span<const double> table, int ncol) {
  return permute_rows(order, table, ncol, false);
}

Families group_families(std::span<const std::int32_t> famkey1, std::span<const std::int32_t> famkey2,
                        std::span<const double> ytrait, int ntrait, int misscode) {
  const std::size_t n = famkey1.size();
  if (famkey2.size() != n || ntrait < 0 || ytrait.size() != n * to_size(ntrait)) {
    throw std::invalid_argument("group_families: keys and trait table of different sizes");
  }
  Families fam;
  fam.nind = static_cast<int>(n);
  fam.ntrait = ntrait;

  // Family of every record by the rule, then the counts in a second walk.
  std::vector<int> family(n);
  // Record 0 opens a family, so b is at least 0 before its first use as an index; with no records,
  // nblock becomes 0.
  int b = -1;
  for (std::size_t i = 0; i < n; ++i) {
    // Key pairs (1,1), (1,2), (2,2), (3,3), (0,3), (0,3) give families of 3, 1, 1 and 1 records.
    // The third joins through its second key although it shares no key with the first. Testing i
    // == 0 first keeps i - 1 in range.
    const bool opens = i == 0 || famkey1[i] == 0 ||
                       (famkey1[i] != famkey1[i - 1] && famkey2[i] != famkey2[i - 1]);
    if (opens) ++b;
    family[i] = b;
  }
  fam.nblock = b + 1;
  fam.famsize.assign(to_size(fam.nblock), 0);
  for (std::size_t i = 0; i < n; ++i) ++fam.famsize[to_size(family[i])];
  for (const int s : fam.famsize) {
    if (s > fam.maxblock) fam.maxblock = s;
  }

  const double missing = static_cast<double>(misscode);
  // A family without present values keeps its 0, so entry b means the same family in famsize and
  // for every trait.
  fam.famused.assign(to_size(fam.nblock) * to_size(ntrait), 0);
  for (int t = 0; t < ntrait; ++t) {
    const double* y = ytrait.data() + to_size(t) * n;
    int* used = fam.famused.data() + to_size(t) * to_size(fam.nblock);
    for (std::size_t i = 0; i < n; ++i) {
      // Each trait's counts add up to its present records, the total that the whitening of that
      // trait checks its block sizes against.
      if (is_present(y[i], missing)) ++used[family[i]];
    }
  }
  return fam;
}

}  // namespace zandik3

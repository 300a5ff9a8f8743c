/*
 * Checks how records are grouped into families by two keys and how rows are sorted into family
 * order and back. family_order sorts on the key values as read; family_keys then cuts them to
 * 32-bit integers for group_families, which needs the records in family order. A record joins the
 * family before it when its first key is not 0 and either key repeats that of the previous record;
 * otherwise it opens a new one.
 */
#include "zandik3/families.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using zandik3::Families;
using zandik3::FamilyKeyError;
using zandik3::family_keys;
using zandik3::family_order;
using zandik3::group_families;

using Column = std::vector<double>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kMiss = -9;

// The families of records given in family order by their key values, with one
// trait present everywhere.
Families families_of(const std::vector<double>& key1, const std::vector<double>& key2) {
  // 1.0 differs from misscode, so every record counts as used. The 1 and 2 passed to family_keys
  // tell which key an error names.
  const std::vector<double> y(key1.size(), 1.0);
  return group_families(family_keys(key1, 1), family_keys(key2, 2), y, 1, kMiss);
}

TEST(FamilyRuleTest, WorkedExample) {
  // Records 1 and 2 have first key 0 and stay alone. Record 4 repeats first key 1, record 5
  // repeats second key 6 of record 4, though the family began with 5, and record 7 repeats 8.
  const Families f = families_of({0, 0, 1, 1, 2, 3, 4}, {7, 7, 5, 6, 6, 8, 8});
  EXPECT_EQ(f.nblock, 4);
  EXPECT_EQ(f.famsize, (std::vector<int>{1, 1, 3, 2}));
  EXPECT_EQ(f.maxblock, 3);
  EXPECT_EQ(std::vector<int>(f.used(1).begin(), f.used(1).end()), f.famsize);
}

TEST(FamilyRuleTest, KeysAreTruncatedIntegerParts) {
  struct Case {
    const char* what;
    std::vector<double> key1, key2;
    std::vector<int> famsize;
  };
  // Truncation goes towards 0: -1.9 becomes -1, where rounding down would give -2, and -0.6
  // becomes 0, which joins nothing before it.
  const std::vector<Case> cases = {
      {"3.2 and 3.7 are the first key 3", {3.2, 3.7}, {1, 2}, {2}},
      {"0.4 and -0.6 are 0: each opens a family", {5, 0.4, -0.6}, {1, 1, 1}, {1, 1, 1}},
      {"-1.5 is -1, an ordinary key", {-1.5, -1.2, -1.9}, {1, 2, 3}, {3}},
      {"second keys truncate too", {1, 2}, {4.9, 4.1}, {2}},
      {"every first key 0", {0, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}},
      {"one first key for all", {7, 7, 7, 7, 7}, {1, 2, 3, 4, 5}, {5}},
      {"after a first key 0, the same second key joins", {0, 3, 4}, {5, 5, 6}, {2, 1}},
      {"both keys differ: a new family", {1, 2, 2, 3}, {1, 2, 3, 4}, {1, 2, 1}},
      {"one record", {0}, {0}, {1}},
  };
  for (const Case& c : cases) {
    const Families f = families_of(c.key1, c.key2);
    EXPECT_EQ(f.famsize, c.famsize) << c.what;
    EXPECT_EQ(f.nblock, static_cast<int>(c.famsize.size())) << c.what;
    EXPECT_EQ(f.maxblock, *std::max_element(c.famsize.begin(), c.famsize.end())) << c.what;
  }
}

TEST(FamilyRuleTest, UsedRecordsPerTrait) {
  // Trait 1 absent on record 1 (misscode) and on record 5 (not a number, which
  // counts as missing); trait 2 present everywhere but in family 3.
  const std::vector<double> y = {kMiss, 1.0, 2.0, 3.0, kNaN, 4.0,  //
                                 1.0,   1.0, 1.0, 1.0, kMiss, kMiss};
  const Families f = group_families(family_keys(Column{4, 4, 4, 0, 5, 5}, 1),
                                    family_keys(Column{1, 1, 1, 2, 3, 3}, 2), y, 2, kMiss);
  EXPECT_EQ(f.famsize, (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(std::vector<int>(f.used(1).begin(), f.used(1).end()), (std::vector<int>{2, 1, 1}));
  // A family without used records keeps its entry as 0, so positions still match famsize.
  EXPECT_EQ(std::vector<int>(f.used(2).begin(), f.used(2).end()), (std::vector<int>{3, 1, 0}));
  EXPECT_EQ(f.maxblock, 3);
}

TEST(FamilyKeysTest, RefusesValuesWithoutA32BitIntegerPart) {
  // -2147483648.9 is accepted because its integer part is the smallest 32-bit value, written as
  // -2147483647 - 1 since 2147483648 does not fit an int literal.
  EXPECT_EQ(family_keys(Column{2147483647.9, -2147483648.9, -0.9, 0.9, 12.0}, 1),
            (std::vector<std::int32_t>{2147483647, -2147483647 - 1, 0, 0, 12}));
  struct Case {
    double value;
    const char* text;
  };
  const std::vector<Case> bad = {
      {2147483648.0, "is 2147483648, whose integer part lies outside the 32-bit integer range"},
      {-2147483649.0, "is -2147483649, whose integer part lies outside the 32-bit integer range"},
      {std::numeric_limits<double>::infinity(), "is inf, whose integer part"},
      {kNaN, "is not a number"}};
  for (const Case& c : bad) {
    try {
      // Record 4 is bad as well, so expecting record 3 shows that the first bad value is reported,
      // counted from 1.
      family_keys(Column{1.0, 2.0, c.value, kNaN}, 2);
      ADD_FAILURE() << c.value << " accepted";
    } catch (const FamilyKeyError& e) {
      EXPECT_EQ(e.record(), 3);
      EXPECT_EQ(e.key(), 2);
      EXPECT_NE(std::string(e.what()).find(std::string("the second family key of record 3 ") + c.text),
                std::string::npos)
          << e.what();
    }
  }
}

TEST(FamilyOrderTest, StableOnTheKeyValuesAsRead) {
  // Identical keys keep file order; 3.2 sorts before 3.7 although both are key 3;
  // the second key decides between equal first keys.
  const std::vector<std::size_t> order =
      family_order(std::vector<double>{3.7, 1.0, 3.2, 1.0, 1.0, -2.0}, std::vector<double>{1, 5, 1, 2, 5, 9});
  // Each entry is a 0-based input row. Rows 1, 3 and 4 share first key 1: row 3 leads with second
  // key 2, then 1 before 4, tied at 5.
  EXPECT_EQ(order, (std::vector<std::size_t>{5, 3, 1, 4, 2, 0}));
  EXPECT_TRUE(family_order(std::vector<double>{}, std::vector<double>{}).empty());
}

TEST(FamilyOrderTest, RowsGoToFamilyOrderAndBack) {
  std::mt19937 rng(2024u);
  std::uniform_int_distribution<int> key(0, 30);  // many ties
  const int nind = 500;
  std::vector<double> k1(nind), k2(nind), table(static_cast<std::size_t>(nind) * 3);
  for (int i = 0; i < nind; ++i) {
    k1[static_cast<std::size_t>(i)] = key(rng) / 4.0;
    k2[static_cast<std::size_t>(i)] = key(rng);
  }
  // Every cell holds its own index, so a misplaced row or column shows.
  std::iota(table.begin(), table.end(), 0.0);
  const std::vector<std::size_t> order = family_order(k1, k2);
  const std::vector<double> sorted = zandik3::to_family_order(order, table, 3);
  for (int k = 1; k < nind; ++k) {
    const std::size_t a = order[static_cast<std::size_t>(k - 1)];
    const std::size_t b = order[static_cast<std::size_t>(k)];
    // The last term, a < b, demands that full ties keep their input order.
    const bool in_order = k1[a] < k1[b] || (k1[a] == k1[b] && (k2[a] < k2[b] || (k2[a] == k2[b] && a < b)));
    ASSERT_TRUE(in_order) << "positions " << k - 1 << ", " << k;
    EXPECT_EQ(sorted[static_cast<std::size_t>(k + 2 * nind)], table[b + 2 * static_cast<std::size_t>(nind)]);
  }
  EXPECT_EQ(zandik3::to_file_order(order, sorted, 3), table);
  // The table has 1500 values, which do not fit 500 records in 2 columns.
  EXPECT_THROW(zandik3::to_file_order(order, sorted, 2), std::invalid_argument);
}

}  // namespace

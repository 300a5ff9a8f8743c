#include "zandik2/row_sorts.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using zandik2::MYSORTD;
using zandik2::MYSORTSNP;

// The sort as its description states it: nrow - 1 full bubble passes over a
// private copy of the keys, swapping neighbours whose first differing key is
// greater in the upper row.
template <class T>
void bubble_sort(int nrow, int ncol, std::vector<T>& mat, int nkey, const std::vector<int>& keys) {
  std::vector<int> k = keys;
  auto at = [nrow](std::vector<int>& m, int r, int c) -> int& {
    return m[static_cast<std::size_t>(r + c * nrow)];
  };
  for (int pass = 1; pass <= nrow - 1; ++pass) {
    for (int j = 1; j <= nrow - pass; ++j) {
      int c = 0;
      while (c < nkey && at(k, j - 1, c) == at(k, j, c)) ++c;
      if (c == nkey || at(k, j - 1, c) < at(k, j, c)) continue;
      for (int col = 0; col < ncol; ++col)
        std::swap(mat[static_cast<std::size_t>(j - 1 + col * nrow)], mat[static_cast<std::size_t>(j + col * nrow)]);
      for (int col = 0; col < nkey; ++col) std::swap(at(k, j - 1, col), at(k, j, col));
    }
  }
}

// A data matrix whose entry (r, c) names its row: 100 r + c.
template <class T>
std::vector<T> labelled(int nrow, int ncol) {
  std::vector<T> m;
  for (int c = 0; c < ncol; ++c)
    for (int r = 0; r < nrow; ++r) m.push_back(static_cast<T>(100 * r + c));
  return m;
}

TEST(RowSortsTest, FamilyKeysFromTheFile) {
  // First keys 3.2 and 3.7 and -3.5 arrive truncated toward zero: 3, 3, -3.
  // Rows 1 and 3 (keys 3, 5 and 3, 5) keep file order; -3 goes between -4
  // and -2; a first key that differs decides before the second (row 6 with
  // second key -7 after row 7 with -9, both after -2 whatever their second key).
  const std::vector<int> keys = {3, -2, 3, -4, -3, 0, 0,    // first key
                                 5, 1, 5, 9, 2, -7, -9};   // second key
  std::vector<double> d = labelled<double>(7, 3);
  std::vector<int> g = labelled<int>(7, 4);
  const std::vector<int> before = keys;
  MYSORTD(7, 3, d.data(), 2, keys.data());
  MYSORTSNP(7, 4, g.data(), 2, keys.data());
  const std::vector<int> order = {3, 4, 1, 6, 5, 0, 2};
  for (std::size_t i = 0; i < 7; ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(d[i + 7 * static_cast<std::size_t>(c)], 100 * order[i] + c);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(g[i + 7 * static_cast<std::size_t>(c)], 100 * order[i] + c);
  }
  EXPECT_EQ(keys, before);
  const zandik2::RowOrder ro = zandik2::key_row_order(7, 2, keys.data());
  EXPECT_EQ(ro.source, order);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(ro.destination[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])], i);
}

TEST(RowSortsTest, NothingMoves) {
  struct Case {
    std::string name;
    int nrow, ncol, nkey;
    std::vector<int> keys;
  };
  const std::vector<Case> cases = {
      {"nrow 0", 0, 3, 1, {}},
      {"nrow 1", 1, 3, 2, {5, -5}},
      {"nkey 0", 4, 2, 0, {}},
      {"equal keys", 4, 2, 2, {1, 1, 1, 1, 0, 0, 0, 0}},
      {"ncol 0", 3, 0, 1, {3, 2, 1}},
  };
  for (const Case& c : cases) {
    std::vector<double> d = labelled<double>(c.nrow, c.ncol);
    const std::vector<double> before = d;
    MYSORTD(c.nrow, c.ncol, d.data(), c.nkey, c.keys.data());
    EXPECT_EQ(d, before) << c.name;
  }
  EXPECT_TRUE(zandik2::key_row_order(0, 1, nullptr).source.empty());
}

TEST(RowSortsTest, EqualsTheBubbleSortOnRandomKeys) {
  std::mt19937 rng(20240611);
  for (int trial = 0; trial < 60; ++trial) {
    const int nrow = 1 + static_cast<int>(rng() % 40);
    const int nkey = 1 + static_cast<int>(rng() % 3);
    const int range = 1 + static_cast<int>(rng() % 6);  // small ranges: many ties
    std::vector<int> keys;
    for (int k = 0; k < nrow * nkey; ++k) {
      const int v = static_cast<int>(rng() % static_cast<unsigned>(2 * range + 1)) - range;
      // Every seventh trial spreads the keys out to the ends of the int range.
      const int wide = v == range ? INT_MAX : v == -range ? INT_MIN : v * 100000;
      keys.push_back(trial % 7 == 0 ? wide : v);
    }
    std::vector<double> d = labelled<double>(nrow, 2), want_d = d;
    std::vector<int> g = labelled<int>(nrow, 3), want_g = g;
    bubble_sort(nrow, 2, want_d, nkey, keys);
    bubble_sort(nrow, 3, want_g, nkey, keys);
    MYSORTD(nrow, 2, d.data(), nkey, keys.data());
    MYSORTSNP(nrow, 3, g.data(), nkey, keys.data());
    EXPECT_EQ(d, want_d) << "trial " << trial;
    EXPECT_EQ(g, want_g) << "trial " << trial;
    // One permutation applied to both tables.
    for (int r = 0; r < nrow; ++r) EXPECT_EQ(static_cast<int>(d[static_cast<std::size_t>(r)]), g[static_cast<std::size_t>(r)]);
  }
}

}  // namespace

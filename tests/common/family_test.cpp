#include "common/family.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using zandik::MYL;
using zandik::MYSORTD;

using Matrix = std::vector<double>;  // column by column

Matrix myl(int n, double varfam, double varres) {
  Matrix l(static_cast<std::size_t>(n * n), -99.0);  // every entry must be written
  MYL(n, varfam, varres, l.data());
  return l;
}

double at(const Matrix& a, int ld, int r, int c) { return a[static_cast<std::size_t>(r + c * ld)]; }

TEST(MylTest, WhitensTheFamilyCovariance) {
  for (const int n : {1, 2, 3, 6}) {
    for (const double f : {0.0, 0.4, 2.5}) {
      for (const double r : {1.0, 0.3}) {
        const Matrix l = myl(n, f, r);
        const std::string at_case = "n " + std::to_string(n) + " f " + std::to_string(f) + " r " + std::to_string(r);
        // (L V L')(i, j) with V = f J + r I.
        for (int i = 0; i < n; ++i) {
          for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int a = 0; a < n; ++a)
              for (int b = 0; b < n; ++b) s += at(l, n, i, a) * (f + (a == b ? r : 0.0)) * at(l, n, j, b);
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-13) << at_case << " entry " << i << ", " << j;
          }
          for (int j = 0; j < i; ++j) EXPECT_EQ(at(l, n, i, j), 0.0) << at_case << " below the diagonal";
        }
      }
    }
  }
}

TEST(MylTest, SmallOrdersAndCorners) {
  EXPECT_NEAR(myl(1, 0.7, 1.3)[0], 1.0 / std::sqrt(2.0), 1e-15);
  // n = 2, varfam = varres = 1: rows (sqrt(2/3), -sqrt(1/6)) and (0, sqrt(1/2)).
  const Matrix two = myl(2, 1.0, 1.0);
  EXPECT_NEAR(at(two, 2, 0, 0), std::sqrt(2.0 / 3.0), 1e-15);
  EXPECT_NEAR(at(two, 2, 0, 1), -std::sqrt(1.0 / 6.0), 1e-15);
  EXPECT_EQ(at(two, 2, 1, 0), 0.0);
  EXPECT_NEAR(at(two, 2, 1, 1), std::sqrt(0.5), 1e-15);
  // varfam = 0: the identity over sqrt(varres).
  const Matrix diag = myl(4, 0.0, 2.0);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(at(diag, 4, i, j), i == j ? 1.0 / std::sqrt(2.0) : 0.0, 1e-15);
  // The trailing 3 x 3 corner of order 5 is exactly the matrix of order 3.
  const Matrix five = myl(5, 0.8, 1.7);
  const Matrix three = myl(3, 0.8, 1.7);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(at(five, 5, i + 2, j + 2), at(three, 3, i, j)) << i << ", " << j;
}

TEST(MylTest, RowValuesAreTheMatrixEntries) {
  // Each row of the matrix holds exactly MYL_row's two values for the rows after it.
  const int n = 7;
  const Matrix l = myl(n, 0.37, 1.9);
  for (int i = 0; i < n; ++i) {
    const zandik::MylRow row = zandik::MYL_row(n - 1 - i, 0.37, 1.9);
    EXPECT_EQ(at(l, n, i, i), row.diag) << i;
    for (int j = i + 1; j < n; ++j) EXPECT_EQ(at(l, n, i, j), row.off) << i << ", " << j;
  }
}

TEST(MylTest, OutsideTheDomainGivesTheComputedValues) {
  // varres 0, a negative varres, and n varfam + varres = 0: no check, no crash;
  // non-finite entries where a divisor is 0 or a radicand negative.
  const Matrix zero = myl(3, 0.0, 0.0);
  EXPECT_TRUE(std::isnan(at(zero, 3, 2, 2)));
  const Matrix negative = myl(2, 1.0, -0.5);
  EXPECT_TRUE(std::isnan(at(negative, 2, 0, 0)));
  const Matrix singular = myl(3, -1.0, 3.0);
  EXPECT_FALSE(std::isfinite(at(singular, 3, 0, 0)));
  for (const Matrix* m : {&zero, &singular})
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < i; ++j) EXPECT_EQ(at(*m, 3, i, j), 0.0);
}

// Rows of a small table, for building dmat column by column.
Matrix from_rows(const std::vector<std::vector<double>>& rows) {
  const std::size_t nrow = rows.size();
  const std::size_t ncol = rows.empty() ? 0 : rows[0].size();
  Matrix d(nrow * ncol);
  for (std::size_t r = 0; r < nrow; ++r)
    for (std::size_t c = 0; c < ncol; ++c) d[r + c * nrow] = rows[r][c];
  return d;
}

TEST(MysortdTest, SortsOnKeysAndRestoresByRowColumn) {
  Matrix d = from_rows({{2, 1, 10}, {1, 5, 20}, {2, 0, 30}, {1, 5, 40}});
  const int keys[] = {1, 2};
  MYSORTD(4, 3, d.data(), 2, keys);
  EXPECT_EQ(d, from_rows({{1, 5, 20}, {1, 5, 40}, {2, 0, 30}, {2, 1, 10}}));
  const int restore[] = {3};
  MYSORTD(4, 3, d.data(), 1, restore);
  EXPECT_EQ(d, from_rows({{2, 1, 10}, {1, 5, 20}, {2, 0, 30}, {1, 5, 40}}));
}

TEST(MysortdTest, StableAgainstAStableSortOfTheRows) {
  std::mt19937 rng(97u);
  std::uniform_int_distribution<int> key(0, 4);  // few values: many ties
  for (const int nrow : {2, 3, 7, 64, 301}) {
    std::vector<std::vector<double>> rows;
    for (int r = 0; r < nrow; ++r) rows.push_back({double(key(rng)), double(r + 1), double(key(rng)) - 0.5});
    Matrix d = from_rows(rows);
    const std::vector<const double*> key_columns = {d.data() + 2 * nrow, d.data()};
    const std::vector<std::size_t> order = zandik::MYSORTD_order(static_cast<std::size_t>(nrow), key_columns);
    const int keys[] = {3, 1};
    MYSORTD(nrow, 3, d.data(), 2, keys);
    // The order is the one MYSORTD applies: column 2 holds the row numbers.
    for (int r = 0; r < nrow; ++r) EXPECT_EQ(at(d, nrow, r, 1), double(order[static_cast<std::size_t>(r)] + 1));
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a[2] != b[2] ? a[2] < b[2] : a[0] < b[0]; });
    EXPECT_EQ(d, from_rows(rows)) << "nrow " << nrow;
  }
}

TEST(MysortdTest, DegenerateCalls) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int key1[] = {1};
  Matrix one = {3.0, 4.0};  // one row, two columns
  MYSORTD(1, 2, one.data(), 1, key1);
  EXPECT_EQ(one, (Matrix{3.0, 4.0}));
  MYSORTD(0, 2, nullptr, 1, key1);

  // A key column outside 1 .. ncol leaves the matrix as it is.
  const Matrix unsorted = from_rows({{2, 1}, {1, 2}});
  Matrix d = unsorted;
  const int bad[] = {1, 3};
  MYSORTD(2, 2, d.data(), 2, bad);
  EXPECT_EQ(d, unsorted);
  const int zero[] = {0};
  MYSORTD(2, 2, d.data(), 1, zero);
  EXPECT_EQ(d, unsorted);

  // A not-a-number key counts as equal on that key; the next key decides.
  Matrix withnan = from_rows({{nan, 2}, {1, 1}, {nan, 0}});
  const int keys[] = {1, 2};
  MYSORTD(3, 2, withnan.data(), 2, keys);
  EXPECT_EQ(at(withnan, 3, 0, 1), 0.0);
  EXPECT_EQ(at(withnan, 3, 1, 1), 1.0);
  EXPECT_EQ(at(withnan, 3, 2, 1), 2.0);
}

}  // namespace

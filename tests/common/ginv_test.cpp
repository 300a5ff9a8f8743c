#include "common/ginv.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

namespace {

using zandik::GINV;

using Matrix = std::vector<double>;  // n x n, column by column

double at(const Matrix& a, int n, int r, int c) { return a[static_cast<std::size_t>(r + c * n)]; }

Matrix multiply(const Matrix& a, const Matrix& b, int n) {
  Matrix c(static_cast<std::size_t>(n * n), 0.0);
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < n; ++k)
      for (int i = 0; i < n; ++i) c[static_cast<std::size_t>(i + j * n)] += at(a, n, i, k) * at(b, n, k, j);
  return c;
}

void expect_exactly_symmetric(const Matrix& g, int n) {
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < r; ++c) EXPECT_EQ(at(g, n, r, c), at(g, n, c, r)) << r << ", " << c;
}

void expect_near_matrix(const Matrix& a, const Matrix& b, double tol) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], tol) << "entry " << k;
}

// Seeded symmetric positive definite matrix B'B + n I.
Matrix random_positive_definite(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Matrix b(static_cast<std::size_t>(n * n));
  for (double& x : b) x = u(rng);
  Matrix a(static_cast<std::size_t>(n * n), 0.0);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      double s = (r == c) ? n : 0.0;
      for (int k = 0; k < n; ++k) s += at(b, n, k, r) * at(b, n, k, c);
      a[static_cast<std::size_t>(r + c * n)] = s;
    }
  return a;
}

TEST(GinvTest, OneByOneAndTheTolerance) {
  EXPECT_EQ(zandik::kGinvTolerance, 1.0000000116860974E-7);
  struct Case {
    double entry;
    double inverse;
  };
  const Case cases[] = {
      {4.0, 0.25},
      {0.0, 0.0},
      {-2.0, 0.0},
      {5.0e-8, 0.0},
      {1.0e-7, 0.0},  // the double 1.0E-7 lies below the single-precision tolerance
      {1.0000000116860974E-7, 1.0 / 1.0000000116860974E-7},
  };
  for (const auto& c : cases) {
    double a = c.entry;
    GINV(1, &a);
    if (c.inverse == 0.0) {
      EXPECT_EQ(a, 0.0) << "entry " << c.entry;
    } else {
      EXPECT_NEAR(a, c.inverse, 1e-15 * c.inverse) << "entry " << c.entry;
    }
  }
  double untouched = 3.0;
  GINV(0, &untouched);
  GINV(-1, &untouched);
  EXPECT_EQ(untouched, 3.0);
}

TEST(GinvTest, NegativePivotIsDropped) {
  // Lower triangle 1, 2, 1: second pivot 1 - 4 = -3. The upper entry is not read.
  Matrix a = {1.0, 2.0, std::numeric_limits<double>::quiet_NaN(), 1.0};
  GINV(2, a.data());
  EXPECT_EQ(a, (Matrix{1.0, 0.0, 0.0, 0.0}));

  Matrix zero(9, 0.0);
  GINV(3, zero.data());
  EXPECT_EQ(zero, Matrix(9, 0.0));
}

TEST(GinvTest, TwoClassFactorsDropTheLastLevel) {
  // Indicator columns of factor A (levels 1..3) then factor B (levels 1..2),
  // every level present. The B columns add up to the A columns' sum, so the
  // only dependency is B's last level.
  const int levels[][2] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}, {1, 1}, {3, 1}};
  const int n = 5;
  Matrix a(n * n, 0.0);
  for (const auto& rec : levels) {
    const int cols[2] = {rec[0] - 1, 3 + rec[1] - 1};
    for (int r : cols)
      for (int c : cols) a[static_cast<std::size_t>(r + c * n)] += 1.0;
  }
  Matrix g = a;
  GINV(n, g.data());
  for (int k = 0; k < n; ++k) {
    EXPECT_EQ(at(g, n, 4, k), 0.0);
    EXPECT_EQ(at(g, n, k, 4), 0.0);
  }
  EXPECT_NE(at(g, n, 3, 3), 0.0);
  expect_exactly_symmetric(g, n);
  expect_near_matrix(multiply(multiply(a, g, n), a, n), a, 1e-12);
  expect_near_matrix(multiply(multiply(g, a, n), g, n), g, 1e-12);
}

TEST(GinvTest, PositiveDefiniteGivesTheInverse) {
  for (const int n : {3, 6, 40}) {  // 40 exceeds the work vector kept on the stack
    const Matrix a = random_positive_definite(n, 7u + static_cast<unsigned>(n));
    Matrix g = a;
    GINV(n, g.data());
    expect_exactly_symmetric(g, n);
    Matrix identity(static_cast<std::size_t>(n * n), 0.0);
    for (int k = 0; k < n; ++k) identity[static_cast<std::size_t>(k + k * n)] = 1.0;
    expect_near_matrix(multiply(a, g, n), identity, 1e-12);

    // Whatever lies above the diagonal on entry does not change the result.
    Matrix scribbled = a;
    for (int c = 1; c < n; ++c)
      for (int r = 0; r < c; ++r) scribbled[static_cast<std::size_t>(r + c * n)] = -1.0e6 * (r + 1);
    GINV(n, scribbled.data());
    EXPECT_EQ(scribbled, g) << "order " << n;
  }
}

}  // namespace

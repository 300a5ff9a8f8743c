#pragma once
// Small data sets and a dense oracle for the GLS adjustment tests: the family
// covariance V is formed and inverted as a plain matrix, independently of the
// closed forms the library uses.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "zandik3/families.hpp"
#include "zandik3/gls_adjustment.hpp"

namespace gls_test {

using Column = std::vector<double>;
using Matrix = std::vector<Column>;  // row by row, small

inline constexpr int kMiss = -9;

// Records in family order, families of the given sizes, and design columns
// (intercept first).
struct Data {
  std::vector<int> famsize;
  std::vector<Column> xcols;
  Column design() const {
    Column x;
    for (const Column& c : xcols) x.insert(x.end(), c.begin(), c.end());
    return x;
  }
  int nind() const {
    int n = 0;
    for (const int s : famsize) n += s;
    return n;
  }
  zandik3::DesignView view(const Column& flat) const { return {flat, static_cast<int>(xcols.size())}; }
};

// Families of the sizes given: family b has both keys b + 1, so every family
// boundary differs in both keys.
inline zandik3::Families families_of(const std::vector<int>& famsize, const Column& ytrait, int ntrait) {
  std::vector<std::int32_t> keys;
  for (std::size_t b = 0; b < famsize.size(); ++b)
    keys.insert(keys.end(), static_cast<std::size_t>(famsize[b]), static_cast<std::int32_t>(b + 1));
  return zandik3::group_families(keys, keys, ytrait, ntrait, kMiss);
}

// Solves A z = b by Gaussian elimination with partial pivoting (A full rank).
inline Column solve(Matrix a, Column b) {
  const std::size_t n = b.size();
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t p = k;
    for (std::size_t i = k + 1; i < n; ++i)
      if (std::fabs(a[i][k]) > std::fabs(a[p][k])) p = i;
    std::swap(a[k], a[p]);
    std::swap(b[k], b[p]);
    for (std::size_t i = k + 1; i < n; ++i) {
      const double m = a[i][k] / a[k][k];
      for (std::size_t j = k; j < n; ++j) a[i][j] -= m * a[k][j];
      b[i] -= m * b[k];
    }
  }
  Column z(n);
  for (std::size_t k = n; k-- > 0;) {
    double s = b[k];
    for (std::size_t j = k + 1; j < n; ++j) s -= a[k][j] * z[j];
    z[k] = s / a[k][k];
  }
  return z;
}

// The inverse of A, column by column through solve.
inline Matrix inverse(const Matrix& a) {
  const std::size_t n = a.size();
  Matrix inv(n, Column(n));
  for (std::size_t j = 0; j < n; ++j) {
    Column e(n, 0.0);
    e[j] = 1.0;
    const Column z = solve(a, e);
    for (std::size_t i = 0; i < n; ++i) inv[i][j] = z[i];
  }
  return inv;
}

// Dense GLS over the used records: blocks are the family stretch lengths,
// x the full-rank design rows (nobs x p), V = blockdiag(f J + r I).
struct DenseGls {
  Matrix vinv;   // nobs x nobs
  Column beta;   // p
  Column e;      // y - X beta
};

inline DenseGls dense_gls(const Matrix& x, const Column& y, const std::vector<int>& blocks, double f, double r) {
  const std::size_t n = y.size();
  Matrix v(n, Column(n, 0.0));
  std::size_t p0 = 0;
  for (const int s : blocks) {
    for (std::size_t i = p0; i < p0 + static_cast<std::size_t>(s); ++i)
      for (std::size_t j = p0; j < p0 + static_cast<std::size_t>(s); ++j) v[i][j] = f + (i == j ? r : 0.0);
    p0 += static_cast<std::size_t>(s);
  }
  DenseGls g;
  g.vinv = inverse(v);
  const std::size_t p = x.empty() ? 0 : x[0].size();
  Matrix xtvx(p, Column(p, 0.0));
  Column xtvy(p, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t a = 0; a < p; ++a) {
        xtvy[a] += x[i][a] * g.vinv[i][j] * y[j];
        for (std::size_t b = 0; b < p; ++b) xtvx[a][b] += x[i][a] * g.vinv[i][j] * x[j][b];
      }
  g.beta = solve(xtvx, xtvy);
  g.e = y;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t a = 0; a < p; ++a) g.e[i] -= x[i][a] * g.beta[a];
  return g;
}

}  // namespace gls_test

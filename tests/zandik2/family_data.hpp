#pragma once
// Seeded family data sets for zandik2's tests, and an independent dense
// generalized-least-squares oracle: each family's covariance V = varfam J +
// varres I is factored here as V = R R' with R upper triangular (a Cholesky
// factorization run from the last row up), every family is whitened by
// solving with R, the kept rows are selected and fitted by plain Gauss-Jordan
// normal equations. Nothing here uses the library's whitening, GINV or fits.
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/students_t.hpp>

#include "zandik2/whitening.hpp"

namespace z2test {

constexpr int kMiss = -9;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Matrix = std::vector<std::vector<double>>;  // rows

struct FamilyData {
  std::vector<int> famsize;  // records of each family, all of them
  std::vector<double> yraw;  // trait on its own scale; kMiss or NaN when missing
  std::vector<int> geno1, geno2, sex;
  double varfam = 0.6;
  double varres = 1.4;
  int nind() const { return static_cast<int>(yraw.size()); }
};

inline bool present(double y) { return !(y == static_cast<double>(kMiss)) && !std::isnan(y); }

struct FamilyOptions {
  std::vector<int> sizes = {3, 1, 6, 2, 5, 4};
  int repeats = 4;
  double varfam = 0.6;
  double varres = 1.4;
  double missing_trait = 0.08;
  double missing_geno = 0.05;
  double interaction = 0.5;
};

// Families of the given sizes, repeated; genotypes from allele frequencies 0.5
// and 0.45, a trait with additive effects, an interaction in cell 12_12, a
// family effect and noise; sex codes 1 and 2; missing trait values (one of
// them not a number) and missing codes 5, -1, 3 at one SNP.
inline FamilyData make_family_data(unsigned seed, const FamilyOptions& o = {}) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 1.0);
  const int missing_codes[] = {5, -1, 3};
  FamilyData d;
  d.varfam = o.varfam;
  d.varres = o.varres;
  for (int rep = 0; rep < o.repeats; ++rep) {
    for (const int s : o.sizes) {
      d.famsize.push_back(s);
      const double fam = std::sqrt(o.varfam) * noise(rng);
      for (int m = 0; m < s; ++m) {
        const int g1 = (unif(rng) < 0.5) + (unif(rng) < 0.5);
        const int g2 = (unif(rng) < 0.45) + (unif(rng) < 0.45);
        double y = 0.4 * g1 - 0.3 * g2 + (g1 == 1 && g2 == 1 ? o.interaction : 0.0) + fam +
                   std::sqrt(o.varres) * noise(rng);
        int c1 = g1, c2 = g2;
        if (unif(rng) < o.missing_geno) (unif(rng) < 0.5 ? c1 : c2) = missing_codes[static_cast<int>(unif(rng) * 3) % 3];
        if (unif(rng) < o.missing_trait) y = (unif(rng) < 0.2) ? kNaN : kMiss;
        d.yraw.push_back(y);
        d.geno1.push_back(c1);
        d.geno2.push_back(c2);
        d.sex.push_back(1 + (unif(rng) < 0.5));
      }
    }
  }
  return d;
}

// Families of the given sizes over hand-made records, sex 1 for all.
inline FamilyData records(const std::vector<int>& famsize, const std::vector<int>& geno1,
                          const std::vector<int>& geno2, const std::vector<double>& y, double varfam,
                          double varres) {
  FamilyData d;
  d.famsize = famsize;
  d.geno1 = geno1;
  d.geno2 = geno2;
  d.yraw = y;
  d.sex.assign(y.size(), 1);
  d.varfam = varfam;
  d.varres = varres;
  return d;
}

inline std::vector<int> block_sizes(const FamilyData& d) {
  std::vector<int> bs;
  std::size_t i = 0;
  for (const int s : d.famsize) {
    int n = 0;
    for (int m = 0; m < s; ++m, ++i) n += present(d.yraw[i]);
    bs.push_back(n);
  }
  return bs;
}

inline int largest_family(const FamilyData& d) {
  int m = 0;
  for (const int s : d.famsize) m = s > m ? s : m;
  return m;
}

// R upper triangular with R R' = varfam J + varres I of order s.
inline Matrix upper_factor(int s, double varfam, double varres) {
  const auto n = static_cast<std::size_t>(s);
  Matrix r(n, std::vector<double>(n, 0.0));
  auto v = [&](std::size_t i, std::size_t j) { return varfam + (i == j ? varres : 0.0); };
  for (std::size_t j = n; j-- > 0;) {
    double diag = v(j, j);
    for (std::size_t k = j + 1; k < n; ++k) diag -= r[j][k] * r[j][k];
    r[j][j] = std::sqrt(diag);
    for (std::size_t i = 0; i < j; ++i) {
      double x = v(i, j);
      for (std::size_t k = j + 1; k < n; ++k) x -= r[i][k] * r[j][k];
      r[i][j] = x / r[j][j];
    }
  }
  return r;
}

// R^-1 x by back substitution.
inline std::vector<double> whiten(const Matrix& r, const std::vector<double>& x) {
  const std::size_t n = x.size();
  std::vector<double> w(n);
  for (std::size_t i = n; i-- > 0;) {
    double s = x[i];
    for (std::size_t k = i + 1; k < n; ++k) s -= r[i][k] * w[k];
    w[i] = s / r[i][i];
  }
  return w;
}

// The present records of each family as index lists.
inline std::vector<std::vector<std::size_t>> present_by_family(const FamilyData& d) {
  std::vector<std::vector<std::size_t>> fams;
  std::size_t i = 0;
  for (const int s : d.famsize) {
    fams.emplace_back();
    for (int m = 0; m < s; ++m, ++i)
      if (present(d.yraw[i])) fams.back().push_back(i);
  }
  return fams;
}

// The trait the tests receive: present values whitened family by family with
// this oracle's factor, missing values as kMiss.
inline std::vector<double> whitened_pheno(const FamilyData& d) {
  std::vector<double> out(d.yraw.size(), static_cast<double>(kMiss));
  for (const auto& fam : present_by_family(d)) {
    const Matrix r = upper_factor(static_cast<int>(fam.size()), d.varfam, d.varres);
    std::vector<double> y;
    for (const std::size_t i : fam) y.push_back(d.yraw[i]);
    const std::vector<double> w = whiten(r, y);
    for (std::size_t m = 0; m < fam.size(); ++m) out[fam[m]] = w[m];
  }
  return out;
}

inline zandik2::WhitenedTrait make_trait(const FamilyData& d, const std::vector<double>& pheno, int sexcode = 1) {
  const std::vector<int> bs = block_sizes(d);
  return zandik2::WhitenedTrait(d.nind(), pheno.data(), kMiss, d.sex.data(), sexcode, static_cast<int>(bs.size()),
                                bs.data(), zandik2::MYL(largest_family(d), d.varfam, d.varres));
}

inline bool valid(int g) { return g >= 0 && g <= 2; }

// Unwhitened design rows of record i. One SNP: three class indicators, and
// the intercept. Pair: nine cell indicators, and the additive rows (intercept,
// g1 = 1, g1 = 2, g2 = 1, g2 = 2, the four set only when both codes are at
// most 2).
inline std::vector<double> full_row(const FamilyData& d, std::size_t i, bool pair) {
  std::vector<double> x(pair ? 9 : 3, 0.0);
  const int g1 = d.geno1[i], g2 = d.geno2[i];
  if (!pair && valid(g1)) x[static_cast<std::size_t>(g1)] = 1.0;
  if (pair && valid(g1) && valid(g2)) x[static_cast<std::size_t>(3 * g1 + g2)] = 1.0;
  return x;
}

inline std::vector<double> reduced_row(const FamilyData& d, std::size_t i, bool pair) {
  if (!pair) return {1.0};
  const int g1 = d.geno1[i], g2 = d.geno2[i];
  std::vector<double> z = {1.0, 0.0, 0.0, 0.0, 0.0};
  if (g1 <= 2 && g2 <= 2) {
    z[1] = g1 == 1;
    z[2] = g1 == 2;
    z[3] = g2 == 1;
    z[4] = g2 == 2;
  }
  return z;
}

// Whitened kept rows of both designs and the counts of the classes (cells).
struct DenseDesign {
  Matrix xs, zs;
  std::vector<double> ys;
  std::vector<int> count;
  int nused = 0;
};

inline DenseDesign dense_design(const FamilyData& d, bool pair, bool one_sex, int sexcode = 1) {
  DenseDesign out;
  out.count.assign(pair ? 9 : 3, 0);
  for (const auto& fam : present_by_family(d)) {
    const Matrix r = upper_factor(static_cast<int>(fam.size()), d.varfam, d.varres);
    std::vector<double> y;
    Matrix x, z;
    for (const std::size_t i : fam) {
      y.push_back(d.yraw[i]);
      x.push_back(full_row(d, i, pair));
      z.push_back(reduced_row(d, i, pair));
    }
    // Whiten column by column.
    auto whiten_columns = [&](const Matrix& m) {
      Matrix w(m.size(), std::vector<double>(m.empty() ? 0 : m[0].size()));
      for (std::size_t c = 0; c < (m.empty() ? 0 : m[0].size()); ++c) {
        std::vector<double> col;
        for (const auto& row : m) col.push_back(row[c]);
        const std::vector<double> wc = whiten(r, col);
        for (std::size_t k = 0; k < m.size(); ++k) w[k][c] = wc[k];
      }
      return w;
    };
    const Matrix xw = whiten_columns(x), zw = whiten_columns(z);
    const std::vector<double> yw = whiten(r, y);
    for (std::size_t m = 0; m < fam.size(); ++m) {
      const std::size_t i = fam[m];
      if (one_sex && d.sex[i] != sexcode) continue;
      out.xs.push_back(xw[m]);
      out.zs.push_back(zw[m]);
      out.ys.push_back(yw[m]);
      for (std::size_t c = 0; c < x[m].size(); ++c)
        if (x[m][c] == 1.0) ++out.count[c], ++out.nused;
    }
  }
  return out;
}

// Ordinary least squares by Gauss-Jordan on the normal equations (full rank
// assumed): coefficients, the inverse of the normal matrix, the residual sum of
// squares.
struct Ols {
  std::vector<double> b;
  Matrix inverse;
  double sse = 0.0;
};

inline Ols ols(const Matrix& rows, const std::vector<double>& y) {
  const std::size_t p = rows.empty() ? 0 : rows[0].size();
  Matrix a(p, std::vector<double>(2 * p, 0.0));
  std::vector<double> rhs(p, 0.0);
  for (std::size_t k = 0; k < rows.size(); ++k)
    for (std::size_t i = 0; i < p; ++i) {
      rhs[i] += rows[k][i] * y[k];
      for (std::size_t j = 0; j < p; ++j) a[i][j] += rows[k][i] * rows[k][j];
    }
  for (std::size_t i = 0; i < p; ++i) a[i][p + i] = 1.0;
  for (std::size_t c = 0; c < p; ++c) {
    std::size_t piv = c;
    for (std::size_t r = c + 1; r < p; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
    std::swap(a[c], a[piv]);
    const double s = a[c][c];
    for (double& v : a[c]) v /= s;
    for (std::size_t r = 0; r < p; ++r) {
      if (r == c) continue;
      const double f = a[r][c];
      for (std::size_t j = 0; j < 2 * p; ++j) a[r][j] -= f * a[c][j];
    }
  }
  Ols out;
  out.inverse.assign(p, std::vector<double>(p));
  out.b.assign(p, 0.0);
  for (std::size_t i = 0; i < p; ++i)
    for (std::size_t j = 0; j < p; ++j) {
      out.inverse[i][j] = a[i][p + j];
      out.b[i] += a[i][p + j] * rhs[j];
    }
  for (std::size_t k = 0; k < rows.size(); ++k) {
    double e = y[k];
    for (std::size_t i = 0; i < p; ++i) e -= rows[k][i] * out.b[i];
    out.sse += e * e;
  }
  return out;
}

inline double quadratic(const Matrix& a, const std::vector<double>& k) {
  double s = 0.0;
  for (std::size_t i = 0; i < k.size(); ++i)
    for (std::size_t j = 0; j < k.size(); ++j) s += k[i] * a[i][j] * k[j];
  return s;
}

inline double f_upper(double f, double dfn, double dfd) {
  return boost::math::cdf(boost::math::complement(boost::math::fisher_f_distribution<double>(dfn, dfd), f));
}

inline double t_two_sided(double t, double df) {
  return 2.0 * boost::math::cdf(boost::math::complement(boost::math::students_t_distribution<double>(df), t));
}

// The statistics of a test as the oracle computes them (testable data with
// df > 0 assumed).
struct OracleTest {
  int nused = 0;
  int df = 0;
  std::vector<double> mean;
  double f = 0.0, p_overall = 0.0;
  std::vector<double> estimate, tvalue, pvalue;
};

// Contrast rows: the single-locus a and d rows from the class frequencies, or
// the four rows that the caller passes for a pair.
inline OracleTest oracle_test(const FamilyData& d, bool pair, bool one_sex, int nfixdf, const Matrix& contrasts) {
  const DenseDesign dd = dense_design(d, pair, one_sex);
  const Ols full = ols(dd.xs, dd.ys);
  const Ols red = ols(dd.zs, dd.ys);
  OracleTest o;
  o.nused = dd.nused;
  o.df = dd.nused - nfixdf - (pair ? 9 : 2);
  o.mean = full.b;
  const double mse = full.sse / o.df;
  const double dfn = pair ? 4.0 : 2.0;
  o.f = (red.sse - full.sse) / (dfn * mse);
  o.p_overall = f_upper(o.f, dfn, o.df);
  for (const auto& k : contrasts) {
    double e = 0.0;
    for (std::size_t c = 0; c < k.size(); ++c) e += k[c] * full.b[c];
    const double t = std::fabs(e / std::sqrt(mse * quadratic(full.inverse, k)));
    o.estimate.push_back(e);
    o.tvalue.push_back(t);
    o.pvalue.push_back(t_two_sided(t, o.df));
  }
  return o;
}

// The a and d rows of the single-locus test for class counts n.
inline Matrix one_snp_contrasts(const std::vector<int>& n) {
  const double tot = n[0] + n[1] + n[2];
  const double p1 = n[0] / tot, p2 = n[1] / tot, p3 = n[2] / tot;
  return {{p1 / (p1 + p2 / 2), p2 / (2 * p1 + p2) - p2 / (2 * p3 + p2), -p3 / (p3 + p2 / 2)}, {-0.5, 1.0, -0.5}};
}

}  // namespace z2test

#include "common/partition.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

namespace {

using zandik::EMHAPFRQ;
using zandik::kEmTolerance;
using zandik::MYGE;
using zandik::PARTITION;

using Table = std::array<double, 9>;     // gfrq, 3 x 3 column by column
using Concoef = std::array<double, 36>;  // 4 x 9 column by column

// gfrq from counts given row by row (first SNP's genotype 11, 12, 22).
Table table_from_counts(const std::array<int, 9>& rows) {
  // The total is the divisor, so at least one count must be positive; nine zeros would give 0/0, a
  // NaN in every cell.
  int total = 0;
  for (int n : rows) total += n;
  Table g{};
  // Count 3a + b goes to slot a + 3b. In the table of 100 individuals the 18 at position 1 lands
  // in g[3] and the 12 at position 3 in g[1], the slots the EM test reads.
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) g[a + 3 * b] = static_cast<double>(rows[3 * a + b]) / total;
  return g;
}

Table transposed(const Table& g) {
  Table t{};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) t[b + 3 * a] = g[a + 3 * b];
  return t;
}

// Cell k (0-based) = 3 (a - 1) + (b - 1); the same cell with the SNPs exchanged.
int transposed_cell(int k) { return 3 * (k % 3) + k / 3; }

// Both indices are 1-based: row 2, cell 3 is element 1 + 4 x 2 = 9.
double concoef(const Concoef& c, int j, int k) { return c[(j - 1) + 4 * (k - 1)]; }
// t is the contrast row (AA, AD, DA, DD), m the value within it and k the cell; (4, 5, 1) is
// element 3 + 16 + 0 = 19.
double valcoef(const std::array<double, 324>& v, int t, int m, int k) {
  return v[(t - 1) + 4 * (m - 1) + 36 * (k - 1)];
}
double valfrq(const std::array<double, 36>& v, int t, int m) { return v[(t - 1) + 4 * (m - 1)]; }

// Seeded tables of counts 1 .. 60 in every cell.
std::array<Table, 40> random_tables() {
  std::mt19937 rng(20240611);
  // The lower bound of 1 keeps each cell, and so each row and column total, above 0; no ratio of a
  // cell to its margin divides by zero.
  std::uniform_int_distribution<int> count(1, 60);
  std::array<Table, 40> tables{};
  for (auto& t : tables) {
    std::array<int, 9> rows{};
    for (int& n : rows) n = count(rng);
    t = table_from_counts(rows);
  }
  return tables;
}

// Outer product of (-0.5, 1, -0.5) with itself. It holds no frequencies, so the same row is
// expected for every table.
constexpr std::array<double, 9> kDominanceWeights = {0.25, -0.5, 0.25, -0.5, 1.0, -0.5, 0.25, -0.5, 0.25};

// ---------------------------------------------------------------- EMHAPFRQ

TEST(EmhapfrqTest, NoDoubleHeterozygotesStopsAfterOneStep) {
  // With no double heterozygotes the EM step has nothing to share out, so its starting value u =
  // 0.125 + 0.2 = 0.325 is already final. The margins then give 0.275, 0.125 and 0.275.
  const double pa1 = 0.6, pb1 = 0.45, fq11 = 0.2, fq12 = 0.15, fq21 = 0.1;
  std::array<double, 4> h{};
  EMHAPFRQ(pa1, pb1, fq11, fq12, fq21, 0.0, h.data());
  const double u = (fq12 + fq21) / 2 + fq11;
  EXPECT_EQ(h[0], u);
  EXPECT_EQ(h[1], pa1 - u);
  EXPECT_EQ(h[2], pb1 - u);
  EXPECT_EQ(h[3], ((1.0 - pa1) - pb1) + u);
}

TEST(EmhapfrqTest, HundredIndividualsStopsAfterSeventeenStepsWithMixedIterates) {
  const Table g = table_from_counts({9, 18, 3, 12, 30, 8, 4, 10, 6});
  // Allele frequencies of this table, to be changed along with the counts: (30 + 50/2)/100 = 0.55
  // from the rows, (25 + 58/2)/100 = 0.54 from the columns.
  const double pa1 = 0.55, pb1 = 0.54;
  std::array<double, 4> h{};
  EMHAPFRQ(pa1, pb1, g[0], g[3], g[1], g[4], h.data());
  EXPECT_NEAR(h[0], 0.3408805578, 5e-11);
  EXPECT_NEAR(h[1], 0.2091204213, 5e-11);
  EXPECT_NEAR(h[2], 0.1991204213, 5e-11);
  EXPECT_NEAR(h[3], 0.2508795787, 5e-11);
  EXPECT_NEAR(h[0] + h[1] + h[2] + h[3], 1.00000098, 5e-9);  // 1 plus the last step

  // The iterates of the EM step: the first step not above the tolerance is the
  // 17th. The result is iterate 17 in h(1,1) and iterate 16 in the others.
  std::array<double, 20> u{};
  // The start splits the double heterozygotes evenly between the two phases: r = g[4]/2 in the
  // step below, hence g[4]/4 here.
  u[0] = ((g[3] + g[1]) / 2 + g[0]) + g[4] / 4;
  EXPECT_DOUBLE_EQ(u[0], 0.315);
  int steps = 0;
  for (int s = 1; s < 20 && steps == 0; ++s) {
    const double h12 = pa1 - u[s - 1], h21 = pb1 - u[s - 1], h22 = ((1.0 - pa1) - pb1) + u[s - 1];
    // r is the part of the double heterozygotes expected to carry haplotypes 11 and 22 rather than
    // 12 and 21, given the previous iterate.
    const double r = ((u[s - 1] * g[4]) * h22) / (h12 * h21 + u[s - 1] * h22);
    u[s] = ((g[3] + g[1]) + r) / 2 + g[0];
    if (std::fabs(u[s] - u[s - 1]) <= kEmTolerance) steps = s;
  }
  ASSERT_EQ(steps, 17);
  // Compared exactly, so the grouping of terms in the loop above matters; another order of
  // additions may round differently.
  EXPECT_EQ(h[0], u[17]);
  EXPECT_EQ(h[1], pa1 - u[16]);
  // If the last two iterates were equal, the checks above could not tell which one each entry came
  // from.
  EXPECT_NE(u[17], u[16]);
}

// A table of 989 individuals whose EM takes some 2,700 steps: it still
// settles, into frequencies, well before the cap on the steps. h(1,1) is
// the last iterate and the other three were formed from the one before it, so
// the four sum to 1 plus the last step, which is at most kEmTolerance when the
// EM stops (and a few roundings of 1e-16 more); for the same reason h(1,1) +
// h(1,2) is pa1 within the same margin, while h(1,2) + h(2,2) is 1 - pb1 to
// rounding.
TEST(EmhapfrqTest, SlowlySettlingTableGivesFrequencies) {
  const Table g = table_from_counts({42, 35, 3, 95, 483, 116, 91, 81, 43});
  const double pa1 = (g[0] + g[3] + g[6]) + (g[1] + g[4] + g[7]) / 2;
  const double pb1 = (g[0] + g[1] + g[2]) + (g[3] + g[4] + g[5]) / 2;
  std::array<double, 4> h{};
  EMHAPFRQ(pa1, pb1, g[0], g[3], g[1], g[4], h.data());
  const double margin = kEmTolerance + 1e-15;
  for (const double f : h) {
    EXPECT_GE(f, 0.0);
    EXPECT_LE(f, 1.0);
  }
  EXPECT_NEAR(h[0] + h[1] + h[2] + h[3], 1.0, margin);
  EXPECT_NEAR(h[0] + h[1], pa1, margin);
  EXPECT_NEAR(h[1] + h[3], 1.0 - pb1, 1e-15);
}

TEST(EmhapfrqTest, InputThatNeverSettlesStillReturns) {
  // Not a frequency table: this map cycles without ever settling. The call
  // must end all the same, with its last step: h(1,2), h(2,1) and h(2,2) from
  // one iterate, so that they add up to its allele frequencies (1 - pb1 and
  // 1 - pa1, to the rounding of values near 2), and h(1,1), one step further,
  // more than kEmTolerance away from it: the four miss 1 by more than that.
  const double pa1 = -1.4625430235503951, pb1 = 1.3897349477489307;
  std::array<double, 4> h{};
  EMHAPFRQ(pa1, pb1, 1.0550984759064561, -0.9797238970423132, -0.018259651632236196, -0.2020357408450475,
           h.data());
  for (const double f : h) EXPECT_TRUE(std::isfinite(f));
  EXPECT_NEAR(h[1] + h[3], 1.0 - pb1, 1e-14);
  EXPECT_NEAR(h[2] + h[3], 1.0 - pa1, 1e-14);
  EXPECT_GT(std::fabs(h[0] + h[1] + h[2] + h[3] - 1.0), kEmTolerance);
}

// ------------------------------------------------------------ PARTITION

TEST(PartitionTest, EqualTable) {
  const Table g = table_from_counts({1, 1, 1, 1, 1, 1, 1, 1, 1});
  Concoef c{};
  PARTITION(g.data(), c.data());
  const double t = 1.0 / 3, n = 4.0 / 9;
  const std::array<std::array<double, 9>, 4> expected = {{
      {n, 0, -n, 0, 0, 0, -n, 0, n},
      {-t, 2 * t, -t, 0, 0, 0, t, -2 * t, t},
      {-t, 0, t, 2 * t, 0, -2 * t, -t, 0, t},
      kDominanceWeights,
  }};
  for (int j = 1; j <= 4; ++j)
    for (int k = 1; k <= 9; ++k) EXPECT_NEAR(concoef(c, j, k), expected[j - 1][k - 1], 1e-14) << j << "," << k;
}

TEST(PartitionTest, HundredIndividuals) {
  const Table g = table_from_counts({9, 18, 3, 12, 30, 8, 4, 10, 6});
  Concoef c{};
  PARTITION(g.data(), c.data());
  // Row 2 can be worked by hand. Cell 1 is -0.5 x 9/(9 + 12/2) = -0.3, a count over the number
  // carrying that allele with that genotype; cell 2 is 18/(18 + 30/2) = 0.545455.
  const std::array<std::array<double, 9>, 4> expected = {{
      {0.264022, -0.166352, -0.143458, -0.12531, 0.216482, -0.0318383, -0.200883, -0.0518055, 0.239159},
      {-0.3, 0.545455, -0.214286, 0.1, -0.145455, -0.0857143, 0.2, -0.4, 0.3},
      {-0.25, 0.125, 0.125, 0.444444, -0.0966184, -0.347826, -0.222222, -0.0505051, 0.272727},
      kDominanceWeights,
  }};
  double aa_sum = 0.0;
  for (int j = 1; j <= 4; ++j)
    for (int k = 1; k <= 9; ++k) {
      const double e = expected[j - 1][k - 1];
      // The tolerance is relative, so an expected value of 0 would demand an exact match; this
      // table has none.
      EXPECT_NEAR(concoef(c, j, k), e, 6e-6 * std::fabs(e)) << j << "," << k;  // six significant digits
      if (j == 1) aa_sum += concoef(c, j, k);
    }
  // AA sums to 0 only as far as the haplotype frequencies are consistent.
  EXPECT_NEAR(aa_sum, 1.509e-5, 1e-8);
}

TEST(PartitionTest, RandomTablesDominanceRowsSumsAndSnpExchange) {
  for (const Table& g : random_tables()) {
    Concoef c{}, ct{};
    PARTITION(g.data(), c.data());
    PARTITION(transposed(g).data(), ct.data());
    // Row 1 is left out because its sum is 0 only up to the EM tolerance, far coarser than 1e-12.
    for (int j = 2; j <= 4; ++j) {
      double sum = 0.0;
      for (int k = 1; k <= 9; ++k) sum += concoef(c, j, k);
      EXPECT_NEAR(sum, 0.0, 1e-12) << "row " << j;
    }
    for (int k = 1; k <= 9; ++k) {
      EXPECT_NEAR(concoef(c, 4, k), kDominanceWeights[k - 1], 1e-12) << k;
      const int kt = transposed_cell(k - 1) + 1;
      EXPECT_NEAR(concoef(ct, 1, kt), concoef(c, 1, k), 1e-12) << "AA " << k;
      EXPECT_NEAR(concoef(ct, 4, kt), concoef(c, 4, k), 1e-12) << "DD " << k;
      // Exchanging the SNPs turns AD into DA, so row 2 of one table is compared with row 3 of the
      // other, at the exchanged cell.
      EXPECT_NEAR(concoef(ct, 2, kt), concoef(c, 3, k), 1e-12) << "AD/DA " << k;
      EXPECT_NEAR(concoef(ct, 3, kt), concoef(c, 2, k), 1e-12) << "DA/AD " << k;
    }
  }
}

// ------------------------------------------------------------------ MYGE

// valcoef with a sentinel everywhere, so that untouched entries show.
std::array<double, 324> sentinel_valcoef() {
  std::array<double, 324> v{};
  // -777.25 has an exact binary form, so untouched entries can be tested for equality.
  v.fill(-777.25);
  return v;
}

TEST(MygeTest, EqualTable) {
  const Table g = table_from_counts({1, 1, 1, 1, 1, 1, 1, 1, 1});
  auto v = sentinel_valcoef();
  std::array<double, 36> f{};
  // Frequencies past the last value of a row are expected to be 0; starting from -1 shows that
  // MYGE writes those zeros itself.
  f.fill(-1.0);
  MYGE(g.data(), v.data(), f.data());
  const int counts[4] = {4, 6, 6, 9};
  const double share[4] = {0.25, 1.0 / 6, 1.0 / 6, 1.0 / 9};
  for (int t = 1; t <= 4; ++t)
    for (int m = 1; m <= 9; ++m) EXPECT_NEAR(valfrq(f, t, m), m <= counts[t - 1] ? share[t - 1] : 0.0, 1e-15);

  // Expected coefficients of value m of contrast t, in ninths so that they can be listed as whole
  // numbers.
  struct Value {
    int t, m;
    std::array<double, 9> ninths;
  };
  const Value values[] = {
      {1, 1, {1, 0, -1, 0, 0, 0, -1, 0, 1}},   {1, 2, {-1, 0, 1, 0, 0, 0, 1, 0, -1}},
      {2, 2, {-1, 2, -1, 0, 0, 0, 1, -2, 1}},  {3, 2, {-1, 0, 1, 2, 0, -2, -1, 0, 1}},
      {4, 5, {1, -2, 1, -2, 4, -2, 1, -2, 1}}, {4, 1, {0, 0, 0, 0, 1, -1, 0, -1, 1}},
  };
  for (const Value& x : values)
    for (int k = 1; k <= 9; ++k)
      EXPECT_NEAR(valcoef(v, x.t, x.m, k), x.ninths[k - 1] / 9, 1e-15) << x.t << "," << x.m << "," << k;
}

TEST(MygeTest, HundredIndividuals) {
  const Table g = table_from_counts({9, 18, 3, 12, 30, 8, 4, 10, 6});
  auto v = sentinel_valcoef();
  std::array<double, 36> f{};
  MYGE(g.data(), v.data(), f.data());
  const std::array<std::array<double, 9>, 4> frq = {{
      {0.3408805578, 0.2091204213, 0.1991204213, 0.2508795787, 0, 0, 0, 0, 0},
      {0.15, 0.33, 0.07, 0.1, 0.25, 0.1, 0, 0, 0},
      {0.18, 0.27, 0.09, 0.12, 0.23, 0.11, 0, 0, 0},
      {0.09, 0.18, 0.03, 0.12, 0.3, 0.08, 0.04, 0.1, 0.06},
  }};
  for (int t = 1; t <= 4; ++t)
    for (int m = 1; m <= 9; ++m) EXPECT_NEAR(valfrq(f, t, m), frq[t - 1][m - 1], 5e-11) << t << "," << m;
  // Values of row 4 run row by row while g runs column by column: m = 2 reads g[3].
  for (int m = 1; m <= 9; ++m) EXPECT_EQ(valfrq(f, 4, m), g[(m - 1) / 3 + 3 * ((m - 1) % 3)]);  // gfrq copied

  const std::array<double, 9> aa11 = {0.023719,  -0.049917, -0.024545, -0.035298, 0.045436,
                                      0.0072727, -0.034074, 0.0074074, 0.06};
  const std::array<double, 9> dd22 = {0.023719,  -0.050305, 0.053695, -0.071751, 0.12466,
                                      -0.092639, 0.077921,  -0.10069, 0.03539};
  for (int k = 1; k <= 9; ++k) {
    EXPECT_NEAR(valcoef(v, 1, 1, k), aa11[k - 1], 6e-5 * std::fabs(aa11[k - 1])) << k;  // five digits
    EXPECT_NEAR(valcoef(v, 4, 5, k), dd22[k - 1], 6e-5 * std::fabs(dd22[k - 1])) << k;
  }
}

TEST(MygeTest, RandomTablesReproducePartitionAndLeaveUnusedEntries) {
  const int counts[4] = {4, 6, 6, 9};
  for (const Table& g : random_tables()) {
    auto v = sentinel_valcoef();
    std::array<double, 36> f{};
    MYGE(g.data(), v.data(), f.data());
    Concoef c{};
    PARTITION(g.data(), c.data());
    for (int k = 1; k <= 9; ++k) {
      auto x = [&](int t, int m) { return valcoef(v, t, m, k); };
      const double aa = ((x(1, 1) - x(1, 2)) - x(1, 3)) + x(1, 4);
      const double ad = ((x(2, 2) - (x(2, 1) + x(2, 3)) / 2) - x(2, 5)) + (x(2, 4) + x(2, 6)) / 2;
      const double da = ((x(3, 2) - (x(3, 1) + x(3, 3)) / 2) - x(3, 5)) + (x(3, 4) + x(3, 6)) / 2;
      // The sum is built term by term because the comparison with PARTITION is exact; regrouping
      // it could change the last bit.
      double dd = x(4, 1) / 4 - x(4, 2) / 2;
      dd += x(4, 3) / 4;
      dd -= x(4, 4) / 2;
      dd += x(4, 5);
      dd -= x(4, 6) / 2;
      dd += x(4, 7) / 4;
      dd -= x(4, 8) / 2;
      dd += x(4, 9) / 4;
      EXPECT_EQ(aa, concoef(c, 1, k)) << k;
      EXPECT_EQ(ad, concoef(c, 2, k)) << k;
      EXPECT_EQ(da, concoef(c, 3, k)) << k;
      EXPECT_EQ(dd, concoef(c, 4, k)) << k;
      // Only 4, 6, 6 and 9 values exist per contrast; the remaining coefficient slots must still
      // hold the sentinel, unlike the frequencies, which are zeroed.
      for (int t = 1; t <= 4; ++t)
        for (int m = counts[t - 1] + 1; m <= 9; ++m) EXPECT_EQ(x(t, m), -777.25) << t << "," << m;
    }
    double row2 = 0.0, row3 = 0.0;
    for (int m = 1; m <= 9; ++m) {
      row2 += valfrq(f, 2, m);
      row3 += valfrq(f, 3, m);
    }
    // Rows 2 and 3 each split the whole sample by one SNP's allele and the other's genotype, so
    // their six frequencies add to 1.
    EXPECT_NEAR(row2, 1.0, 1e-14);
    EXPECT_NEAR(row3, 1.0, 1e-14);
  }
}

TEST(MygeTest, SnpExchangeSwapsAdAndDaValues) {
  for (const Table& g : random_tables()) {
    auto v = sentinel_valcoef(), vt = sentinel_valcoef();
    std::array<double, 36> f{}, ft{};
    MYGE(g.data(), v.data(), f.data());
    MYGE(transposed(g).data(), vt.data(), ft.data());
    // AD and DA number their values alike, allele first and then genotype, so m stays the same
    // under the exchange and only the cell moves.
    for (int m = 1; m <= 6; ++m) {
      EXPECT_NEAR(valfrq(ft, 2, m), valfrq(f, 3, m), 1e-15);
      EXPECT_NEAR(valfrq(ft, 3, m), valfrq(f, 2, m), 1e-15);
      for (int k = 1; k <= 9; ++k) {
        const int kt = transposed_cell(k - 1) + 1;
        EXPECT_NEAR(valcoef(vt, 2, m, kt), valcoef(v, 3, m, k), 1e-12) << m << "," << k;
        EXPECT_NEAR(valcoef(vt, 3, m, kt), valcoef(v, 2, m, k), 1e-12) << m << "," << k;
      }
    }
    // AA values 1-2 and 2-1 change places.
    for (int k = 1; k <= 9; ++k) {
      const int kt = transposed_cell(k - 1) + 1;
      EXPECT_NEAR(valcoef(vt, 1, 2, kt), valcoef(v, 1, 3, k), 1e-12);
      EXPECT_NEAR(valcoef(vt, 1, 3, kt), valcoef(v, 1, 2, k), 1e-12);
    }
  }
}

}  // namespace

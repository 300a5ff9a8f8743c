#include "common/partition.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/instruction_level.hpp"
#include "common/lanes.hpp"

// The nine genotypic values of a SNP pair are decomposed into the population
// mean, allele effects and dominance deviations of each SNP, and the allele x
// allele, allele x genotype, genotype x allele and genotype x genotype
// interaction effects. Every operator and every effect is a cell vector: nine
// coefficients over the cell means, entry 3 (a - 1) + b for cell (a, b).
// PARTITION combines the interaction effects into the four contrasts AA, AD,
// DA and DD; MYGE writes the individual effects out. Both run the one
// construction below (frequencies, haplotypes, operators, effect recursion),
// so their effect vectors are the same bit for bit.
//
// The construction is written once for a value type T: double for one table,
// lanes::Lanes for eight tables side by side (PARTITION_LANES). A group of
// operator entries whose denominator is not above 0 is selected away lane by
// lane instead of skipped, so each lane computes what the scalar code computes.

namespace zandik {
namespace {

using lanes::select;

template <class T>
using CellOf = std::array<T, 9>;

// 0-based storage index of cell (a, b) in a cell vector, a, b = 1..3.
constexpr std::size_t cell(int a, int b) { return static_cast<std::size_t>(3 * (a - 1) + (b - 1)); }

// An EM run that has not settled after this many steps cannot come from a
// frequency table: for one, the iterates move in one direction inside an
// interval of width G(2,2) / 2 <= 0.5, so fewer than 0.5 / kEmTolerance + 1
// (about 500,000) steps exceed the tolerance. The cap only keeps an input
// that breaks this (negative or inconsistent frequencies, a cycle) from
// spinning forever.
constexpr long kEmMaxSteps = 1000000;

// Alleles of genotype g (1 "11", 2 "12", 3 "22"), each distinct allele with the
// number of times it occurs; a term that occurs twice is subtracted once,
// multiplied by 2.0.
struct Alleles {
  int count;
  std::array<int, 2> allele;
  std::array<double, 2> times;
};

constexpr Alleles alleles_of(int g) {
  if (g == 1) return {1, {1, 1}, {2.0, 0.0}};
  if (g == 2) return {2, {1, 2}, {1.0, 1.0}};
  return {1, {2, 2}, {2.0, 0.0}};
}

// Frequencies of the table, each evaluated as written, left to right.
template <class T>
struct Frequencies {
  T G[3][3];   // G[a-1][b-1] = gfrq(a, b)
  T gA[3];     // genotype a at the first SNP
  T gB[3];     // genotype b at the second SNP
  T pA[2];     // allele i at the first SNP
  T pB[2];     // allele j at the second SNP
  T qA[2][3];  // allele i at the first SNP with genotype b at the second
  T qB[3][2];  // genotype a at the first SNP with allele j at the second
  std::array<T, 4> hapfrq;  // h(1,1), h(1,2), h(2,1), h(2,2) as EMHAPFRQ returned them
};

// Conditional-mean operators; entries of a group whose denominator is not
// above 0 stay 0 (no frequency table reaches that case).
template <class T>
struct Operators {
  using Cell = CellOf<T>;
  Cell M{};
  Cell XA[2]{};
  Cell XB[2]{};
  Cell XGA[3]{};
  Cell XGB[3]{};
  Cell XH[2][2]{};
  Cell XQA[2][3]{};
  Cell XQB[3][2]{};
};

// The operators that the contrast rows in closed form read: a third less to
// clear than Operators for each eight frequency tables.
template <class T>
struct ContrastOperators {
  using Cell = CellOf<T>;
  Cell XH[2][2]{};
  Cell XQA[2][3]{};
  Cell XQB[3][2]{};
};

// Effects of the recursion, 0-based indices (allele i - 1, genotype a - 1).
template <class T>
struct Effects {
  using Cell = CellOf<T>;
  Cell a[2];
  Cell b[2];
  Cell dA[3];
  Cell dB[3];
  Cell aa[2][2];
  Cell ad[2][3];
  Cell da[3][2];
  Cell dd[3][3];
};

template <class T>
struct Decomposition {
  Frequencies<T> f;
  Effects<T> e;
};

// x when the denominator test holds, else 0 (the entry a skipped group keeps).
template <class T, class M>
ZANDIK_LANES_INLINE T entry_if(M holds, T x) {
  return select(holds, x, T{});
}

// EMHAPFRQ for one table (T = double) or for eight side by side: a lane whose
// change is no longer above the tolerance keeps its values while the others
// go on, so every lane takes exactly the steps the scalar loop takes.
template <class T>
void em_haplotypes(T pa1, T pb1, T fq11, T fq12, T fq21, T fq22, T* hapfrq) {
  // u estimates h(1,1); the start takes both phases of the double
  // heterozygote as equally likely.
  T u = ((fq12 + fq21) / 2.0 + fq11) + fq22 / 4.0;
  T change = lanes::splat<T>(1.0);
  T h[4] = {};  // the step always runs at least once, so each lane writes all four
  for (long step = 0; step < kEmMaxSteps; ++step) {
    const auto going = change > kEmTolerance;
    if (!lanes::any(going)) break;
    const T h12 = pa1 - u;
    const T h21 = pb1 - u;
    const T h22 = ((1.0 - pa1) - pb1) + u;
    h[1] = select(going, h12, h[1]);
    h[2] = select(going, h21, h[2]);
    h[3] = select(going, h22, h[3]);
    // Double heterozygotes in the phase 1-1 / 2-2.
    const T r = ((u * fq22) * h22) / (h12 * h21 + u * h22);
    const T next = ((fq12 + fq21) + r) / 2.0 + fq11;
    h[0] = select(going, next, h[0]);
    change = select(going, lanes::abs_value(next - u), change);
    u = select(going, next, u);
  }
  for (int k = 0; k < 4; ++k) hapfrq[k] = h[k];
  // hapfrq[0] is the last iterate; hapfrq[1..3] were formed from the one before
  // it, so the four add up to 1 plus the last step.
}

// Steps 1 and 2: frequencies of the table and haplotype frequencies.
template <class T>
void fill_frequencies(const T* gfrq, Frequencies<T>& f) {
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) f.G[a][b] = gfrq[a + 3 * b];
  const auto& G = f.G;
  for (int a = 0; a < 3; ++a) f.gA[a] = (G[a][0] + G[a][1]) + G[a][2];
  for (int b = 0; b < 3; ++b) f.gB[b] = (G[0][b] + G[1][b]) + G[2][b];
  f.pA[0] = f.gA[1] * 0.5 + f.gA[0];
  f.pA[1] = f.gA[1] * 0.5 + f.gA[2];
  f.pB[0] = f.gB[1] * 0.5 + f.gB[0];
  f.pB[1] = f.gB[1] * 0.5 + f.gB[2];
  for (int a = 0; a < 3; ++a) {
    f.qB[a][0] = G[a][1] * 0.5 + G[a][0];
    f.qB[a][1] = G[a][1] * 0.5 + G[a][2];
  }
  for (int b = 0; b < 3; ++b) {
    f.qA[0][b] = G[1][b] * 0.5 + G[0][b];
    f.qA[1][b] = G[1][b] * 0.5 + G[2][b];
  }
  em_haplotypes(f.pA[0], f.pB[0], G[0][0], G[0][1], G[1][0], G[1][1], f.hapfrq.data());
}

// Haplotype operator XH(i, j): every cell weighted by the copies of haplotype
// i-j that its genotype carries; the double heterozygote by the probability of
// the phase that carries it. D = h(1,1) h(2,2) + h(1,2) h(2,1).
template <class T, class Op>
void fill_haplotype_operators(const Frequencies<T>& f, Op& op) {
  const auto& G = f.G;
  const T h11 = f.hapfrq[0], h12 = f.hapfrq[1], h21 = f.hapfrq[2], h22 = f.hapfrq[3];
  auto phase_entry = [&](T phase_a, T phase_b, T hij) __attribute__((always_inline)) {
    const T D = h11 * h22 + h12 * h21;
    const T den = D * hij;
    return entry_if(den > 0.0, (((phase_a * 0.5) * phase_b) * G[1][1]) / den);
  };
  {
    const auto ok = h11 > 0.0;
    auto& v = op.XH[0][0];
    v[cell(1, 1)] = entry_if(ok, G[0][0] / h11);
    v[cell(1, 2)] = entry_if(ok, G[0][1] * 0.5 / h11);
    v[cell(2, 1)] = entry_if(ok, G[1][0] * 0.5 / h11);
    v[cell(2, 2)] = entry_if(ok, phase_entry(h11, h22, h11));
  }
  {
    const auto ok = h12 > 0.0;
    auto& v = op.XH[0][1];
    v[cell(1, 2)] = entry_if(ok, G[0][1] * 0.5 / h12);
    v[cell(1, 3)] = entry_if(ok, G[0][2] / h12);
    v[cell(2, 2)] = entry_if(ok, phase_entry(h12, h21, h12));
    v[cell(2, 3)] = entry_if(ok, G[1][2] * 0.5 / h12);
  }
  {
    const auto ok = h21 > 0.0;
    auto& v = op.XH[1][0];
    v[cell(2, 1)] = entry_if(ok, G[1][0] * 0.5 / h21);
    v[cell(2, 2)] = entry_if(ok, phase_entry(h12, h21, h21));
    v[cell(3, 1)] = entry_if(ok, G[2][0] / h21);
    v[cell(3, 2)] = entry_if(ok, G[2][1] * 0.5 / h21);
  }
  {
    const auto ok = h22 > 0.0;
    auto& v = op.XH[1][1];
    v[cell(2, 2)] = entry_if(ok, phase_entry(h11, h22, h22));
    v[cell(2, 3)] = entry_if(ok, G[1][2] * 0.5 / h22);
    v[cell(3, 2)] = entry_if(ok, G[2][1] * 0.5 / h22);
    v[cell(3, 3)] = entry_if(ok, G[2][2] / h22);
  }
}

template <class T, class Op>
void fill_conditional_operators(const Frequencies<T>& f, Op& op);

// Step 3: the operators, group by group in the order pA, pB, gA, gB, h, qA, qB;
// each group only when its denominator is above 0 (false for not-a-number).
template <class T>
void fill_operators(const Frequencies<T>& f, Operators<T>& op) {
  const auto& G = f.G;
  for (int a = 1; a <= 3; ++a)
    for (int b = 1; b <= 3; ++b) op.M[cell(a, b)] = G[a - 1][b - 1];
  for (int b = 1; b <= 3; ++b) {
    const auto ok = f.pA[0] > 0.0;
    op.XA[0][cell(1, b)] = entry_if(ok, G[0][b - 1] / f.pA[0]);
    op.XA[0][cell(2, b)] = entry_if(ok, G[1][b - 1] * 0.5 / f.pA[0]);
  }
  for (int b = 1; b <= 3; ++b) {
    const auto ok = f.pA[1] > 0.0;
    op.XA[1][cell(2, b)] = entry_if(ok, G[1][b - 1] * 0.5 / f.pA[1]);
    op.XA[1][cell(3, b)] = entry_if(ok, G[2][b - 1] / f.pA[1]);
  }
  for (int a = 1; a <= 3; ++a) {
    const auto ok = f.pB[0] > 0.0;
    op.XB[0][cell(a, 1)] = entry_if(ok, G[a - 1][0] / f.pB[0]);
    op.XB[0][cell(a, 2)] = entry_if(ok, G[a - 1][1] * 0.5 / f.pB[0]);
  }
  for (int a = 1; a <= 3; ++a) {
    const auto ok = f.pB[1] > 0.0;
    op.XB[1][cell(a, 2)] = entry_if(ok, G[a - 1][1] * 0.5 / f.pB[1]);
    op.XB[1][cell(a, 3)] = entry_if(ok, G[a - 1][2] / f.pB[1]);
  }
  for (int a = 1; a <= 3; ++a) {
    const auto ok = f.gA[a - 1] > 0.0;
    for (int b = 1; b <= 3; ++b) op.XGA[a - 1][cell(a, b)] = entry_if(ok, G[a - 1][b - 1] / f.gA[a - 1]);
  }
  for (int b = 1; b <= 3; ++b) {
    const auto ok = f.gB[b - 1] > 0.0;
    for (int a = 1; a <= 3; ++a) op.XGB[b - 1][cell(a, b)] = entry_if(ok, G[a - 1][b - 1] / f.gB[b - 1]);
  }
  fill_haplotype_operators(f, op);
  fill_conditional_operators(f, op);
}

// The groups qA and qB of step 3: XQA(i, g), allele i at the first SNP given
// genotype g at the second, and XQB(g, j).
template <class T, class Op>
void fill_conditional_operators(const Frequencies<T>& f, Op& op) {
  const auto& G = f.G;
  for (int b = 1; b <= 3; ++b) {
    const T q = f.qA[0][b - 1];
    const auto ok = q > 0.0;
    op.XQA[0][b - 1][cell(1, b)] = entry_if(ok, G[0][b - 1] / q);
    op.XQA[0][b - 1][cell(2, b)] = entry_if(ok, G[1][b - 1] * 0.5 / q);
  }
  for (int b = 1; b <= 3; ++b) {
    const T q = f.qA[1][b - 1];
    const auto ok = q > 0.0;
    op.XQA[1][b - 1][cell(2, b)] = entry_if(ok, G[1][b - 1] * 0.5 / q);
    op.XQA[1][b - 1][cell(3, b)] = entry_if(ok, G[2][b - 1] / q);
  }
  for (int a = 1; a <= 3; ++a) {
    const T q = f.qB[a - 1][0];
    const auto ok = q > 0.0;
    op.XQB[a - 1][0][cell(a, 1)] = entry_if(ok, G[a - 1][0] / q);
    op.XQB[a - 1][0][cell(a, 2)] = entry_if(ok, G[a - 1][1] * 0.5 / q);
  }
  for (int a = 1; a <= 3; ++a) {
    const T q = f.qB[a - 1][1];
    const auto ok = q > 0.0;
    op.XQB[a - 1][1][cell(a, 2)] = entry_if(ok, G[a - 1][1] * 0.5 / q);
    op.XQB[a - 1][1][cell(a, 3)] = entry_if(ok, G[a - 1][2] / q);
  }
}

// v = x - y, cell by cell.
template <class T>
CellOf<T> minus(const CellOf<T>& x, const CellOf<T>& y) {
  CellOf<T> v;
  for (std::size_t k = 0; k < 9; ++k) v[k] = x[k] - y[k];
  return v;
}

// v = v - times * t, cell by cell (times 1.0 subtracts t itself).
template <class T>
void subtract(CellOf<T>& v, const CellOf<T>& t, double times) {
  for (std::size_t k = 0; k < 9; ++k) v[k] = v[k] - times * t[k];
}

// Step 4: each effect is its class's operator minus the population mean minus
// every lower-order effect the class contains, subtracted one at a time.
template <class T>
void effect_recursion(const Operators<T>& op, Effects<T>& e) {
  for (int i = 0; i < 2; ++i) e.a[i] = minus(op.XA[i], op.M);
  for (int j = 0; j < 2; ++j) e.b[j] = minus(op.XB[j], op.M);
  for (int g = 1; g <= 3; ++g) {
    const Alleles al = alleles_of(g);
    e.dA[g - 1] = minus(op.XGA[g - 1], op.M);
    for (int u = 0; u < al.count; ++u) subtract(e.dA[g - 1], e.a[al.allele[u] - 1], al.times[u]);
  }
  for (int g = 1; g <= 3; ++g) {
    const Alleles al = alleles_of(g);
    e.dB[g - 1] = minus(op.XGB[g - 1], op.M);
    for (int u = 0; u < al.count; ++u) subtract(e.dB[g - 1], e.b[al.allele[u] - 1], al.times[u]);
  }
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      e.aa[i][j] = minus(op.XH[i][j], op.M);
      subtract(e.aa[i][j], e.a[i], 1.0);
      subtract(e.aa[i][j], e.b[j], 1.0);
    }
  for (int i = 0; i < 2; ++i)
    for (int g = 1; g <= 3; ++g) {
      const Alleles al = alleles_of(g);
      auto& v = e.ad[i][g - 1];
      v = minus(op.XQA[i][g - 1], op.M);
      subtract(v, e.a[i], 1.0);
      for (int u = 0; u < al.count; ++u) subtract(v, e.b[al.allele[u] - 1], al.times[u]);
      subtract(v, e.dB[g - 1], 1.0);
      for (int u = 0; u < al.count; ++u) subtract(v, e.aa[i][al.allele[u] - 1], al.times[u]);
    }
  for (int g = 1; g <= 3; ++g)
    for (int j = 0; j < 2; ++j) {
      const Alleles al = alleles_of(g);
      auto& v = e.da[g - 1][j];
      v = minus(op.XQB[g - 1][j], op.M);
      for (int u = 0; u < al.count; ++u) subtract(v, e.a[al.allele[u] - 1], al.times[u]);
      subtract(v, e.b[j], 1.0);
      subtract(v, e.dA[g - 1], 1.0);
      for (int u = 0; u < al.count; ++u) subtract(v, e.aa[al.allele[u] - 1][j], al.times[u]);
    }
  for (int ga = 1; ga <= 3; ++ga)
    for (int gb = 1; gb <= 3; ++gb) {
      const Alleles la = alleles_of(ga);
      const Alleles lb = alleles_of(gb);
      CellOf<T> unit{};
      unit[cell(ga, gb)] = lanes::splat<T>(1.0);
      auto& v = e.dd[ga - 1][gb - 1];
      v = minus(unit, op.M);
      for (int u = 0; u < la.count; ++u) subtract(v, e.a[la.allele[u] - 1], la.times[u]);
      for (int w = 0; w < lb.count; ++w) subtract(v, e.b[lb.allele[w] - 1], lb.times[w]);
      subtract(v, e.dA[ga - 1], 1.0);
      subtract(v, e.dB[gb - 1], 1.0);
      for (int u = 0; u < la.count; ++u)
        for (int w = 0; w < lb.count; ++w)
          subtract(v, e.aa[la.allele[u] - 1][lb.allele[w] - 1], la.times[u] * lb.times[w]);
      for (int u = 0; u < la.count; ++u) subtract(v, e.ad[la.allele[u] - 1][gb - 1], la.times[u]);
      for (int w = 0; w < lb.count; ++w) subtract(v, e.da[ga - 1][lb.allele[w] - 1], lb.times[w]);
    }
}

// Construction steps 1 to 4, shared by PARTITION and MYGE.
template <class T>
void decompose(const T* gfrq, Decomposition<T>& d) {
  fill_frequencies(gfrq, d.f);
  Operators<T> op;
  fill_operators(d.f, op);
  effect_recursion(op, d.e);
}

// The four contrasts from the effects: concoef(j, k) at [((j - 1) + 4 (k - 1))
// * stride]; s(i) = +1, -1; w(g) = -0.5, 1, -0.5.
template <class T, class Put>
void combine_contrasts(const Effects<T>& e, Put put) {
  for (std::size_t k = 0; k < 9; ++k) {
    put(4 * k, ((e.aa[0][0][k] - e.aa[0][1][k]) - e.aa[1][0][k]) + e.aa[1][1][k]);
    put(4 * k + 1, ((e.ad[0][1][k] - (e.ad[0][0][k] + e.ad[0][2][k]) / 2.0) - e.ad[1][1][k]) +
                       (e.ad[1][0][k] + e.ad[1][2][k]) / 2.0);
    put(4 * k + 2, ((e.da[1][0][k] - (e.da[0][0][k] + e.da[2][0][k]) / 2.0) - e.da[1][1][k]) +
                       (e.da[0][1][k] + e.da[2][1][k]) / 2.0);
    T dd = e.dd[0][0][k] / 4.0 - e.dd[0][1][k] / 2.0;
    dd += e.dd[0][2][k] / 4.0;
    dd -= e.dd[1][0][k] / 2.0;
    dd += e.dd[1][1][k];
    dd -= e.dd[1][2][k] / 2.0;
    dd += e.dd[2][0][k] / 4.0;
    dd -= e.dd[2][1][k] / 2.0;
    dd += e.dd[2][2][k] / 4.0;
    put(4 * k + 3, dd);
  }
}

}  // namespace

void EMHAPFRQ(double pa1, double pb1, double fq11, double fq12, double fq21, double fq22, double* hapfrq) {
  em_haplotypes(pa1, pb1, fq11, fq12, fq21, fq22, hapfrq);
}

void PARTITION(const double* gfrq, double* concoef) {
  Decomposition<double> d;
  decompose(gfrq, d);
  combine_contrasts(d.e, [concoef](std::size_t i, double v) { concoef[i] = v; });
}

namespace {

// PARTITION_LANES's work, built for each instruction level (the lanes give the
// same numbers on every build); everything it calls is inlined into each.
void partition_lanes(const double* gfrq, double* concoef) {
  using lanes::kWidth;
  using lanes::Lanes;
  Lanes g[9];
  lanes::load(gfrq, 9, g);
  Decomposition<Lanes> d;
  decompose(g, d);
  combine_contrasts(d.e, [concoef](std::size_t i, Lanes v) {
    for (int l = 0; l < kWidth; ++l) concoef[kWidth * i + static_cast<std::size_t>(l)] = v[l];
  });
}

ZANDIK_LEVEL_BUILDS(partition_lanes, (const double* gfrq, double* concoef), (gfrq, concoef))

}  // namespace

void PARTITION_LANES(const double* gfrq, double* concoef) { ZANDIK_BY_LEVEL(partition_lanes)(gfrq, concoef); }

// The rows in closed form: every term of the effect recursion other than a
// row's own operator cancels under the row's weights (partition_bounds.cpp,
// point 1), leaving AA = sum_ij s_i s_j XH(i, j), AD = sum_i s_i sum_g w_g
// XQA(i, g), DA = sum_g w_g sum_j s_j XQB(g, j) and DD = w_a w_b, s = (+1, -1),
// w = (-1/2, 1, -1/2). The operators are PARTITION's own, from the same
// frequencies and haplotype frequencies by the same code.
namespace {

// CONTRAST_ROWS_LANES's work, built for each instruction level.
void contrast_rows_lanes(const double* gfrq, double* rows, std::int64_t* usable) {
  using lanes::kWidth;
  using lanes::Lanes;
  Lanes g[9];
  lanes::load(gfrq, 9, g);
  Frequencies<Lanes> f;
  fill_frequencies(g, f);
  ContrastOperators<Lanes> op;
  fill_haplotype_operators(f, op);
  fill_conditional_operators(f, op);
  // Every haplotype operator filled (h_ij and D h_ij above 0) and of entries
  // summing to at most 1.99 (the rows' rounding is bounded for sums up to 2).
  const Lanes h11 = f.hapfrq[0], h12 = f.hapfrq[1], h21 = f.hapfrq[2], h22 = f.hapfrq[3];
  const Lanes d = h11 * h22 + h12 * h21;
  auto ok = (h11 > 0.0) & (h12 > 0.0) & (h21 > 0.0) & (h22 > 0.0) & (d * h11 > 0.0) & (d * h12 > 0.0) &
            (d * h21 > 0.0) & (d * h22 > 0.0);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      Lanes sum{};
      for (std::size_t k = 0; k < 9; ++k) sum += op.XH[i][j][k];
      ok &= sum <= 1.99;
    }
  constexpr double w[3] = {-0.5, 1.0, -0.5};
  auto put = [rows](std::size_t i, Lanes v) {
    for (int l = 0; l < kWidth; ++l) rows[kWidth * i + static_cast<std::size_t>(l)] = v[l];
  };
  const auto& XH = op.XH;
  const auto& XQA = op.XQA;
  const auto& XQB = op.XQB;
  for (std::size_t k = 0; k < 9; ++k) {
    put(4 * k, ((XH[0][0][k] - XH[0][1][k]) - XH[1][0][k]) + XH[1][1][k]);
    put(4 * k + 1, ((XQA[0][1][k] - (XQA[0][0][k] + XQA[0][2][k]) / 2.0) - XQA[1][1][k]) +
                       (XQA[1][0][k] + XQA[1][2][k]) / 2.0);
    put(4 * k + 2, ((XQB[1][0][k] - (XQB[0][0][k] + XQB[2][0][k]) / 2.0) - XQB[1][1][k]) +
                       (XQB[0][1][k] + XQB[2][1][k]) / 2.0);
    put(4 * k + 3, lanes::splat<Lanes>(w[k / 3] * w[k % 3]));
  }
  for (int l = 0; l < kWidth; ++l) usable[l] = ok[l] != 0 ? 1 : 0;
}

ZANDIK_LEVEL_BUILDS(contrast_rows_lanes, (const double* gfrq, double* rows, std::int64_t* usable), (gfrq, rows, usable))

}  // namespace

void CONTRAST_ROWS_LANES(const double* gfrq, double* rows, std::int64_t* usable) {
  ZANDIK_BY_LEVEL(contrast_rows_lanes)(gfrq, rows, usable);
}

void MYGE(const double* gfrq, double* valcoef, double* valfrq) {
  Decomposition<double> d;
  decompose(gfrq, d);
  const Frequencies<double>& f = d.f;
  const Effects<double>& e = d.e;

  // valfrq(t, m) at [(t - 1) + 4 (m - 1)].
  for (int i = 0; i < 36; ++i) valfrq[i] = 0.0;
  auto frq = [valfrq](int t, int m) -> double& { return valfrq[(t - 1) + 4 * (m - 1)]; };
  for (int m = 1; m <= 4; ++m) frq(1, m) = f.hapfrq[static_cast<std::size_t>(m - 1)];
  for (int m = 1; m <= 6; ++m) frq(2, m) = f.qA[(m - 1) / 3][(m - 1) % 3];
  for (int m = 1; m <= 6; ++m) frq(3, m) = f.qB[(m - 1) % 3][(m - 1) / 3];
  for (int m = 1; m <= 9; ++m) frq(4, m) = f.G[(m - 1) / 3][(m - 1) % 3];

  // valcoef(t, m, k) at [(t - 1) + 4 (m - 1) + 36 (k - 1)]; only m <= R(t).
  auto put = [valcoef](int t, int m, const CellOf<double>& v) {
    for (int k = 1; k <= 9; ++k) valcoef[(t - 1) + 4 * (m - 1) + 36 * (k - 1)] = v[static_cast<std::size_t>(k - 1)];
  };
  for (int m = 1; m <= 4; ++m) put(1, m, e.aa[(m - 1) / 2][(m - 1) % 2]);
  for (int m = 1; m <= 6; ++m) put(2, m, e.ad[(m - 1) / 3][(m - 1) % 3]);
  for (int m = 1; m <= 6; ++m) put(3, m, e.da[(m - 1) % 3][(m - 1) / 3]);
  for (int m = 1; m <= 9; ++m) put(4, m, e.dd[(m - 1) / 3][(m - 1) % 3]);
}

}  // namespace zandik

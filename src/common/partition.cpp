#include "common/partition.hpp"

#include <array>
#include <cmath>
#include <cstddef>

// The nine genotypic values of a SNP pair are decomposed into the population
// mean, allele effects and dominance deviations of each SNP, and the allele x
// allele, allele x genotype, genotype x allele and genotype x genotype
// interaction effects. Every operator and every effect is a cell vector: nine
// coefficients over the cell means, entry 3 (a - 1) + b for cell (a, b).
// PARTITION combines the interaction effects into the four contrasts AA, AD,
// DA and DD; MYGE writes the individual effects out. Both run the one
// construction below (frequencies, haplotypes, operators, effect recursion),
// so their effect vectors are the same bit for bit.

namespace zandik {
namespace {

using Cell = std::array<double, 9>;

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
struct Frequencies {
  double G[3][3];   // G[a-1][b-1] = gfrq(a, b)
  double gA[3];     // genotype a at the first SNP
  double gB[3];     // genotype b at the second SNP
  double pA[2];     // allele i at the first SNP
  double pB[2];     // allele j at the second SNP
  double qA[2][3];  // allele i at the first SNP with genotype b at the second
  double qB[3][2];  // genotype a at the first SNP with allele j at the second
  std::array<double, 4> hapfrq;  // h(1,1), h(1,2), h(2,1), h(2,2) as EMHAPFRQ returned them
};

// Conditional-mean operators; entries of a group whose denominator is not
// above 0 stay 0 (no frequency table reaches that case).
struct Operators {
  Cell M{};
  Cell XA[2]{};
  Cell XB[2]{};
  Cell XGA[3]{};
  Cell XGB[3]{};
  Cell XH[2][2]{};
  Cell XQA[2][3]{};
  Cell XQB[3][2]{};
};

// Effects of the recursion, 0-based indices (allele i - 1, genotype a - 1).
struct Effects {
  Cell a[2];
  Cell b[2];
  Cell dA[3];
  Cell dB[3];
  Cell aa[2][2];
  Cell ad[2][3];
  Cell da[3][2];
  Cell dd[3][3];
};

struct Decomposition {
  Frequencies f;
  Effects e;
};

// Steps 1 and 2: frequencies of the table and haplotype frequencies.
void fill_frequencies(const double* gfrq, Frequencies& f) {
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
  EMHAPFRQ(f.pA[0], f.pB[0], G[0][0], G[0][1], G[1][0], G[1][1], f.hapfrq.data());
}

// Haplotype operator XH(i, j): every cell weighted by the copies of haplotype
// i-j that its genotype carries; the double heterozygote by the probability of
// the phase that carries it. D = h(1,1) h(2,2) + h(1,2) h(2,1).
void fill_haplotype_operators(const Frequencies& f, Operators& op) {
  const auto& G = f.G;
  const double h11 = f.hapfrq[0], h12 = f.hapfrq[1], h21 = f.hapfrq[2], h22 = f.hapfrq[3];
  auto phase_entry = [&](double phase_a, double phase_b, double hij) {
    const double D = h11 * h22 + h12 * h21;
    const double den = D * hij;
    return den > 0.0 ? (((phase_a * 0.5) * phase_b) * G[1][1]) / den : 0.0;
  };
  if (h11 > 0.0) {
    Cell& v = op.XH[0][0];
    v[cell(1, 1)] = G[0][0] / h11;
    v[cell(1, 2)] = G[0][1] * 0.5 / h11;
    v[cell(2, 1)] = G[1][0] * 0.5 / h11;
    v[cell(2, 2)] = phase_entry(h11, h22, h11);
  }
  if (h12 > 0.0) {
    Cell& v = op.XH[0][1];
    v[cell(1, 2)] = G[0][1] * 0.5 / h12;
    v[cell(1, 3)] = G[0][2] / h12;
    v[cell(2, 2)] = phase_entry(h12, h21, h12);
    v[cell(2, 3)] = G[1][2] * 0.5 / h12;
  }
  if (h21 > 0.0) {
    Cell& v = op.XH[1][0];
    v[cell(2, 1)] = G[1][0] * 0.5 / h21;
    v[cell(2, 2)] = phase_entry(h12, h21, h21);
    v[cell(3, 1)] = G[2][0] / h21;
    v[cell(3, 2)] = G[2][1] * 0.5 / h21;
  }
  if (h22 > 0.0) {
    Cell& v = op.XH[1][1];
    v[cell(2, 2)] = phase_entry(h11, h22, h22);
    v[cell(2, 3)] = G[1][2] * 0.5 / h22;
    v[cell(3, 2)] = G[2][1] * 0.5 / h22;
    v[cell(3, 3)] = G[2][2] / h22;
  }
}

// Step 3: the operators, group by group in the order pA, pB, gA, gB, h, qA, qB;
// each group only when its denominator is above 0 (false for not-a-number).
void fill_operators(const Frequencies& f, Operators& op) {
  const auto& G = f.G;
  for (int a = 1; a <= 3; ++a)
    for (int b = 1; b <= 3; ++b) op.M[cell(a, b)] = G[a - 1][b - 1];
  for (int b = 1; b <= 3; ++b) {
    if (f.pA[0] > 0.0) {
      op.XA[0][cell(1, b)] = G[0][b - 1] / f.pA[0];
      op.XA[0][cell(2, b)] = G[1][b - 1] * 0.5 / f.pA[0];
    }
  }
  for (int b = 1; b <= 3; ++b) {
    if (f.pA[1] > 0.0) {
      op.XA[1][cell(2, b)] = G[1][b - 1] * 0.5 / f.pA[1];
      op.XA[1][cell(3, b)] = G[2][b - 1] / f.pA[1];
    }
  }
  for (int a = 1; a <= 3; ++a) {
    if (f.pB[0] > 0.0) {
      op.XB[0][cell(a, 1)] = G[a - 1][0] / f.pB[0];
      op.XB[0][cell(a, 2)] = G[a - 1][1] * 0.5 / f.pB[0];
    }
  }
  for (int a = 1; a <= 3; ++a) {
    if (f.pB[1] > 0.0) {
      op.XB[1][cell(a, 2)] = G[a - 1][1] * 0.5 / f.pB[1];
      op.XB[1][cell(a, 3)] = G[a - 1][2] / f.pB[1];
    }
  }
  for (int a = 1; a <= 3; ++a)
    if (f.gA[a - 1] > 0.0)
      for (int b = 1; b <= 3; ++b) op.XGA[a - 1][cell(a, b)] = G[a - 1][b - 1] / f.gA[a - 1];
  for (int b = 1; b <= 3; ++b)
    if (f.gB[b - 1] > 0.0)
      for (int a = 1; a <= 3; ++a) op.XGB[b - 1][cell(a, b)] = G[a - 1][b - 1] / f.gB[b - 1];
  fill_haplotype_operators(f, op);
  for (int b = 1; b <= 3; ++b) {
    const double q = f.qA[0][b - 1];
    if (q > 0.0) {
      op.XQA[0][b - 1][cell(1, b)] = G[0][b - 1] / q;
      op.XQA[0][b - 1][cell(2, b)] = G[1][b - 1] * 0.5 / q;
    }
  }
  for (int b = 1; b <= 3; ++b) {
    const double q = f.qA[1][b - 1];
    if (q > 0.0) {
      op.XQA[1][b - 1][cell(2, b)] = G[1][b - 1] * 0.5 / q;
      op.XQA[1][b - 1][cell(3, b)] = G[2][b - 1] / q;
    }
  }
  for (int a = 1; a <= 3; ++a) {
    const double q = f.qB[a - 1][0];
    if (q > 0.0) {
      op.XQB[a - 1][0][cell(a, 1)] = G[a - 1][0] / q;
      op.XQB[a - 1][0][cell(a, 2)] = G[a - 1][1] * 0.5 / q;
    }
  }
  for (int a = 1; a <= 3; ++a) {
    const double q = f.qB[a - 1][1];
    if (q > 0.0) {
      op.XQB[a - 1][1][cell(a, 2)] = G[a - 1][1] * 0.5 / q;
      op.XQB[a - 1][1][cell(a, 3)] = G[a - 1][2] / q;
    }
  }
}

// v = x - y, cell by cell.
Cell minus(const Cell& x, const Cell& y) {
  Cell v;
  for (std::size_t k = 0; k < 9; ++k) v[k] = x[k] - y[k];
  return v;
}

// v = v - times * t, cell by cell (times 1.0 subtracts t itself).
void subtract(Cell& v, const Cell& t, double times) {
  for (std::size_t k = 0; k < 9; ++k) v[k] = v[k] - times * t[k];
}

// Step 4: each effect is its class's operator minus the population mean minus
// every lower-order effect the class contains, subtracted one at a time.
void effect_recursion(const Operators& op, Effects& e) {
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
      Cell& v = e.ad[i][g - 1];
      v = minus(op.XQA[i][g - 1], op.M);
      subtract(v, e.a[i], 1.0);
      for (int u = 0; u < al.count; ++u) subtract(v, e.b[al.allele[u] - 1], al.times[u]);
      subtract(v, e.dB[g - 1], 1.0);
      for (int u = 0; u < al.count; ++u) subtract(v, e.aa[i][al.allele[u] - 1], al.times[u]);
    }
  for (int g = 1; g <= 3; ++g)
    for (int j = 0; j < 2; ++j) {
      const Alleles al = alleles_of(g);
      Cell& v = e.da[g - 1][j];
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
      Cell unit{};
      unit[cell(ga, gb)] = 1.0;
      Cell& v = e.dd[ga - 1][gb - 1];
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
void decompose(const double* gfrq, Decomposition& d) {
  fill_frequencies(gfrq, d.f);
  Operators op;
  fill_operators(d.f, op);
  effect_recursion(op, d.e);
}

}  // namespace

void EMHAPFRQ(double pa1, double pb1, double fq11, double fq12, double fq21, double fq22, double* hapfrq) {
  // u estimates h(1,1); the start takes both phases of the double
  // heterozygote as equally likely.
  double u = ((fq12 + fq21) / 2 + fq11) + fq22 / 4;
  double change = 1.0;
  for (long step = 0; change > kEmTolerance && step < kEmMaxSteps; ++step) {
    const double h12 = pa1 - u;
    const double h21 = pb1 - u;
    const double h22 = ((1.0 - pa1) - pb1) + u;
    hapfrq[1] = h12;
    hapfrq[2] = h21;
    hapfrq[3] = h22;
    // Double heterozygotes in the phase 1-1 / 2-2.
    const double r = ((u * fq22) * h22) / (h12 * h21 + u * h22);
    const double next = ((fq12 + fq21) + r) / 2 + fq11;
    hapfrq[0] = next;
    change = std::fabs(next - u);
    u = next;
  }
  // hapfrq[0] is the last iterate; hapfrq[1..3] were formed from the one before
  // it, so the four add up to 1 plus the last step.
}

void PARTITION(const double* gfrq, double* concoef) {
  Decomposition d;
  decompose(gfrq, d);
  const Effects& e = d.e;
  // concoef(j, k) at [(j - 1) + 4 (k - 1)]; s(i) = +1, -1; w(g) = -0.5, 1, -0.5.
  for (std::size_t k = 0; k < 9; ++k) {
    double* col = concoef + 4 * k;
    col[0] = ((e.aa[0][0][k] - e.aa[0][1][k]) - e.aa[1][0][k]) + e.aa[1][1][k];
    col[1] = ((e.ad[0][1][k] - (e.ad[0][0][k] + e.ad[0][2][k]) / 2) - e.ad[1][1][k]) +
             (e.ad[1][0][k] + e.ad[1][2][k]) / 2;
    col[2] = ((e.da[1][0][k] - (e.da[0][0][k] + e.da[2][0][k]) / 2) - e.da[1][1][k]) +
             (e.da[0][1][k] + e.da[2][1][k]) / 2;
    double dd = e.dd[0][0][k] / 4 - e.dd[0][1][k] / 2;
    dd += e.dd[0][2][k] / 4;
    dd -= e.dd[1][0][k] / 2;
    dd += e.dd[1][1][k];
    dd -= e.dd[1][2][k] / 2;
    dd += e.dd[2][0][k] / 4;
    dd -= e.dd[2][1][k] / 2;
    dd += e.dd[2][2][k] / 4;
    col[3] = dd;
  }
}

void MYGE(const double* gfrq, double* valcoef, double* valfrq) {
  Decomposition d;
  decompose(gfrq, d);
  const Frequencies& f = d.f;
  const Effects& e = d.e;

  // valfrq(t, m) at [(t - 1) + 4 (m - 1)].
  for (int i = 0; i < 36; ++i) valfrq[i] = 0.0;
  auto frq = [valfrq](int t, int m) -> double& { return valfrq[(t - 1) + 4 * (m - 1)]; };
  for (int m = 1; m <= 4; ++m) frq(1, m) = f.hapfrq[static_cast<std::size_t>(m - 1)];
  for (int m = 1; m <= 6; ++m) frq(2, m) = f.qA[(m - 1) / 3][(m - 1) % 3];
  for (int m = 1; m <= 6; ++m) frq(3, m) = f.qB[(m - 1) % 3][(m - 1) / 3];
  for (int m = 1; m <= 9; ++m) frq(4, m) = f.G[(m - 1) / 3][(m - 1) % 3];

  // valcoef(t, m, k) at [(t - 1) + 4 (m - 1) + 36 (k - 1)]; only m <= R(t).
  auto put = [valcoef](int t, int m, const Cell& v) {
    for (int k = 1; k <= 9; ++k) valcoef[(t - 1) + 4 * (m - 1) + 36 * (k - 1)] = v[static_cast<std::size_t>(k - 1)];
  };
  for (int m = 1; m <= 4; ++m) put(1, m, e.aa[(m - 1) / 2][(m - 1) % 2]);
  for (int m = 1; m <= 6; ++m) put(2, m, e.ad[(m - 1) / 3][(m - 1) % 3]);
  for (int m = 1; m <= 6; ++m) put(3, m, e.da[(m - 1) % 3][(m - 1) / 3]);
  for (int m = 1; m <= 9; ++m) put(4, m, e.dd[(m - 1) / 3][(m - 1) % 3]);
}

}  // namespace zandik

#include "common/partition_bounds.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "common/instruction_level.hpp"
#include "common/lanes.hpp"
#include "common/partition.hpp"

// Why the ratios hold. Notation: G(a, b) = fl(n(a, b) / N), the frequencies
// PARTITION gets (a, b = 0, 1, 2 the classes at the two SNPs); u = 2^-53; s =
// (+1, -1) over the alleles, w = (-1/2, 1, -1/2) over the genotypes; |v| the
// sum of the magnitudes of a cell vector's entries, sum(v) the sum of its
// entries.
//
// 1. The rows as linear forms. PARTITION builds every effect vector from the
// operators (M, XA, XB, XGA, XGB, XH, XQA, XQB) by subtractions, and combines
// the interaction effects into the rows with the weights s and w. Take the
// combination in exact arithmetic of whatever effect vectors the computation
// holds: in the DD row every term of dd(a, b) that depends on a alone (M, the
// effects of a's alleles, dA(a)) is multiplied by sum_b w_b = 0, likewise for
// b alone, and the terms aa(i, j), ad(i, b), da(a, j) carry the weights sum_a
// w_a cnt_i(a) = 0, cnt_i(a) the copies of allele i in genotype a. So, whatever
// the computed effects are, the exact combination of the dd vectors is w_a w_b
// at cell (a, b). In the same way the AD row is sum_i s_i sum_g w_g XQA(i, g),
// the DA row sum_g w_g sum_j s_j XQB(g, j) and the AA row sum_ij s_i s_j XH(i,
// j), each operator as computed. What the computed row adds to that ideal row
// is eta: the rounding of the steps of the row's own effect chain (ad, da, aa
// or dd from its operator) and of the combination; every other rounding is
// part of some effect vector and cancels as shown.
//
// 2. Sizes. Every operator entry is >= 0. M sums to at most 1 + u; XA, XB,
// XGA, XGB, XQA and XQB are ratios of computed frequencies to their computed
// sums and sum to 1 within 6u (so |X| <= 1.001); XH(i, j) sums to
// sigma_ij (below). With |XH| <= 2, a subtraction v = x - t y (t = 1, 2 or 4,
// exact) has |v| <= (1 + u)(|x| + t |y|) and a rounding of at most u (|x| + t
// |y|), so step by step: |a|, |b| <= 2.003, |dA|, |dB| <= 6.01, |aa| <= 7.01,
// |ad|, |da| <= 28.03, |dd| <= 162.2; the chains' own roundings are at most
// 15.1 u (aa), 83.1 u (ad, da) and 707 u (dd), the combinations' 63 u (AA),
// 365 u (AD, DA) and 3207 u (DD). With the weights of the rows (their
// magnitudes sum to 4): |eta| <= 124 u (AA), 697 u (AD, DA), 6029 u (DD); the
// code uses E = 200 u, 1000 u and 8000 u. (Halving a number that is below the
// normal range may round; that adds at most 2^-1074 a step, within E.)
//
// 3. Row sums. sum(DD ideal) = (sum w)^2 = 0. sum(XQA(i, g)) is 1 within
// 2.1 u, so |sum(AD ideal)| <= 4 * 2.1 u, and DA alike: with eta, |sum c| <=
// 32 u + E. For AA, let h = (h11, h12, h21, h22) be the EM's result: h11 its
// last iterate x and the other three from the iterate y before it, |x - y| <=
// Delta = the EM tolerance (1 + 4u) (the EM stops on a change at or below it,
// long before its cap of steps: partition.cpp). Every iterate lies within
// [G00 + (G01 + G10) / 2, G00 + (G01 + G10 + G11) / 2] up to 6u (the phase
// share r of the double heterozygote G11 lies in [0, G11]), so each h_ij lies
// in [L_ij, U_ij] with L11 = G00 + (G01 + G10) / 2, L12 = G02 + (G01 + G12) /
// 2, L21 = G20 + (G10 + G21) / 2, L22 = G22 + (G12 + G21) / 2, U_ij = L_ij +
// G11 / 2, each widened by 32u. XH(i, j) = Num_ij / h_ij with entries
// computed within 8u of their formulas. Whatever h is, the numerators add up
// to the allele frequencies: Num11 + Num12 = pA1, Num11 + Num21 = pB1, Num12
// + Num22 = pB2, Num21 + Num22 = pA2, while h11 + h12 = pA1 + (x - y), h11 +
// h21 = pB1 + (x - y), h12 + h22 = pB2 and h21 + h22 = pA2, each within 16u.
// So with d_ij = Num_ij - h_ij: d12 = d21 = -(x - y) - d11 and d22 = (x - y) +
// d11, within 32u, and
//   sum_ij s_i s_j sigma_ij = sum s_i s_j d_ij / h_ij
//   = d11 / h11 + ((x - y) + d11) (1 / h12 + 1 / h21 + 1 / h22) (+ 32u terms).
// d11 = (G11 / 2) (f(x) - f(y)) within 6u, f(t) = t h22 / (t h22 + h12 h21):
// Num11 holds the phase share at x, the iterate x the share at y. f' =
// h12 h21 h22 / (t h22 + h12 h21)^2 <= 1 / (4t) (the square is at least 4 t h22
// h12 h21), so |d11| <= G11 Delta / (8 L11) + 6u. This bounds |sum(AA ideal)|,
// and sigma_ij <= 1 + (Delta + |d11| + 32u) / L_ij bounds |XH(i, j)| (a table
// where that exceeds 2 gets no ratios); with eta and 8u sigma_ij for the
// entries' rounding, |sum c_AA| <= S_AA.
//
// 4. Row sizes. sqrt(sum_k c_k^2 / n_k) is at least its ideal row's value less
// |eta| (a triangle inequality; n_k >= 1). The ideal rows have entries that the
// counts bound from below: DD's are w_a w_b, whose weighted norm is at least
// sum |w_a w_b| / sqrt(N) = 4 / sqrt(N); AD's entry at (0, b) is w_b G(0, b) /
// qA(1, b) and at (2, b) -w_b G(2, b) / qA(2, b), with qA <= 1, DA's likewise
// at (a, 0) and (a, 2); AA's corner entries are G00 / h11, G02 / h12, G20 /
// h21, G22 / h22, with h_ij <= U_ij. Each bound drops the other entries.
//
// 5. The rows in closed form. CONTRAST_ROWS_LANES computes the ideal rows of
// point 1 from the operators as PARTITION computes them (the same code on the
// same frequencies and haplotype frequencies, so the same numbers), combined
// cell by cell in double: a cell of AA adds at most four operator entries
// (three roundings), a cell of AD or DA at most two (one rounding, the halving
// exact but below the normal range), DD is w_a w_b exactly. So the closed row
// is within 3u sum_ij |XH(i, j)| <= 24u of the ideal AA row when every XH sums
// to at most 2 (it checks 1.99), within 4 u 1.001 + 2^-1070 of the AD and DA
// rows, and PARTITION's rows are within eta of the ideal ones: the two differ
// by at most 148u (AA), 702u (AD, DA) and 6029u (DD), below kClosedRowError
// (256u, 1024u, 1024u, 8192u).
//
// The ratios are these sums over these sizes, every step rounded with room to
// spare (frequencies are at least 1 / N >= 2^-31, N < 2^31, far above the 32u
// widenings: the code turns them into relative margins of kMargin = 2^-14).
// Only the counts enter, so nothing here depends on the trait or its unit; the
// range of trait values that the bounds built on these ratios need is the pair
// screen's (pair_screen.cpp).

namespace zandik {
namespace {

constexpr double kUnit = 0x1p-53;
constexpr double kEtaAA = 200.0 * kUnit;
constexpr double kEtaAD = 1000.0 * kUnit;  // and DA
constexpr double kEtaDD = 8000.0 * kUnit;
constexpr double kMargin = 0x1p-14;        // relative room for every bound computed here

using lanes::larger;
using lanes::Lanes;
using lanes::select;
using lanes::sqrt_of;

// The entry of a table of reciprocals at a whole number held as a double, for
// one table (T = double) or eight side by side.
ZANDIK_LANES_INLINE double entry(const double* table, double at) { return table[static_cast<std::size_t>(at)]; }
ZANDIK_LANES_INLINE Lanes entry(const double* table, Lanes at) {
  Lanes r;
  for (int l = 0; l < lanes::kWidth; ++l) r[l] = table[static_cast<std::size_t>(at[l])];
  return r;
}

template <class T>
ZANDIK_LANES_INLINE T ratio_of(T sum, T size) {
  return select(size > 0.0, sum / size * (1.0 + kMargin), lanes::splat<T>(std::numeric_limits<double>::infinity()));
}

// The AA row: the bounds of point 3 and 4 in counts: 2 N L_ij and 2 N U_ij are
// whole numbers, whose reciprocals the table holds. Counts are whole numbers
// held as doubles (exact), for one table or eight side by side.
template <class T>
ZANDIK_LANES_INLINE T aa_ratio(const T* n, T total, const double* reciprocal) {
  const T n11 = n[4];
  const T lc[4] = {2.0 * n[0] + n[1] + n[3], 2.0 * n[2] + n[1] + n[5], 2.0 * n[6] + n[3] + n[7],
                   2.0 * n[8] + n[5] + n[7]};
  const T corner[4] = {n[0], n[2], n[6], n[8]};
  const T two_total = 2.0 * total;
  // 1 / L_ij within the margin, and (G / U)^2 / n of the corners = 4 n / (2 N U)^2.
  T inv_l[4];
  T size2 = lanes::splat<T>(0.0);
  for (int k = 0; k < 4; ++k) {
    inv_l[k] = two_total * entry(reciprocal, lc[k]) * (1.0 + kMargin);
    const T inv_u = entry(reciprocal, lc[k] + n11);
    size2 += 4.0 * corner[k] * (inv_u * inv_u);
  }
  const double delta = kEmTolerance * (1.0 + 4.0 * kUnit);
  const T d11 = n11 * entry(reciprocal, total) * delta / 8.0 * inv_l[0] * (1.0 + kMargin) + 6.0 * kUnit;
  const T dev = delta + d11 + 32.0 * kUnit;  // bound on every |d_ij|
  const T max_inv = larger(larger(inv_l[0], inv_l[1]), larger(inv_l[2], inv_l[3]));
  const T sigma = 1.0 + dev * max_inv * (1.0 + kMargin);
  const T sum = (d11 * inv_l[0] + dev * (inv_l[1] + inv_l[2] + inv_l[3])) * (1.0 + kMargin) + 32.0 * kUnit * sigma +
                kEtaAA;
  const T size = sqrt_of(size2) * (1.0 - kMargin) - kEtaAA;
  // |XH| unbounded (sigma above 2, or not a number): no bound.
  return select(sigma <= 2.0, ratio_of(sum, size), lanes::splat<T>(std::numeric_limits<double>::infinity()));
}

// The four ratios of a table whose counts are all above 0; +infinity for every
// row where the AA row has none (|XH| unbounded: no eta bound either).
template <class T>
std::array<T, 4> row_sum_ratios(const T* n, const double* reciprocal) {
  T total = lanes::splat<T>(0.0);
  for (int k = 0; k < 9; ++k) total += n[k];
  const T inf = lanes::splat<T>(std::numeric_limits<double>::infinity());
  const T aa = aa_ratio(n, total, reciprocal);
  const auto bounded = aa < inf;
  // AD: the entries at (0, b) and (2, b); DA: at (a, 0) and (a, 2). w^2 = 1/4, 1, 1/4.
  const double w2[3] = {0.25, 1.0, 0.25};
  T ad2 = lanes::splat<T>(0.0), da2 = lanes::splat<T>(0.0);
  for (int g = 0; g < 3; ++g) {
    ad2 += w2[g] * (n[g] + n[6 + g]);
    da2 += w2[g] * (n[3 * g] + n[3 * g + 2]);
  }
  const T inv_total = entry(reciprocal, total);
  const T ad = ratio_of(lanes::splat<T>(32.0 * kUnit + kEtaAD), sqrt_of(ad2) * inv_total * (1.0 - kMargin) - kEtaAD);
  const T da = ratio_of(lanes::splat<T>(32.0 * kUnit + kEtaAD), sqrt_of(da2) * inv_total * (1.0 - kMargin) - kEtaAD);
  const T dd = ratio_of(lanes::splat<T>(kEtaDD), 4.0 * sqrt_of(inv_total) * (1.0 - kMargin) - kEtaDD);
  return {aa, select(bounded, ad, inf), select(bounded, da, inf), select(bounded, dd, inf)};
}

}  // namespace

std::array<double, 4> partition_row_sum_ratios(const std::array<int, 9>& n, const double* reciprocal) {
  std::array<double, 4> ratio;
  ratio.fill(std::numeric_limits<double>::infinity());
  double counts[9];
  for (std::size_t k = 0; k < 9; ++k) {
    if (n[k] <= 0) return ratio;
    counts[k] = n[k];
  }
  return row_sum_ratios(counts, reciprocal);
}

namespace {

// largest_row_sum_ratios_lanes's work, built for each instruction level.
void largest_ratios(const double* n, const double* reciprocal, double* largest) {
  Lanes counts[9];
  lanes::load(n, 9, counts);
  const std::array<Lanes, 4> r = row_sum_ratios(counts, reciprocal);
  const Lanes m = larger(larger(r[0], r[1]), larger(r[2], r[3]));
  for (int l = 0; l < lanes::kWidth; ++l) largest[l] = m[l];
}

ZANDIK_LEVEL_BUILDS(largest_ratios, (const double* n, const double* reciprocal, double* largest), (n, reciprocal, largest))

}  // namespace

void largest_row_sum_ratios_lanes(const double* n, const double* reciprocal, double* largest) {
  ZANDIK_BY_LEVEL(largest_ratios)(n, reciprocal, largest);
}

}  // namespace zandik

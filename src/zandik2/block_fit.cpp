#include "zandik2/block_fit.hpp"

#include <cmath>
#include <cstddef>
#include <vector>

#include "common/ginv.hpp"

namespace zandik2::block_fit {
namespace {

using Record = WhitenedTrait::Record;
using Span = WhitenedTrait::Span;

// Pattern of a single-locus record: its class, or kMissingGenotype.
struct OneSnpPattern {
  const zandik::GenotypeCode* geno;
  int operator()(std::int32_t i) const {
    const auto g = static_cast<unsigned>(geno[i]);
    return g <= 2u ? static_cast<int>(g) : kMissingGenotype;
  }
};

// 0 for a negative code, 1 .. 3 for the codes 0 .. 2, 4 for a code above 2.
constexpr int code_class(int g) { return (g >= 0) + (g >= 1) + (g >= 2) + (g >= 3); }

constexpr std::array<int, 25> make_pair_patterns() {
  std::array<int, 25> t{};
  for (int c1 = 0; c1 < 5; ++c1) {
    for (int c2 = 0; c2 < 5; ++c2) {
      const bool valid1 = c1 >= 1 && c1 <= 3;
      const bool valid2 = c2 >= 1 && c2 <= 3;
      int q = 9;  // a code above 2, both negative, or a negative code with 0
      if (valid1 && valid2) {
        q = 3 * (c1 - 1) + (c2 - 1);
      } else if (c1 != 4 && c2 != 4) {
        if (c1 >= 2 && c1 <= 3) q = 10 + (c1 - 2);
        if (c2 >= 2 && c2 <= 3) q = 12 + (c2 - 2);
      }
      t[static_cast<std::size_t>(5 * c1 + c2)] = q;
    }
  }
  return t;
}
constexpr std::array<int, 25> kPairPattern = make_pair_patterns();

struct PairPattern {
  const zandik::GenotypeCode* geno1;
  const zandik::GenotypeCode* geno2;
  int operator()(std::int32_t i) const {
    const int g1 = geno1[i];
    const int g2 = geno2[i];
    if ((static_cast<unsigned>(g1) <= 2u) & (static_cast<unsigned>(g2) <= 2u)) [[likely]]
      return 3 * g1 + g2;
    return kPairPattern[static_cast<std::size_t>(5 * code_class(g1) + code_class(g2))];
  }
};

// Weight of a record in the sums over kept records: 1, or its one-sex flag.
template <bool kOneSex>
inline double weight(const Record& r) {
  if constexpr (kOneSex) return static_cast<double>(r.kept);
  return 1.0;
}

template <bool kOneSex>
inline int kept_count(const Record& r) {
  if constexpr (kOneSex) return r.kept;
  return 1;
}

// The unit vectors e(q) of NP patterns.
template <int NP>
constexpr std::array<std::array<double, NP>, NP> make_units() {
  std::array<std::array<double, NP>, NP> u{};
  for (std::size_t q = 0; q < static_cast<std::size_t>(NP); ++q) u[q][q] = 1.0;
  return u;
}
template <int NP>
constexpr std::array<std::array<double, NP>, NP> kUnit = make_units<NP>();

// The sums that G is assembled from: G = D + M + M' + O.
template <int NP>
struct GramParts {
  std::array<double, NP> diag{};                   // D
  std::array<std::array<double, NP>, NP> cross{};  // cross[q][g] = M(g, q)
  std::array<std::array<double, NP>, NP> outer{};  // O, symmetric
};

// A run of blocks of one record: no later record, only the own term.
template <int NP, bool kOneSex, class PatternOf>
void add_singles(const Record* rec, const Span& sp, PatternOf pattern_of, NormalEquations<NP>& ne,
                 GramParts<NP>& parts) {
  for (std::int32_t k = sp.begin; k < sp.end; ++k) {
    const Record& r = rec[k];
    const auto q = static_cast<std::size_t>(pattern_of(r.idx));
    const double dw = weight<kOneSex>(r) * r.d;
    parts.diag[q] += dw * r.d;
    ne.rhs[q] += dw * r.y;
    ne.count[q] += kept_count<kOneSex>(r);
  }
}

// A block whose records are all kept: its corner C has C'C = V^-1 with the
// constant diagonal alpha and off-diagonal beta, so the block adds
// alpha diag(n) + beta (n n' - diag(n)) to G for its pattern counts n: NP
// operations per distinct pattern of the block instead of per record.
template <int NP, class PatternOf>
void add_whole_block(const Record* rec, const Span& sp, PatternOf pattern_of, NormalEquations<NP>& ne,
                     GramParts<NP>& parts) {
  std::array<double, NP> n{};
  // One slot more than there are patterns: the unconditional store below
  // writes slot nseen for every record, also once all NP patterns are seen.
  std::array<std::size_t, NP + 1> seen;
  std::size_t nseen = 0;
  double t = 0.0;  // T_m
  for (std::int32_t k = sp.begin; k < sp.end; ++k) {
    const Record& r = rec[k];
    const auto q = static_cast<std::size_t>(pattern_of(r.idx));
    ne.rhs[q] += r.d * r.y + t;
    t += r.c * r.y;
    seen[nseen] = q;  // kept only when q is new to the block (no branch)
    nseen += (n[q] == 0.0) ? 1 : 0;
    n[q] += 1.0;
  }
  // Rows of the patterns seen, each over all NP columns (a fixed trip count).
  for (std::size_t i = 0; i < nseen; ++i) {
    const std::size_t a = seen[i];
    ne.count[a] += static_cast<int>(n[a]);
    parts.diag[a] += (sp.alpha - sp.beta) * n[a];
    const double scale = sp.beta * n[a];
    std::array<double, NP>& row = parts.outer[a];
    for (std::size_t b = 0; b < static_cast<std::size_t>(NP); ++b) row[b] += scale * n[b];
  }
}

// A block of the one-sex setting, record by record with the prefixes P_m, T_m
// and the running vector of the beta_j e(q_j) of the earlier records.
template <int NP, class PatternOf>
void add_one_sex_block(const Record* rec, const Span& sp, PatternOf pattern_of, NormalEquations<NP>& ne,
                       GramParts<NP>& parts) {
  std::array<double, NP> earlier{};
  double p = 0.0;  // P_m
  double t = 0.0;  // T_m
  for (std::int32_t k = sp.begin; k < sp.end; ++k) {
    const Record& r = rec[k];
    const auto q = static_cast<std::size_t>(pattern_of(r.idx));
    const double w = static_cast<double>(r.kept);
    const double dw = w * r.d;
    parts.diag[q] += dw * r.d + p;
    ne.rhs[q] += dw * r.y + t;
    std::array<double, NP>& col = parts.cross[q];
    for (std::size_t g = 0; g < static_cast<std::size_t>(NP); ++g) col[g] += earlier[g];
    // earlier += beta e(q) over the whole vector: an update of one entry
    // would keep the vector out of registers.
    const double beta = dw * r.c + p;
    const std::array<double, NP>& unit = kUnit<NP>[q];
    for (std::size_t g = 0; g < static_cast<std::size_t>(NP); ++g) earlier[g] += unit[g] * beta;
    const double cw = w * r.c;
    p += cw * r.c;
    t += cw * r.y;
    ne.count[q] += r.kept;
  }
}

// G and r of the pattern design (see block_fit.hpp).
template <int NP, bool kOneSex, class PatternOf>
NormalEquations<NP> accumulate(const Record* rec, const std::vector<Span>& spans, PatternOf pattern_of) {
  GramParts<NP> parts;
  NormalEquations<NP> ne;
  for (const Span& sp : spans) {
    if (sp.singles) {
      add_singles<NP, kOneSex>(rec, sp, pattern_of, ne, parts);
    } else if constexpr (kOneSex) {
      add_one_sex_block<NP>(rec, sp, pattern_of, ne, parts);
    } else {
      add_whole_block<NP>(rec, sp, pattern_of, ne, parts);
    }
  }
  for (std::size_t b = 0; b < static_cast<std::size_t>(NP); ++b)
    for (std::size_t a = 0; a < static_cast<std::size_t>(NP); ++a)
      ne.g[a + static_cast<std::size_t>(NP) * b] = (parts.cross[b][a] + parts.cross[a][b]) + parts.outer[a][b] +
                                                   (a == b ? parts.diag[a] : 0.0);
  return ne;
}

// Residual sums of squares of NF fits over the kept records: one backward walk
// per block, later[f] the sum of the fitted values of the later records. Each
// fit's sums take the same steps whatever NF is.
template <int NP, int NF, bool kOneSex, class PatternOf>
std::array<double, NF> residuals(const Record* rec, const std::vector<Span>& spans, PatternOf pattern_of,
                                 const std::array<const std::array<double, NP>*, NF>& fitted) {
  std::array<double, NF> sse{};
  for (const Span& sp : spans) {
    std::array<double, NF> later{};
    for (std::int32_t k = sp.end - 1; k >= sp.begin; --k) {
      const Record& r = rec[k];
      const auto q = static_cast<std::size_t>(pattern_of(r.idx));
      const double w = weight<kOneSex>(r);
      for (std::size_t f = 0; f < static_cast<std::size_t>(NF); ++f) {
        const double v = (*fitted[f])[q];
        const double e = sp.singles ? r.y - r.d * v : (r.y - r.d * v) - r.c * later[f];
        sse[f] += w * (e * e);
        later[f] += v;
      }
    }
  }
  return sse;
}

template <int NP, class PatternOf>
NormalEquations<NP> normal_equations(const WhitenedTrait& trait, int sexonly, PatternOf pattern_of) {
  const auto& spans = trait.selection(sexonly).spans;
  if (sexonly == 1) return accumulate<NP, true>(trait.records(), spans, pattern_of);
  return accumulate<NP, false>(trait.records(), spans, pattern_of);
}

template <int NP, int NF, class PatternOf>
std::array<double, NF> residual_ss(const WhitenedTrait& trait, int sexonly, PatternOf pattern_of,
                                   const std::array<const std::array<double, NP>*, NF>& fitted) {
  const auto& spans = trait.selection(sexonly).spans;
  if (sexonly == 1) return residuals<NP, NF, true>(trait.records(), spans, pattern_of, fitted);
  return residuals<NP, NF, false>(trait.records(), spans, pattern_of, fitted);
}

// b = A r for an n x n matrix A column by column.
template <std::size_t N>
std::array<double, N> times(const std::array<double, N * N>& a, const double* r) {
  std::array<double, N> b{};
  for (std::size_t i = 0; i < N; ++i) {
    double s = 0.0;
    for (std::size_t j = 0; j < N; ++j) s += a[i + N * j] * r[j];
    b[i] = s;
  }
  return b;
}

}  // namespace

NormalEquations<kOneSnpPatterns> one_snp_normal_equations(const WhitenedTrait& trait, const zandik::GenotypeCode* geno, int sexonly) {
  return normal_equations<kOneSnpPatterns>(trait, sexonly, OneSnpPattern{geno});
}

NormalEquations<kPairPatterns> pair_normal_equations(const WhitenedTrait& trait, const zandik::GenotypeCode* geno1, const zandik::GenotypeCode* geno2,
                                                     int sexonly) {
  return normal_equations<kPairPatterns>(trait, sexonly, PairPattern{geno1, geno2});
}

double one_snp_residual_ss(const WhitenedTrait& trait, const zandik::GenotypeCode* geno, int sexonly,
                           const std::array<double, kOneSnpPatterns>& fitted) {
  return residual_ss<kOneSnpPatterns, 1>(trait, sexonly, OneSnpPattern{geno}, {&fitted})[0];
}

double pair_residual_ss(const WhitenedTrait& trait, const zandik::GenotypeCode* geno1, const zandik::GenotypeCode* geno2, int sexonly,
                        const std::array<double, kPairPatterns>& fitted) {
  return residual_ss<kPairPatterns, 1>(trait, sexonly, PairPattern{geno1, geno2}, {&fitted})[0];
}

std::array<double, 2> pair_residual_ss(const WhitenedTrait& trait, const zandik::GenotypeCode* geno1, const zandik::GenotypeCode* geno2, int sexonly,
                                       const std::array<double, kPairPatterns>& full,
                                       const std::array<double, kPairPatterns>& reduced) {
  return residual_ss<kPairPatterns, 2>(trait, sexonly, PairPattern{geno1, geno2}, {&full, &reduced});
}

void whitened_ginv(int n, double* a, double varres) {
  const double scale = (varres > 0.0 && std::isfinite(varres)) ? varres : 1.0;
  const std::size_t nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  for (std::size_t k = 0; k < nn; ++k) a[k] *= scale;
  zandik::GINV(n, a);
  for (std::size_t k = 0; k < nn; ++k) a[k] *= scale;
}

ClassMeansFit fit_class_means(const WhitenedTrait& trait, const zandik::GenotypeCode* geno, int sexonly) {
  const NormalEquations<kOneSnpPatterns> ne = one_snp_normal_equations(trait, geno, sexonly);
  ClassMeansFit fit;
  for (std::size_t c = 0; c < 3; ++c) {
    fit.count[c] = ne.count[c];
    fit.nused += ne.count[c];
  }
  if (fit.nused > 0)
    for (std::size_t c = 0; c < 3; ++c)
      fit.freq[c] = static_cast<double>(fit.count[c]) / static_cast<double>(fit.nused);
  // With every count at least 1 the frequencies are at least 1 / 2^31: their
  // product cannot underflow, so it is above 0 exactly when no class is empty.
  fit.testable = fit.freq[0] * fit.freq[1] * fit.freq[2] > 0.0;
  if (!fit.testable) return fit;
  for (std::size_t j = 0; j < 3; ++j) {
    fit.rhs[j] = ne.rhs[j];
    for (std::size_t i = 0; i < 3; ++i) fit.inverse[i + 3 * j] = ne.g[i + kOneSnpPatterns * j];
  }
  whitened_ginv(3, fit.inverse.data(), trait.varres());
  fit.mean = times<3>(fit.inverse, fit.rhs.data());
  return fit;
}

CellMeansFit fit_cell_means(const WhitenedTrait& trait, const zandik::GenotypeCode* geno1, const zandik::GenotypeCode* geno2, int sexonly) {
  CellMeansFit fit;
  fit.ne = pair_normal_equations(trait, geno1, geno2, sexonly);
  for (std::size_t k = 0; k < kCells; ++k) fit.nused += fit.ne.count[k];
  double product = 1.0;
  for (std::size_t a = 0; a < 3; ++a) {
    for (std::size_t b = 0; b < 3; ++b) {
      const int n = fit.ne.count[3 * a + b];
      const double f = fit.nused > 0 ? static_cast<double>(n) / static_cast<double>(fit.nused) : 0.0;
      fit.gfrq[a + 3 * b] = f;
      product *= f;
    }
  }
  fit.testable = product > 0.0;
  if (!fit.testable) return fit;
  for (std::size_t j = 0; j < kCells; ++j)
    for (std::size_t i = 0; i < kCells; ++i) fit.inverse[i + kCells * j] = fit.ne.g[i + kPairPatterns * j];
  whitened_ginv(kCells, fit.inverse.data(), trait.varres());
  fit.mean = times<kCells>(fit.inverse, fit.ne.rhs.data());
  return fit;
}

}  // namespace zandik2::block_fit

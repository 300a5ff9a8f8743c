"""The genotype test library, computed exactly: single-locus and two-locus
tests, allele and genotype effects, the epistasis decomposition (PARTITION,
MYGE, EMHAPFRQ) and the ranking routines.

Trait values are Fractions (the exact values of the doubles the programs
hold), so every count, mean, sum of squares, contrast, F and t^2 is exact;
only EMHAPFRQ's iteration, the square roots and the distribution tails are
50-digit decimals. A result that no probability can be formed for follows
the programs' rules: error degrees of freedom of 0 or less give p-values 1
and t values 0; residuals that are zero or rounding noise (SSE at most
(16 u)^2 of the sum of squares of the used trait values, u = 2^-53) leave
no error variance, and then a between-class or interaction sum of squares,
or a contrast's differences, beyond the programs' rounding bounds give p 0
and t infinite, anything else p 1 and t 0; an empty genotype class or
two-locus cell gives the not-testable value 0.999 everywhere."""
from dataclasses import dataclass
from decimal import Decimal
from fractions import Fraction

import hp

NOT_TESTABLE = Decimal("0.999")
UNIT = Fraction(1, 2**53)
NOISE = (16 * UNIT) ** 2
INF = Decimal("Infinity")
HALF = Fraction(1, 2)

# Alleles carried by genotype 0 ("11"), 1 ("12") and 2 ("22").
ALLELES = ((0, 0), (0, 1), (1, 1))


def no_variance(df, sse, sumsq, noise=NOISE):
    """True when no probability can be formed: no error degrees of freedom,
    or residuals that are zero or rounding noise."""
    noise = hp.to_dec(noise) if isinstance(sumsq, Decimal) else noise
    return df <= 0 or sse <= 0 or sse <= sumsq * min(noise, Fraction(1, 10**20))


def exact_fit_contrast(est, centred, rounding, df):
    """A contrast without error variance: t infinite and p 0 when its
    differences exceed their rounding (and there are error degrees of
    freedom), else t 0 and p 1."""
    if df > 0 and abs(centred) > rounding:
        return Contrast(est, INF, Decimal(0))
    return Contrast(est, Decimal(0), Decimal(1))


def contrast_differences(rows, m, weights, units):
    """Per contrast row: the differences sum_k c_k (m_k - mbar), mbar the
    weighted mean, and their rounding bound units sum_k |c_k| (|m_k - mbar| +
    |mbar|)."""
    d = hp.to_dec
    m = [d(x) if isinstance(x, Fraction) else x for x in m]
    weights = [d(x) if isinstance(x, Fraction) else x for x in weights]
    units = d(units) if isinstance(units, Fraction) else units
    rows = [[d(c) if isinstance(c, Fraction) else c for c in row] for row in rows]
    mbar = sum(w * x for w, x in zip(weights, m)) / sum(weights)
    out = []
    for row in rows:
        centred = sum(c * (x - mbar) for c, x in zip(row, m))
        bound = units * sum(abs(c) * (abs(x - mbar) + abs(mbar)) for c, x in zip(row, m))
        out.append((centred, bound))
    return out


@dataclass
class Contrast:
    est: Fraction          # signed estimate
    t: Decimal             # absolute t value
    p: Decimal             # two-sided p-value
    se: Decimal = None     # standard error (None when no variance)


@dataclass
class OneSnp:
    """Result of ONE_SNP_TEST and ONE_SNP_TEST1 (and the _SEX members)."""
    nused: int
    testable: bool
    pm: Decimal = NOT_TESTABLE
    contrasts: tuple = ()  # a, d


def used_individuals(pheno, genos, misscode, sex, sexcode):
    """Indices of the used individuals: (one-sex routines) of sex sexcode,
    with a trait value and genotype codes 0, 1 or 2 at every SNP given."""
    out = []
    for i, y in enumerate(pheno):
        if sex is not None and sex[i] != sexcode:
            continue
        if y == misscode:
            continue
        if all(g[i] in (0, 1, 2) for g in genos):
            out.append(i)
    return out


def ONE_SNP_TEST(pheno, geno, nfixdf, misscode, sex=None, sexcode=None):
    """One-way analysis of the trait over the three genotype classes: P_m and
    the a and d contrasts. The detail routines give the same values."""
    used = used_individuals(pheno, [geno], misscode, sex, sexcode)
    n = [0, 0, 0]
    s = [Fraction(0)] * 3
    sumsq = Fraction(0)
    for i in used:
        c = geno[i]
        n[c] += 1
        s[c] += pheno[i]
        sumsq += pheno[i] ** 2
    N = sum(n)
    if n[0] * n[1] * n[2] == 0:
        return OneSnp(N, False)
    df = N - nfixdf - 3
    p = [Fraction(nc, N) for nc in n]
    m = [s[c] / n[c] for c in range(3)]
    sse = sumsq - sum(s[c] * m[c] for c in range(3))
    ssg = sum(n[c] * m[c] ** 2 for c in range(3)) - sum(n[c] * m[c] for c in range(3)) ** 2 / N
    K = [[p[0] / (p[1] / 2 + p[0]), p[1] / (2 * p[0] + p[1]) - p[1] / (2 * p[2] + p[1]),
          -(p[2] / (p[1] / 2 + p[2]))],
         [-HALF, Fraction(1), -HALF]]
    est = [sum(K[j][c] * m[c] for c in range(3)) for j in range(2)]
    if no_variance(df, sse, sumsq):
        big = max(abs(x) for x in m)
        pm = Decimal(0) if df > 0 and ssg > N * (8 * UNIT * big) ** 2 else Decimal(1)
        diffs = contrast_differences(K, m, p, 16 * UNIT)
        return OneSnp(N, True, pm, tuple(exact_fit_contrast(e, c, b, df) for e, (c, b) in zip(est, diffs)))
    mse = sse / df
    F = ssg / (2 * mse)
    pm = hp.f_upper(F, 2, df) if F >= 0 else Decimal(1)
    contrasts = []
    for j in range(2):
        v = sum(K[j][c] ** 2 / n[c] for c in range(3)) * mse
        t2 = est[j] ** 2 / v
        contrasts.append(Contrast(est[j], hp.sqrt(t2), hp.t_two_sided(t2, df), hp.sqrt(v)))
    return OneSnp(N, True, pm, tuple(contrasts))


@dataclass
class OneEffect:
    """ONE_EFFECT: effects and frequencies of the alleles (itest 2) or
    genotypes (itest 3) and their order, largest effect first."""
    effects: list
    freqs: list
    order: list  # row numbers 1..


def ONE_EFFECT(pheno, geno, itest, misscode, sex=None, sexcode=None):
    used = used_individuals(pheno, [geno], misscode, sex, sexcode)
    n = [0, 0, 0]
    s = [Fraction(0)] * 3
    for i in used:
        n[geno[i]] += 1
        s[geno[i]] += pheno[i]
    N = sum(n)
    p = [Fraction(nc, N) if N else Fraction(0) for nc in n]
    return one_effect_values(itest, n, p, [s[c] / n[c] if n[c] else None for c in range(3)])


def one_effect_values(itest, n, p, m):
    """The effects, frequencies and order from the class counts n, the class
    frequencies p and the class means m (exact or high-precision)."""
    N = sum(n)
    if itest == 2:
        f1 = p[1] / 2 + p[0]
        freqs = [f1, (1 - f1) if N else Fraction(0), Fraction(0)]
    else:
        freqs = list(p)
    if n[0] * n[1] * n[2] == 0:
        return OneEffect([0, 0, 0], freqs, [1, 1, 1])
    mu = (p[0] * m[0] + p[1] * m[1]) + p[2] * m[2]
    alpha1 = (p[0] * m[0] + (p[1] * m[1]) / 2) / (p[1] / 2 + p[0])
    alpha2 = (p[2] * m[2] + (p[1] * m[1]) / 2) / (p[1] / 2 + p[2])
    if itest == 2:
        effects = [alpha1 - mu, alpha2 - mu, 0]
        return OneEffect(effects, freqs, MYORDER(effects[:2]) + [None])
    effects = [(mu + m[0]) - 2 * alpha1, ((mu + m[1]) - alpha1) - alpha2, (mu + m[2]) - 2 * alpha2]
    return OneEffect(effects, freqs, MYORDER(effects))


# ---------------------------------------------------------------------------
# Epistasis decomposition
# ---------------------------------------------------------------------------

def EMHAPFRQ(pa1, pb1, fq11, fq12, fq21, fq22):
    """Haplotype frequencies h11, h12, h21, h22 by EM over the phases of the
    double heterozygotes, in 50-digit decimals; the first is the last iterate,
    the other three come from the iterate before it."""
    pa1, pb1, fq11, fq12, fq21, fq22 = (hp.to_dec(x) for x in (pa1, pb1, fq11, fq12, fq21, fq22))
    u = ((fq12 + fq21) / 2 + fq11) + fq22 / 4
    change = Decimal(1)
    cycles = 0
    while change > hp.EM_TOL:
        h12 = pa1 - u
        h21 = pb1 - u
        h22 = ((1 - pa1) - pb1) + u
        r = ((u * fq22) * h22) / (h12 * h21 + u * h22)
        un = ((fq12 + fq21) + r) / 2 + fq11
        change = abs(un - u)
        u = un
        cycles += 1
        if abs(change - hp.EM_TOL) <= hp.EM_TOL * Decimal("1E-8"):
            hp.note("EMHAPFRQ: a change of %s lies at the tolerance; a double computation may "
                    "stop one iteration earlier or later" % change)
        if cycles >= 1000000:
            break
    return [u, h12, h21, h22]


def epistasis_effects(G):
    """The construction that PARTITION and MYGE share: from the 3 x 3
    frequency table G (Fractions), the haplotype frequencies and every effect
    vector (nine cell coefficients, cell index 3a + b with 0-based a, b)."""
    gA = [(G[a][0] + G[a][1]) + G[a][2] for a in range(3)]
    gB = [(G[0][b] + G[1][b]) + G[2][b] for b in range(3)]
    pA = [gA[1] * HALF + gA[0], gA[1] * HALF + gA[2]]
    pB = [gB[1] * HALF + gB[0], gB[1] * HALF + gB[2]]
    qA = [[G[1][b] * HALF + G[0][b] for b in range(3)], [G[1][b] * HALF + G[2][b] for b in range(3)]]
    qB = [[G[a][1] * HALF + G[a][0], G[a][1] * HALF + G[a][2]] for a in range(3)]
    hdec = EMHAPFRQ(pA[0], pB[0], G[0][0], G[0][1], G[1][0], G[1][1])
    h = [[hp.to_frac(hdec[0]), hp.to_frac(hdec[1])], [hp.to_frac(hdec[2]), hp.to_frac(hdec[3])]]

    def vec(entries):
        v = [Fraction(0)] * 9
        for (a, b), x in entries.items():
            v[3 * a + b] = x
        return v

    def minus(v, *terms):
        out = list(v)
        for t in terms:
            out = [x - y for x, y in zip(out, t)]
        return out

    def times(c, v):
        return [c * x for x in v]

    M = vec({(a, b): G[a][b] for a in range(3) for b in range(3)})
    XA = [vec({**{(0, b): G[0][b] / pA[0] for b in range(3)}, **{(1, b): G[1][b] * HALF / pA[0] for b in range(3)}}),
          vec({**{(1, b): G[1][b] * HALF / pA[1] for b in range(3)}, **{(2, b): G[2][b] / pA[1] for b in range(3)}})]
    XB = [vec({**{(a, 0): G[a][0] / pB[0] for a in range(3)}, **{(a, 1): G[a][1] * HALF / pB[0] for a in range(3)}}),
          vec({**{(a, 1): G[a][1] * HALF / pB[1] for a in range(3)}, **{(a, 2): G[a][2] / pB[1] for a in range(3)}})]
    XGA = [vec({(a, b): G[a][b] / gA[a] for b in range(3)}) for a in range(3)]
    XGB = [vec({(a, b): G[a][b] / gB[b] for a in range(3)}) for b in range(3)]
    D = h[0][0] * h[1][1] + h[0][1] * h[1][0]
    cis = h[0][0] * HALF * h[1][1] * G[1][1] / D      # double heterozygote, phase 11/22
    trans = h[0][1] * HALF * h[1][0] * G[1][1] / D    # phase 12/21
    XH = [[vec({(0, 0): G[0][0] / h[0][0], (0, 1): G[0][1] * HALF / h[0][0],
                (1, 0): G[1][0] * HALF / h[0][0], (1, 1): cis / h[0][0]}),
           vec({(0, 1): G[0][1] * HALF / h[0][1], (0, 2): G[0][2] / h[0][1],
                (1, 1): trans / h[0][1], (1, 2): G[1][2] * HALF / h[0][1]})],
          [vec({(1, 0): G[1][0] * HALF / h[1][0], (1, 1): trans / h[1][0],
                (2, 0): G[2][0] / h[1][0], (2, 1): G[2][1] * HALF / h[1][0]}),
           vec({(1, 1): cis / h[1][1], (1, 2): G[1][2] * HALF / h[1][1],
                (2, 1): G[2][1] * HALF / h[1][1], (2, 2): G[2][2] / h[1][1]})]]
    XQA = [[vec({(0, b): G[0][b] / qA[0][b], (1, b): G[1][b] * HALF / qA[0][b]}) for b in range(3)],
           [vec({(1, b): G[1][b] * HALF / qA[1][b], (2, b): G[2][b] / qA[1][b]}) for b in range(3)]]
    XQB = [[vec({(a, 0): G[a][0] / qB[a][0], (a, 1): G[a][1] * HALF / qB[a][0]}),
            vec({(a, 1): G[a][1] * HALF / qB[a][1], (a, 2): G[a][2] / qB[a][1]})] for a in range(3)]

    a_ = [minus(XA[i], M) for i in range(2)]
    b_ = [minus(XB[j], M) for j in range(2)]
    dA = [minus(XGA[a], M, *[a_[i] for i in ALLELES[a]]) for a in range(3)]
    dB = [minus(XGB[b], M, *[b_[j] for j in ALLELES[b]]) for b in range(3)]
    aa = [[minus(XH[i][j], M, a_[i], b_[j]) for j in range(2)] for i in range(2)]
    ad = [[minus(XQA[i][b], M, a_[i], *[b_[j] for j in ALLELES[b]], dB[b],
                 *[aa[i][j] for j in ALLELES[b]]) for b in range(3)] for i in range(2)]
    da = [[minus(XQB[a][j], M, *[a_[i] for i in ALLELES[a]], b_[j], dA[a],
                 *[aa[i][j] for i in ALLELES[a]]) for j in range(2)] for a in range(3)]
    dd = [[minus(vec({(a, b): Fraction(1)}), M, *[a_[i] for i in ALLELES[a]], *[b_[j] for j in ALLELES[b]],
                 dA[a], dB[b], *[aa[i][j] for i in ALLELES[a] for j in ALLELES[b]],
                 *[ad[i][b] for i in ALLELES[a]], *[da[a][j] for j in ALLELES[b]])
           for b in range(3)] for a in range(3)]
    return dict(h=hdec, qA=qA, qB=qB, aa=aa, ad=ad, da=da, dd=dd)


W = (-HALF, Fraction(1), -HALF)  # genotype weights
S = (1, -1)                      # allele weights


def PARTITION(G):
    """Coefficients of the AA, AD, DA and DD contrasts over the nine cell
    means (rows of nine Fractions)."""
    e = epistasis_effects(G)
    aa, ad, da, dd = e["aa"], e["ad"], e["da"], e["dd"]
    rows = []
    for k in range(9):
        AA = ((aa[0][0][k] - aa[0][1][k]) - aa[1][0][k]) + aa[1][1][k]
        AD = ((ad[0][1][k] - (ad[0][0][k] + ad[0][2][k]) / 2) - ad[1][1][k]) + (ad[1][0][k] + ad[1][2][k]) / 2
        DA = ((da[1][0][k] - (da[0][0][k] + da[2][0][k]) / 2) - da[1][1][k]) + (da[0][1][k] + da[2][1][k]) / 2
        DD = sum(W[a] * W[b] * dd[a][b][k] for a in range(3) for b in range(3))
        rows.append((AA, AD, DA, DD))
    return [[rows[k][j] for k in range(9)] for j in range(4)]


def MYGE(G):
    """Coefficient vectors and class frequencies of every epistasis value:
    valcoef[t] is the list of R(t) vectors of effect type t (0 AA, 1 AD,
    2 DA, 3 DD), valfrq[t] the nine frequencies (0 past R(t))."""
    e = epistasis_effects(G)
    aa, ad, da, dd, qA, qB, h = e["aa"], e["ad"], e["da"], e["dd"], e["qA"], e["qB"], e["h"]
    valcoef = [[aa[0][0], aa[0][1], aa[1][0], aa[1][1]],
               [ad[0][0], ad[0][1], ad[0][2], ad[1][0], ad[1][1], ad[1][2]],
               [da[0][0], da[1][0], da[2][0], da[0][1], da[1][1], da[2][1]],
               [dd[a][b] for a in range(3) for b in range(3)]]
    valfrq = [list(h) + [0] * 5,
              qA[0] + qA[1] + [0] * 3,
              [qB[0][0], qB[1][0], qB[2][0], qB[0][1], qB[1][1], qB[2][1]] + [0] * 3,
              [G[a][b] for a in range(3) for b in range(3)]]
    return valcoef, valfrq


# ---------------------------------------------------------------------------
# Two-locus test and effects
# ---------------------------------------------------------------------------

@dataclass
class TwoSnp:
    """Result of TWO_SNP_TEST and TWO_SNP_TEST1 (and the _SEX members)."""
    testable: bool
    pi: Decimal = NOT_TESTABLE
    contrasts: tuple = ()  # AA, AD, DA, DD


def cells_of(pheno, geno1, geno2, misscode, sex, sexcode):
    used = used_individuals(pheno, [geno1, geno2], misscode, sex, sexcode)
    n = [0] * 9
    s = [Fraction(0)] * 9
    sumsq = Fraction(0)
    for i in used:
        k = 3 * geno1[i] + geno2[i]
        n[k] += 1
        s[k] += pheno[i]
        sumsq += pheno[i] ** 2
    return n, s, sumsq


def additive_cell_fit(n, s):
    """Fitted cell values of the additive two-locus model (intercept and two
    genotype indicators per SNP, "11" the reference level) by GINV."""
    z = [[Fraction(1), Fraction(int(k // 3 == 1)), Fraction(int(k // 3 == 2)),
          Fraction(int(k % 3 == 1)), Fraction(int(k % 3 == 2))] for k in range(9)]
    ztz = [[sum(n[k] * z[k][r] * z[k][c] for k in range(9)) for c in range(5)] for r in range(5)]
    zty = [sum(s[k] * z[k][r] for k in range(9)) for r in range(5)]
    g, _pivots, _kept = hp.GINV(ztz)
    beta = hp.matvec(g, zty)
    return [sum(z[k][u] * beta[u] for u in range(5)) for k in range(9)]


def TWO_SNP_TEST(pheno, geno1, geno2, nfixdf, misscode, sex=None, sexcode=None):
    """Interaction F test and the four epistasis contrasts of a SNP pair."""
    n, s, sumsq = cells_of(pheno, geno1, geno2, misscode, sex, sexcode)
    if min(n) == 0:
        return TwoSnp(False)
    N = sum(n)
    df = N - nfixdf - 9
    G = [[Fraction(n[3 * a + b], N) for b in range(3)] for a in range(3)]
    concoef = PARTITION(G)
    m = [s[k] / n[k] for k in range(9)]
    sse = sumsq - sum(s[k] * m[k] for k in range(9))
    est = [sum(concoef[j][k] * m[k] for k in range(9)) for j in range(4)]
    if no_variance(df, sse, sumsq):
        fitted = additive_cell_fit(n, s)
        extra = sum(n[k] * (m[k] - fitted[k]) ** 2 for k in range(9))
        rounding = 16 * UNIT * Fraction(N, min(n)) * max(abs(x) for x in m)
        pi = Decimal(0) if df > 0 and extra > N * rounding ** 2 else Decimal(1)
        diffs = contrast_differences(concoef, [hp.to_dec(x) for x in m], [Decimal(x) for x in n],
                                     hp.to_dec(64 * UNIT))
        return TwoSnp(True, pi, tuple(exact_fit_contrast(e, c, b, df) for e, (c, b) in zip(est, diffs)))
    mse = sse / df
    contrasts = []
    for j in range(4):
        v = sum(concoef[j][k] ** 2 / n[k] for k in range(9)) * mse
        t2 = est[j] ** 2 / v
        contrasts.append(Contrast(est[j], hp.sqrt(t2), hp.t_two_sided(t2, df), hp.sqrt(v)))
    fitted = additive_cell_fit(n, s)
    extra = sum(n[k] * (m[k] - fitted[k]) ** 2 for k in range(9))  # SSE_add - SSE_full
    pi = hp.f_upper(extra / (4 * mse), 4, df)
    return TwoSnp(True, pi, tuple(contrasts))


R_VALUES = (4, 6, 6, 9)


@dataclass
class TwoEffect:
    """TWO_EFFECT: the R values of the effect type, their frequencies and
    their order (value numbers 1..R, largest first)."""
    values: list
    freqs: list
    order: list
    testable: bool


def TWO_EFFECT(pheno, geno1, geno2, misscode, itest, sex=None, sexcode=None):
    n, s, _sumsq = cells_of(pheno, geno1, geno2, misscode, sex, sexcode)
    return two_effect_values(itest, n, [s[k] / n[k] if n[k] else None for k in range(9)])


def two_effect_values(itest, n, m):
    """Values, frequencies and order of a pair's effect type from its cell
    counts and cell means; a pair with an empty cell gets values 0, ranks 1
    and frequencies 0 (the report tables start at 0)."""
    if min(n) == 0:
        return TwoEffect([0] * 9, [0] * 9, [1] * 9, False)
    N = sum(n)
    G = [[Fraction(n[3 * a + b], N) for b in range(3)] for a in range(3)]
    valcoef, valfrq = MYGE(G)
    t = itest - 2
    R = R_VALUES[t]
    coef = valcoef[t]
    if isinstance(m[0], Decimal):
        coef = [[hp.to_dec(c) for c in row] for row in coef]
    values = [sum(coef[r][k] * m[k] for k in range(9)) for r in range(R)]
    return TwoEffect(values + [0] * (9 - R), valfrq[t], MYORDER(values), True)


# ---------------------------------------------------------------------------
# Ranking
# ---------------------------------------------------------------------------

def MYSORT(val, plist):
    """Row (1-based) at which val enters the ascending list plist, by the
    fixed bisection whose probes decide where ties land."""
    nlist = len(plist)
    if val < plist[0]:
        return 1
    lo, hi, ipos = 1, nlist, 0
    while ipos == 0:
        mid = (lo + hi) // 2
        if val > plist[mid - 1]:
            lo = mid
        elif val < plist[mid - 1]:
            hi = mid
        else:
            ipos = mid
        if hi - lo <= 1:
            ipos = hi
    return ipos


def MYORDER(values):
    """Indices 1..n of the values, largest first, equal values in index order
    (exchange passes over neighbouring values)."""
    work = list(values)
    order = list(range(1, len(values) + 1))
    n = len(values)
    for i in range(1, n):
        for j in range(n - i):
            if work[j] < work[j + 1]:
                work[j], work[j + 1] = work[j + 1], work[j]
                order[j], order[j + 1] = order[j + 1], order[j]
    return order

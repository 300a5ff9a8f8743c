"""High-precision numerics of the oracle: exact rationals where the arithmetic
is rational, 50-digit decimals where it is not (square roots, logarithms, the
EM and variance-component iterations, the distribution tails).

Everything here is the Python standard library only, so that the oracle runs
on any machine with a Python 3 interpreter.
"""
import decimal
import struct
from decimal import Decimal
from fractions import Fraction

DIGITS = 50
CONTEXT = decimal.Context(prec=DIGITS, Emin=-999999, Emax=999999,
                          traps=[decimal.DivisionByZero, decimal.Overflow,
                                 decimal.InvalidOperation])
decimal.setcontext(CONTEXT)

# Working precision of the distribution tails: a few guard digits over DIGITS.
TAIL_DIGITS = DIGITS + 10

INF = Decimal("Infinity")


def float32(value):
    """The double nearest to the single-precision constant `value`."""
    return struct.unpack("f", struct.pack("f", value))[0]


# Pivot bound of GINV and tolerance of EMHAPFRQ: single-precision constants.
GINV_TOL = Fraction(float32(1.0e-7))
EM_TOL = Decimal(float32(1.0e-6))

# 60 digits of pi (checked against Machin's formula by the self-test).
PI = Decimal("3.14159265358979323846264338327950288419716939937510582097494")

# Relative distance from a rounding boundary within which a double computation
# may land on either side of it. zandik3 and zandik2 run their variance-
# component iteration on the trait's own scale (the trait divided by a power of
# two), so they stop the same convergent iteration at a slightly different
# point, a relative 1E-6 at most for any iteration that converges at a rate
# below 0.999 a cycle.
REL_TOL_DOUBLE = Fraction(1, 10**9)
REL_TOL_ITERATION = Fraction(1, 10**6)
REL_TOL = REL_TOL_DOUBLE


def to_dec(x):
    """A Fraction, int, float or Decimal as a Decimal of the current precision."""
    if isinstance(x, Decimal):
        return +x
    if isinstance(x, Fraction):
        return Decimal(x.numerator) / Decimal(x.denominator)
    if isinstance(x, float):
        return +Decimal(x)
    return Decimal(x)


def to_frac(x):
    """A Decimal, float or int as the exact Fraction of its value."""
    if isinstance(x, Fraction):
        return x
    return Fraction(x)


def sqrt(x):
    return to_dec(x).sqrt()


# ---------------------------------------------------------------------------
# Generalized inverse
# ---------------------------------------------------------------------------

def GINV(a, tol=None):
    """Symmetric generalized inverse of the symmetric positive semi-definite
    matrix whose diagonal and lower triangle the n x n list of rows `a` holds.

    Column k is dropped when its pivot, the diagonal entry less what the kept
    columns before it explain, is below the pivot bound; the kept block is
    inverted and every row and column of a dropped pivot is zero. Works on
    Fractions (exact) or Decimals alike; the pivots come from an LDL'
    factorization, which equals the square-root-free form of the column-by-
    column Cholesky factorization. Returns (inverse, pivots, kept)."""
    n = len(a)
    if tol is None:
        tol = GINV_TOL
    if n and isinstance(a[0][0], Decimal):
        tol = to_dec(tol)
        zero = Decimal(0)
    else:
        zero = Fraction(0)
    low = [[a[max(i, j)][min(i, j)] for j in range(n)] for i in range(n)]
    lfac = [[zero] * n for _ in range(n)]
    dpiv = [zero] * n
    kept = []
    pivots = []
    scale = max([abs(low[k][k]) for k in range(n)], default=0)
    for k in range(n):
        s = low[k][k]
        for i in kept:
            s -= lfac[k][i] * lfac[k][i] * dpiv[i]
        pivots.append(s)
        if abs(s - tol) <= scale * to_frac(Decimal("1E-12")) if isinstance(s, Fraction) else \
                abs(s - tol) <= scale * Decimal("1E-12"):
            note("GINV: a pivot of %s lies at the bound 1.0E-7; a double computation may keep or "
                 "drop that column the other way" % to_dec(s))
        if s < tol:
            continue
        dpiv[k] = s
        for j in range(k + 1, n):
            t = low[j][k]
            for i in kept:
                t -= lfac[j][i] * lfac[k][i] * dpiv[i]
            lfac[j][k] = t / s
        kept.append(k)
    block = invert([[low[i][j] for j in kept] for i in kept])
    out = [[zero] * n for _ in range(n)]
    for bi, i in enumerate(kept):
        for bj, j in enumerate(kept):
            out[i][j] = block[bi][bj]
    return out, pivots, kept


def invert(m):
    """Inverse of a nonsingular square matrix by Gauss-Jordan elimination with
    the largest pivot of each column."""
    n = len(m)
    a = [list(row) + [type(row[0])(1) if i == j else type(row[0])(0) for j in range(n)]
         for i, row in enumerate(m)] if n else []
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(a[r][c]))
        a[c], a[p] = a[p], a[c]
        piv = a[c][c]
        a[c] = [v / piv for v in a[c]]
        for r in range(n):
            if r != c and a[r][c] != 0:
                f = a[r][c]
                a[r] = [v - f * w for v, w in zip(a[r], a[c])]
    return [row[n:] for row in a]


def matvec(m, v):
    out = []
    for row in m:
        s = 0
        for x, y in zip(row, v):
            s += x * y
        out.append(s)
    return out


# ---------------------------------------------------------------------------
# Distribution tails by the regularized incomplete beta function
# ---------------------------------------------------------------------------

_LNGAMMA = {}


def ln_gamma_half(a):
    """ln Gamma(a) for a positive multiple of 1/2 (a Fraction), exactly from
    Gamma(1) = 1, Gamma(1/2) = sqrt(pi) and Gamma(a + 1) = a Gamma(a)."""
    if a in _LNGAMMA:
        return _LNGAMMA[a]
    if a.denominator not in (1, 2) or a <= 0:
        raise ValueError("ln_gamma_half needs a positive multiple of 1/2")
    with decimal.localcontext() as ctx:
        ctx.prec = TAIL_DIGITS
        base = Fraction(1) if a.denominator == 1 else Fraction(1, 2)
        ln = Decimal(0) if base == 1 else PI.sqrt().ln()
        prod = Decimal(1)
        k = base
        while k < a:
            prod *= to_dec(k)
            if prod.adjusted() > 1000:
                ln += prod.ln()
                prod = Decimal(1)
            k += 1
        ln += prod.ln()
    _LNGAMMA[a] = ln
    return ln


def _beta_cf(a, b, x):
    """Continued fraction of the incomplete beta function (modified Lentz),
    in the working precision of the caller."""
    tiny = Decimal(10) ** -(TAIL_DIGITS * 4)
    eps = Decimal(10) ** -(TAIL_DIGITS + 2)
    qab, qap, qam = a + b, a + 1, a - 1
    d0 = 1 - qab * x / qap
    state = {"c": Decimal(1), "d": 1 / (d0 if abs(d0) >= tiny else tiny)}

    def step(coef):
        """One term of the fraction: the factor by which it changes h."""
        d = 1 + coef * state["d"]
        c = 1 + coef / state["c"]
        state["d"] = 1 / (d if abs(d) >= tiny else tiny)
        state["c"] = c if abs(c) >= tiny else tiny
        return state["d"] * state["c"]

    h = state["d"]
    for m in range(1, 100001):
        m2 = 2 * m
        h *= step(m * (b - m) * x / ((qam + m2) * (a + m2)))
        delta = step(-(a + m) * (qab + m) * x / ((a + m2) * (qap + m2)))
        h *= delta
        if abs(delta - 1) < eps:
            return h
    raise ArithmeticError("incomplete beta continued fraction does not converge")


def betai(a, b, x):
    """Regularized incomplete beta function I_x(a, b) for a, b positive
    multiples of 1/2 (Fractions) and x a Fraction in [0, 1], as a Decimal.
    The continued fraction is evaluated on the side where it converges fast,
    the other side by I_x(a, b) = 1 - I_{1-x}(b, a)."""
    if x <= 0:
        return Decimal(0)
    if x >= 1:
        return Decimal(1)
    with decimal.localcontext() as ctx:
        ctx.prec = TAIL_DIGITS
        xd, yd = to_dec(x), to_dec(1 - x)
        ad, bd = to_dec(a), to_dec(b)
        lnbeta = ln_gamma_half(a) + ln_gamma_half(b) - ln_gamma_half(a + b)
        front = (ad * xd.ln() + bd * yd.ln() - lnbeta).exp()
        if x < (a + 1) / (a + b + 2):
            result = front * _beta_cf(ad, bd, xd) / ad
        else:
            result = 1 - front * _beta_cf(bd, ad, yd) / bd
    return +result


def f_upper(f, dfn, dfd):
    """Upper-tail probability of the F distribution with dfn and dfd degrees
    of freedom at the rational statistic f >= 0."""
    if f <= 0:
        return Decimal(1)
    x = Fraction(dfd) / (Fraction(dfd) + Fraction(dfn) * f)
    return betai(Fraction(dfd, 2), Fraction(dfn, 2), x)


def t_two_sided(t2, df):
    """Two-sided p-value of Student's t with df degrees of freedom, given the
    square t2 of the statistic (a Fraction)."""
    if t2 <= 0:
        return Decimal(1)
    x = Fraction(df) / (Fraction(df) + t2)
    return betai(Fraction(df, 2), Fraction(1, 2), x)


# ---------------------------------------------------------------------------
# Notes: cases where a double computation may legitimately differ
# ---------------------------------------------------------------------------

NOTES = []


def note(message):
    if message not in NOTES:
        NOTES.append(message)

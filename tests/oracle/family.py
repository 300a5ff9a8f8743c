"""Family structure of zandik3 and zandik2: the family rule and counts, the
whitening matrix MYL, the variance-component iteration and zandik3's GLS
adjusted values, in 50-digit decimals.

MYL's matrix is applied through its structure: row i of the trailing s x s
corner holds d(m) on the diagonal and c(m) right of it, m = s - i being the
number of later records of the family, so L v and L' v are linear in s."""
from dataclasses import dataclass
from decimal import Decimal

import hp
from freeform import OracleInputError

VCTOL = Decimal("1E-9")
MAXVCITER = 500
NOISE = Decimal("1E-20")  # the ceiling of the rule
UNIT = Decimal(2) ** -53


def family_sizes(keys):
    """The family rule on the integer key pairs of the records in family
    order: a record opens a new family when its first key is 0, or when both
    keys differ from the record before it. Returns famsize."""
    sizes = []
    for i, (k1, k2) in enumerate(keys):
        if i == 0 or k1 == 0 or (k1 != keys[i - 1][0] and k2 != keys[i - 1][1]):
            sizes.append(1)
        else:
            sizes[-1] += 1
    return sizes


def family_used(sizes, present):
    """famused: per family, the records with a value of the trait."""
    out, at = [], 0
    for s in sizes:
        out.append(sum(1 for i in range(at, at + s) if present[i]))
        at += s
    return out


def myl_rows(varfam, varres, n):
    """d(m) and c(m), m = 0 .. n-1, of MYL's matrix for the two components."""
    d, c = [], []
    for m in range(n):
        d.append(((m * varfam + varres) / (((m + 1) * varfam + varres) * varres)).sqrt())
        c.append(-varfam * d[m] / (m * varfam + varres))
    return d, c


def whiten(v, sizes, d, c):
    """L v family by family (v: a list of values, or of rows)."""
    out = []
    at = 0
    for s in sizes:
        block = v[at:at + s]
        at += s
        tail = None
        rows = [None] * s
        for i in range(s - 1, -1, -1):
            m = s - 1 - i
            x = block[i]
            if isinstance(x, list):
                rows[i] = [d[m] * a + c[m] * b for a, b in zip(x, tail)] if tail else [d[m] * a for a in x]
                tail = [a + b for a, b in zip(x, tail)] if tail else list(x)
            else:
                rows[i] = d[m] * x + c[m] * tail if tail is not None else d[m] * x
                tail = x + tail if tail is not None else x
        out.extend(rows)
    return out


def whiten_transposed(v, sizes, d, c):
    """L' v family by family."""
    out, at = [], 0
    for s in sizes:
        block = v[at:at + s]
        at += s
        head = Decimal(0)
        for j in range(s):
            out.append(d[s - 1 - j] * block[j] + head)
            head += c[s - 1 - j] * block[j]
    return out


@dataclass
class Components:
    varfam: Decimal
    varres: Decimal
    rw: list          # whitened residuals of the last cycle
    used: tuple       # (varfam, varres) in force during the last cycle
    explained: bool   # the design explains the trait exactly: residuals 0
    cycles: int

    @property
    def is_nan(self):
        return self.varfam.is_nan() or self.varres.is_nan()


def gls_fit(xw, yw):
    """Least-squares fit of the whitened values on the whitened design rows
    through GINV: the residuals and the number of independent columns."""
    nx = len(xw[0]) if xw else 0
    xtx = [[sum(r[a] * r[b] for r in xw) for b in range(nx)] for a in range(nx)]
    g, _pivots, kept = hp.GINV(xtx)
    xty = [sum(r[a] * y for r, y in zip(xw, yw)) for a in range(nx)]
    beta = hp.matvec(g, xty)
    return [y - sum(a * b for a, b in zip(r, beta)) for r, y in zip(xw, yw)], len(kept)


def variance_components(xobs, yobs, sizes, maxblock):
    """The fixed-point iteration of varfam and varres from 1 and 1: at most
    500 cycles, ending when neither absolute change exceeds 1E-9. A cycle whose
    residuals are rounding noise of the fit (a sum of squares of at most
    (4 (maxblock + nx + 2) u)^2 of that of the whitened values) ends the iteration: with residuals 0 when
    there are more records than independent design columns, else without
    components (the trait gets the missing-value code)."""
    f, r = Decimal(1), Decimal(1)
    dfam = dres = Decimal(1)
    cycles = 0
    rw, used = [], (f, r)
    nan = Decimal("NaN")
    while cycles < MAXVCITER and ((not dfam.is_nan() and dfam > VCTOL) or (not dres.is_nan() and dres > VCTOL)):
        used = (f, r)
        d, c = myl_rows(f, r, maxblock)
        xw = whiten(xobs, sizes, d, c)
        yw = whiten(yobs, sizes, d, c)
        rw, rank = gls_fit(xw, yw) if yobs else ([], 0)
        units = 4 * (maxblock + len(xobs[0] if xobs else []) + 2) * UNIT
        squares = sum(y * y for y in yw)
        if yobs and sum(e * e for e in rw) <= min(units * units, NOISE) * squares:
            if len(yobs) <= rank:
                return Components(nan, nan, rw, used, False, cycles + 1)
            return Components(f, r, [Decimal(0)] * len(rw), used, True, cycles + 1)
        pw = whiten_transposed(rw, sizes, d, c)
        q = tfam = tres = Decimal(0)
        at = 0
        for s in sizes:
            ones = [d[s - 1 - i] + c[s - 1 - i] * (s - 1 - i) for i in range(s)]
            q += sum(o * e for o, e in zip(ones, rw[at:at + s])) ** 2
            tfam += sum(o * o for o in ones)
            if s:
                tres += s * ((s - 1) * f + r) / ((s * f + r) * r)
            at += s
        S = sum(p * p for p in pw)
        nf = q * f / tfam if tfam != 0 else nan
        nr = S * r / tres if tres != 0 else nan
        dfam, dres = abs(nf - f), abs(nr - r)
        for change in (dfam, dres):
            if change.is_finite() and abs(change - VCTOL) <= Decimal("1E-15"):
                hp.note("variance components: a change of %s lies at the bound 1.0E-9; a double computation "
                        "may run one cycle more or less" % change)
        f, r = nf, nr
        cycles += 1
    if cycles >= 100:
        hp.note("variance components: %d cycles; an iteration this slow may stop at a point that differs by "
                "more than a relative 1E-6 when it runs on the trait's own scale" % cycles)
    return Components(f, r, rw, used, False, cycles)


def gls_adjusted(comp, sizes, maxblock):
    """zandik3's adjusted values: each whitened residual divided by the
    diagonal element of its whitening row (0 where that is below GINV's
    pivot bound), with the components of the last cycle."""
    if comp.explained:
        return list(comp.rw)
    d, _c = myl_rows(comp.used[0], comp.used[1], maxblock)
    tol = hp.to_dec(hp.GINV_TOL)
    out, at = [], 0
    for s in sizes:
        for i in range(s):
            m = s - 1 - i
            out.append(comp.rw[at + i] / d[m] if d[m] >= tol else Decimal(0))
        at += s
    return out


def check_family_columns(s, limit):
    for col in s.pedcol[1:]:
        if not 1 <= col <= limit:
            raise OracleInputError("family key column %d outside 1 to %d: the programs stop before the "
                                   "family sort" % (col, limit))
    if s.nind < 1:
        raise OracleInputError("no record: the programs stop before the adjustment")


def trait_components(s, rows, design, maxblock, sizes):
    """Per trait, in trait order: the present records, the famused counts and
    the components of the iteration (on the records in family order)."""
    out = []
    miss = float(s.misscode)
    X = [[Decimal(v) for v in row] for row in zip(*design)] if design else [[] for _ in rows]
    for col in s.traitcol:
        present = [r[col - 1] != miss for r in rows]
        famused = family_used(sizes, present)
        xobs = [X[i] for i in range(len(rows)) if present[i]]
        yobs = [Decimal(rows[i][col - 1]) for i in range(len(rows)) if present[i]]
        comp = variance_components(xobs, yobs, famused, maxblock)
        out.append((present, famused, comp))
    return out

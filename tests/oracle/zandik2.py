"""The zandik2 run: the records sorted into families by their integer keys,
every trait whitened (the GLS residuals of the variance-component iteration,
kept in family order with the components), the genotype rows put into the
same order, and tests and effects that whiten their genotype designs family
by family; the reports in zandik2's layout (figure rows for every SNP and
trait, wider fields, keep-all mode)."""
from decimal import Decimal
from fractions import Fraction

import family
import hp
import library as lib
import reports
import scan
import zandik1
import zandik3
from freeform import OracleInputError
from inputs import read_genotypes, read_phenotypes, read_settings


class Whitening:
    """A trait's whitening: MYL's rows d(m), c(m) from its components and its
    famused block sizes."""

    def __init__(self, varfam, varres, blocksize, maxblock):
        self.blocksize = blocksize
        self.varres = varres
        if varfam.is_nan() or varres.is_nan():
            self.d = self.c = None
        else:
            self.d, self.c = family.myl_rows(varfam, varres, maxblock)

    def normal_scale(self):
        """The factor that takes a whitened normal matrix to the units in
        which varres is 1 (its entries carry 1 / varres): varres when it is a
        positive finite number, else 1."""
        v = self.varres
        return v if v.is_finite() and v > 0 else Decimal(1)


def block_whitened(inp, w, itrait, genos, sexonly, full, reduced=None):
    """The construction of zandik2's tests and effects: the present records
    of the trait, their full (and reduced) design rows whitened block by
    block, the one-sex selection after whitening and the class counts of the
    kept records from their unwhitened codes. Returns (Xs, Zs, ys, counts)."""
    s = inp.settings
    pheno = inp.yadj[itrait - 1]
    present = [i for i, y in enumerate(pheno) if y != s.misscode]
    ncells = 3 if len(genos) == 1 else 9
    X, Z = [], []
    for i in present:
        codes = [g[i] for g in genos]
        row = [Decimal(0)] * ncells
        if all(c in (0, 1, 2) for c in codes):
            row[codes[0] if ncells == 3 else 3 * codes[0] + codes[1]] = Decimal(1)
        X.append(row)
        if reduced:
            z = [Decimal(1)]
            if ncells == 9:
                ok = all(c <= 2 for c in codes)
                z += [Decimal(int(ok and codes[0] == 1)), Decimal(int(ok and codes[0] == 2)),
                      Decimal(int(ok and codes[1] == 1)), Decimal(int(ok and codes[1] == 2))]
            Z.append(z)
    if present:
        X = family.whiten(X, w.blocksize, w.d, w.c)
        Z = family.whiten(Z, w.blocksize, w.d, w.c) if reduced else Z
    keep = [k for k, i in enumerate(present) if not sexonly or inp.sex[i] == s.sexcode]
    counts = [0] * ncells
    for k in keep:
        codes = [g[present[k]] for g in genos]
        if all(c in (0, 1, 2) for c in codes):
            counts[codes[0] if ncells == 3 else 3 * codes[0] + codes[1]] += 1
    return ([X[k] for k in keep], [Z[k] for k in keep] if reduced else None,
            [hp.to_dec(pheno[present[k]]) for k in keep], counts)


def fit(W, ys, scale):
    """Least squares of ys on the rows W through GINV: (b, A, residuals,
    W'ys). GINV's pivot bound is absolute, so it is applied to the normal
    matrix in the units of the trait's residual variance: W'W times `scale`
    (Whitening.normal_scale), its inverse times `scale` again, which is the
    inverse of W'W itself wherever no pivot falls below the bound; whether a
    direction is dropped then does not change with the unit of the trait."""
    p = len(W[0]) if W else 0
    ata = [[scale * sum(r[a] * r[b] for r in W) for b in range(p)] for a in range(p)]
    A, _pivots, _kept = hp.GINV(ata)
    A = [[scale * x for x in row] for row in A]
    wty = [sum(r[a] * y for r, y in zip(W, ys)) for a in range(p)]
    b = hp.matvec(A, wty)
    e = [y - sum(x * c for x, c in zip(r, b)) for r, y in zip(W, ys)]
    return b, A, e, wty


def contrast(est, var, df):
    """A contrast's t value and two-sided p-value from its estimate and
    variance. A variance that is not positive (the contrast lies along a
    direction that GINV dropped) leaves the t value undefined, and a t that is
    not a number gives t 0 and p 1, whatever the estimate."""
    if var > 0:
        t2 = hp.to_frac(est) ** 2 / hp.to_frac(var)
        return lib.Contrast(est, hp.sqrt(t2), hp.t_two_sided(t2, df), var.sqrt())
    return lib.Contrast(est, Decimal(0), Decimal(1))


def quad(c, A):
    return sum(c[i] * A[i][j] * c[j] for i in range(len(c)) for j in range(len(c)))


def ONE_SNP_TEST_SEX(inp, w, itrait, geno, sexonly):
    """zandik2's single-locus test on whitened data: the genotypic F test of
    the GLS class means against a GLS mean, the a and d contrasts."""
    Xs, Zs, ys, n = block_whitened(inp, w, itrait, [geno], sexonly, True, reduced=True)
    nused = sum(n)
    if n[0] * n[1] * n[2] == 0:
        return lib.OneSnp(nused, False)
    b, A, e, xty = fit(Xs, ys, w.normal_scale())
    p = [Fraction(c, nused) for c in n]
    K = [[p[0] / (p[0] + p[1] / 2), p[1] / (2 * p[0] + p[1]) - p[1] / (2 * p[2] + p[1]),
          -p[2] / (p[2] + p[1] / 2)], [-lib.HALF, Fraction(1), -lib.HALF]]
    K = [[hp.to_dec(x) for x in row] for row in K]
    est = [sum(k * m for k, m in zip(row, b)) for row in K]
    df = nused - inp.nfixdf - 2
    sse = sum(x * x for x in e)
    units = (64 + 4 * len(ys)) * lib.UNIT
    szy = sum(z[0] * y for z, y in zip(Zs, ys))
    szz = sum(z[0] * z[0] for z in Zs)
    full = sum(x * y for x, y in zip(b, xty))
    ssg = full - (szy / szz) * szy
    if lib.no_variance(df, sse, sum(y * y for y in ys), units ** 2):
        rounding = hp.to_dec(units) * (abs(full) + abs((szy / szz) * szy))
        pm = Decimal(0) if df > 0 and ssg > rounding else Decimal(1)
        diffs = lib.contrast_differences(K, b, [hp.to_dec(x) for x in p], hp.to_dec(units))
        return lib.OneSnp(nused, True, pm, tuple(lib.exact_fit_contrast(x, c, r, df) for x, (c, r) in zip(est, diffs)))
    mse = sse / df
    F = ssg / (2 * mse)
    pm = hp.f_upper(hp.to_frac(F), 2, df) if F >= 0 else Decimal(1)
    return lib.OneSnp(nused, True, pm, tuple(contrast(est[j], mse * quad(K[j], A), df) for j in range(2)))


def TWO_SNP_TEST_SEX(inp, w, itrait, geno1, geno2, sexonly):
    """zandik2's two-locus test: the interaction F test of the nine GLS cell
    means against the additive model and the four epistasis contrasts, whose
    variances are MSE c' A9 c with A9 the generalized inverse of the whitened
    nine-cell normal matrix."""
    Xs, Zs, ys, n = block_whitened(inp, w, itrait, [geno1, geno2], sexonly, True, reduced=True)
    if min(n) == 0:
        return lib.TwoSnp(False)
    nused = sum(n)
    b9, A9, e_full, _ = fit(Xs, ys, w.normal_scale())
    _b5, _A5, e_red, _ = fit(Zs, ys, w.normal_scale())
    G = [[Fraction(n[3 * a + b], nused) for b in range(3)] for a in range(3)]
    concoef = [[hp.to_dec(x) for x in row] for row in lib.PARTITION(G)]
    est = [sum(c * m for c, m in zip(row, b9)) for row in concoef]
    df = nused - inp.nfixdf - 9
    sse_full = sum(x * x for x in e_full)
    units = (64 + 4 * len(ys)) * lib.UNIT
    syy = sum(y * y for y in ys)
    if lib.no_variance(df, sse_full, syy, units ** 2):
        extra = sum(x * x for x in e_red) - sse_full
        pi = Decimal(0) if df > 0 and extra > 2 * hp.to_dec(units ** 2) * syy else Decimal(1)
        weights = [hp.to_dec(Fraction(n[k], nused)) for k in range(9)]
        diffs = lib.contrast_differences(concoef, b9, weights, hp.to_dec(units))
        return lib.TwoSnp(True, pi, tuple(lib.exact_fit_contrast(x, c, r, df) for x, (c, r) in zip(est, diffs)))
    mse = sse_full / df
    contrasts = tuple(contrast(est[j], mse * quad(concoef[j], A9), df) for j in range(4))
    F = (sum(x * x for x in e_red) - sse_full) / (4 * mse)
    pi = hp.f_upper(hp.to_frac(F), 4, df) if F >= 0 else Decimal(1)
    return lib.TwoSnp(True, pi, contrasts)


def ONE_EFFECT_SEX(inp, w, ident, sexonly):
    itest, itrait, isnp = ident
    Xs, _Z, ys, n = block_whitened(inp, w, itrait, [inp.snp[isnp - 1]], sexonly, True)
    nused = sum(n)
    p = [hp.to_dec(Fraction(c, nused)) if nused else Decimal(0) for c in n]
    m = fit(Xs, ys, w.normal_scale())[0] if Xs else [Decimal(0)] * 3
    return lib.one_effect_values(itest, n, p, m)


def TWO_EFFECT_SEX(inp, w, ident, sexonly):
    itest, itrait, isnp1, isnp2 = ident
    Xs, _Z, ys, n = block_whitened(inp, w, itrait, [inp.snp[isnp1 - 1], inp.snp[isnp2 - 1]], sexonly, True)
    m = fit(Xs, ys, w.normal_scale())[0] if Xs else [Decimal(0)] * 9
    return lib.two_effect_values(itest, n, m)


def trait_whitening(s, pheno, rows):
    """ywres (family order, misscode where missing), the whitenings of the
    traits, nfixdf and each trait's scale in whitened units."""
    keys = [(int(r[s.pedcol[1] - 1]), int(r[s.pedcol[2] - 1])) for r in rows]
    sizes = family.family_sizes(keys)
    maxblock = max(sizes)
    design = zandik3.family_design(s, rows)
    ywres, whitenings, scales = [], [], []
    raw = zandik1.trait_scales(s, pheno)
    for t, (present, famused, comp) in enumerate(family.trait_components(s, rows, design, maxblock, sizes)):
        col = [Decimal(s.misscode)] * len(rows)
        if not comp.is_nan:
            k = 0
            for i in range(len(rows)):
                if present[i]:
                    col[i] = comp.rw[k]
                    k += 1
        ywres.append(col)
        whitenings.append(Whitening(comp.varfam, comp.varres, famused, maxblock))
        scale = hp.to_dec(raw[t])
        if not comp.is_nan and comp.varres > 0:
            scale = scale / comp.varres.sqrt()
        scales.append(hp.to_frac(scale))
    return ywres, whitenings, len(design) - s.nfactor, scales


def run(directory):
    s = read_settings(directory, "zandik2")
    pheno = read_phenotypes(directory, s)
    if s.snpcol > 101:
        raise OracleInputError("snpcol %d: more than 100 columns before the SNPs" % s.snpcol)
    if s.genofmt == 2 and max(s.nsnpfile, default=0) > 200000:
        raise OracleInputError("allele-pair rows over several lines: not read by the oracle")
    family.check_family_columns(s, s.maxcol)
    keys = [(int(r[s.pedcol[1] - 1]), int(r[s.pedcol[2] - 1])) for r in pheno.data]
    perm = sorted(range(s.nind), key=lambda i: keys[i])  # stable: the family order
    rows = [pheno.data[i] for i in perm]
    ywres, whitenings, nfixdf, scales = trait_whitening(s, pheno, rows)
    sex = zandik1.sex_vector(s, type(pheno)(pheno.colname, rows))
    geno = read_genotypes(directory, s)
    snp = [[col[i] for i in perm] for col in geno.snp]
    inp = scan.ScanInputs(s, [pheno.colname[c - 1] for c in s.traitcol], ywres, nfixdf, sex, snp,
                          geno.snpname, scales)
    return scans_and_reports(inp, whitenings)


def scans_and_reports(inp, whitenings):
    s = inp.settings
    keep_all = scan.cap_tables(inp, keep_all_at_equal=True)
    res = scan.ScanResults()
    sexonly = lambda *snps: inp.one_sex(*snps)[0] is not None  # noqa: E731
    for isnp in range(1, s.nsnp + 1):
        for itrait in range(1, s.ntrait + 1):
            r = ONE_SNP_TEST_SEX(inp, whitenings[itrait - 1], itrait, inp.snp[isnp - 1], sexonly(isnp))
            res.single[(isnp, itrait)] = r
            for itest in (2, 3):
                p = r.contrasts[itest - 2].p if r.testable else lib.NOT_TESTABLE
                res.cand1.append(scan.Candidate((itest, itrait, isnp), p))
    if keep_all:
        res.kept1 = [scan.Row(c.ident, c.p) for c in res.cand1]
    else:
        rows = scan.top_list(res.cand1, inp.ntop1, admit_equal=False)
        res.kept1 = scan.kept_sort(rows, lambda r: scan.single_key(r.ident))
    if s.dopair == 1:
        for isnp1 in range(1, s.nsnp):
            for isnp2 in range(isnp1 + 1, s.nsnp + 1):
                for itrait in range(1, s.ntrait + 1):
                    r = TWO_SNP_TEST_SEX(inp, whitenings[itrait - 1], itrait, inp.snp[isnp1 - 1],
                                         inp.snp[isnp2 - 1], sexonly(isnp1, isnp2))
                    res.pair[(isnp1, isnp2, itrait)] = r
                    for itest in (2, 3, 4, 5):
                        p = r.contrasts[itest - 2].p if r.testable else lib.NOT_TESTABLE
                        res.cand2.append(scan.Candidate((itest, itrait, isnp1, isnp2), p))
        rows = scan.top_list(res.cand2, inp.ntop2, admit_equal=True)
        res.kept2 = scan.kept_sort(rows, lambda r: scan.pair_key(r.ident))
    b = reports.ReportBuilder(
        inp, lambda isnp, itrait: res.single[(isnp, itrait)], lambda i1, i2, itrait: res.pair[(i1, i2, itrait)],
        lambda ident: ONE_EFFECT_SEX(inp, whitenings[ident[1] - 1], ident, sexonly(ident[2])),
        lambda ident: TWO_EFFECT_SEX(inp, whitenings[ident[1] - 1], ident, sexonly(ident[2], ident[3])),
        wide=True)
    figs = [((None, itrait, isnp), b.fig_row((None, itrait, isnp)))
            for isnp in range(1, s.nsnp + 1) for itrait in range(1, s.ntrait + 1)]
    fig = reports.Report("single_locus_fig.out", reports.fig_header(), figs, build=b.fig_row, kind="fixed",
                         builder=b)
    out = reports.kept_reports(b, res, program_fig_rows=fig)
    if keep_all:
        out["single_locus_sig.out"].table = None
        out["single_locus_sig.out"].kind = "single"
    return out

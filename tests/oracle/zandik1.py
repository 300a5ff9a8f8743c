"""The zandik1 run: least-squares adjustment of every trait for its fixed
effects, then the single-locus and (with dopair 1) pairwise scans and the
four reports. zandik3 shares the design builder and the scans."""
from fractions import Fraction

import hp
import library as lib
import reports
import scan
from freeform import OracleInputError
from inputs import read_genotypes, read_phenotypes, read_settings

UNIT = Fraction(1, 2**53)
CEILING = Fraction(1, 10**20)


def design_columns(s, rows, intercept=False):
    """The fixed-effect design over the records `rows` (lists of phenotype
    values): an intercept column when asked, one 0/1 column per level of each
    class factor (levels in order of first appearance, exact equality), one
    column per covariate; then every value equal to misscode becomes 0."""
    nind = len(rows)
    columns = [[1.0] * nind] if intercept else []
    for col in s.factorcol:
        values = [r[col - 1] for r in rows]
        if nind == 0:
            raise OracleInputError("a class factor with no record: not computed by the oracle")
        levels = []
        for v in values:
            if v not in levels:
                levels.append(v)
        for level in levels:
            columns.append([1.0 if v == level else 0.0 for v in values])
    for col in s.covarcol:
        columns.append([r[col - 1] for r in rows])
    if len(columns) > 1000:
        raise OracleInputError("more than 1000 design columns")
    miss = float(s.misscode)
    return [[0.0 if v == miss else v for v in c] for c in columns]


def least_squares_residuals(X, y):
    """Residuals of the least-squares fit of y on the columns X (Fractions)
    with GINV's generalized inverse; residuals that are rounding noise (a
    residual sum of squares of at most (4 (nx + 2) u)^2 sum (|y| + |fitted|)^2,
    and never above 1E-20 of the sum of squares of y) are exactly 0."""
    nx = len(X)
    xtx = [[sum(a * b for a, b in zip(X[r], X[c])) for c in range(nx)] for r in range(nx)]
    g, _pivots, _kept = hp.GINV(xtx)
    xty = [sum(a * b for a, b in zip(X[r], y)) for r in range(nx)]
    beta = hp.matvec(g, xty)
    resid = [yi - sum(X[c][i] * beta[c] for c in range(nx)) for i, yi in enumerate(y)]
    bound = (4 * (nx + 2) * UNIT) ** 2 * sum((abs(yi) + abs(yi - e)) ** 2 for yi, e in zip(y, resid))
    if sum(e * e for e in resid) <= min(bound, CEILING * sum(v * v for v in y)):
        return [Fraction(0)] * len(y)
    return resid


def fixed_effect_adjustment(s, pheno):
    """yadj (one column of Fractions per trait, misscode where missing) and
    nfixdf."""
    rows = pheno.data
    ytrait = [[Fraction(r[col - 1]) for r in rows] for col in s.traitcol]
    if s.nfactor + s.ncovar <= 0:
        return ytrait, 0
    design = design_columns(s, rows)
    X = [[Fraction(v) for v in c] for c in design]
    yadj = []
    for y in ytrait:
        present = [i for i, v in enumerate(y) if v != s.misscode]
        resid = least_squares_residuals([[c[i] for i in present] for c in X], [y[i] for i in present])
        col = list(y)
        for k, i in enumerate(present):
            col[i] = resid[k]
        yadj.append(col)
    return yadj, len(design) - s.nfactor


def trait_scales(s, pheno):
    out = []
    for col in s.traitcol:
        present = [abs(Fraction(r[col - 1])) for r in pheno.data if r[col - 1] != s.misscode]
        out.append(max(present, default=Fraction(1)) or Fraction(1))
    return out


def check_snpcol(s):
    if s.genofmt == 2 and not 1 <= s.snpcol <= 21:
        raise OracleInputError("snpcol %d with allele pairs: the run stops with the message on too many "
                               "columns before the SNPs; there is no report" % s.snpcol)
    if s.snpcol > 101:
        raise OracleInputError("snpcol %d: more than 100 columns before the SNPs" % s.snpcol)


def sex_vector(s, pheno):
    out = []
    for r in pheno.data:
        v = r[s.sexcol - 1]
        if not -2**31 <= v < 2**31:
            raise OracleInputError("a sex value beyond the 32-bit integers")
        out.append(int(v))
    return out


def build_reports(inp, res):
    """The reports of zandik1 and zandik3: every kept row tested again (the
    same values as the scan) with its effects."""
    s = inp.settings
    effects1, effects2 = {}, {}

    def effect1(ident):
        if ident not in effects1:
            itest, itrait, isnp = ident
            sex, sexcode = inp.one_sex(isnp)
            effects1[ident] = lib.ONE_EFFECT(inp.yadj[itrait - 1], inp.snp[isnp - 1], itest, s.misscode,
                                             sex, sexcode)
        return effects1[ident]

    def effect2(ident):
        if ident not in effects2:
            itest, itrait, isnp1, isnp2 = ident
            sex, sexcode = inp.one_sex(isnp1, isnp2)
            effects2[ident] = lib.TWO_EFFECT(inp.yadj[itrait - 1], inp.snp[isnp1 - 1], inp.snp[isnp2 - 1],
                                             s.misscode, itest, sex, sexcode)
        return effects2[ident]

    b = reports.ReportBuilder(inp, lambda isnp, itrait: res.single[(isnp, itrait)],
                              lambda i1, i2, itrait: res.pair[(i1, i2, itrait)], effect1, effect2)
    return reports.kept_reports(b, res)


def run_scans(inp):
    scan.cap_tables(inp)
    res = scan.single_locus_scan(inp)
    if inp.settings.dopair == 1:
        scan.pairwise_scan(inp, res)
    return build_reports(inp, res)


def run(directory):
    s = read_settings(directory, "zandik1")
    pheno = read_phenotypes(directory, s)
    check_snpcol(s)
    yadj, nfixdf = fixed_effect_adjustment(s, pheno)
    geno = read_genotypes(directory, s)
    inp = scan.ScanInputs(s, [pheno.colname[c - 1] for c in s.traitcol], yadj, nfixdf, sex_vector(s, pheno),
                          geno.snp, geno.snpname, trait_scales(s, pheno))
    return run_scans(inp)

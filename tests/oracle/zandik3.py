"""The zandik3 run: the records sorted into families, every trait adjusted by
generalized least squares under its family covariance (variance components
by iteration), the adjusted values put back in file order, then zandik1's
scans and reports on them."""
from fractions import Fraction

import family
import scan
import zandik1
from freeform import OracleInputError
from inputs import read_genotypes, read_phenotypes, read_settings


def family_design(s, rows):
    """The design with its intercept over the records in family order; with
    no class and no covariate column the intercept alone, never set to 0."""
    if s.nfactor + s.ncovar == 0:
        return [[1.0] * len(rows)]
    return zandik1.design_columns(s, rows, intercept=True)


def gls_adjustment(s, pheno):
    """yadj in file order (Fractions, misscode where missing) and nfixdf."""
    maxcol = s.maxcol
    family.check_family_columns(s, maxcol + 1)
    rows = [list(r) + [float(i + 1)] for i, r in enumerate(pheno.data)]  # the row-number column
    k1, k2 = s.pedcol[1] - 1, s.pedcol[2] - 1
    rows = sorted(rows, key=lambda r: (r[k1], r[k2]))  # stable: MYSORTD on the key values
    keys = [(int(r[k1]), int(r[k2])) for r in rows]
    sizes = family.family_sizes(keys)
    maxblock = max(sizes)
    design = family_design(s, rows)
    yadj = [[Fraction(s.misscode)] * s.nind for _ in s.traitcol]
    for t, (present, famused, comp) in enumerate(family.trait_components(s, rows, design, maxblock, sizes)):
        if comp.is_nan:
            continue  # no value can be formed: misscode on every record
        adjusted = family.gls_adjusted(comp, famused, maxblock)
        k = 0
        for i, r in enumerate(rows):
            if present[i]:
                yadj[t][int(r[maxcol]) - 1] = Fraction(adjusted[k])
                k += 1
    return yadj, len(design) - s.nfactor


def run(directory):
    s = read_settings(directory, "zandik3")
    pheno = read_phenotypes(directory, s)
    sex = zandik1.sex_vector(s, pheno)
    zandik1.check_snpcol(s)
    if s.genofmt == 2 and max(s.nsnpfile, default=0) > 200000:
        raise OracleInputError("allele-pair rows over several lines: not read by the oracle")
    yadj, nfixdf = gls_adjustment(s, pheno)
    geno = read_genotypes(directory, s)
    inp = scan.ScanInputs(s, [pheno.colname[c - 1] for c in s.traitcol], yadj, nfixdf, sex, geno.snp,
                          geno.snpname, zandik1.trait_scales(s, pheno))
    return zandik1.run_scans(inp)

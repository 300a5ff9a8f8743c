"""Kept-results tables and the single-locus and pairwise scans of zandik1 and
zandik3 (which runs zandik1's scans unchanged on its own adjusted values)."""
from dataclasses import dataclass, field

import library as lib
from freeform import OracleInputError
from inputs import MYCHR


@dataclass
class ScanInputs:
    """What the scans read: the settings, the adjusted traits (columns of
    Fractions), nfixdf, the sex vector, the genotype matrix and the names.
    trait_scale is each trait's largest |value| as read, the scale of the
    rounding error of a double computation on it."""
    settings: object
    traitname: list
    yadj: list
    nfixdf: int
    sex: list
    snp: list
    snpname: list
    trait_scale: list
    ntop1: int = 0
    ntop2: int = 0

    def chr_of(self, isnp):
        return MYCHR(self.settings.nsnpfile, isnp)

    def one_sex(self, *snps):
        """(sex, sexcode) when a SNP lies in data file xchrom, else (None, None)."""
        s = self.settings
        if any(self.chr_of(i) + 1 == s.xchrom for i in snps):
            return self.sex, s.sexcode
        return None, None


def cap_tables(inp, keep_all_at_equal=False):
    """The capped ntop1 and ntop2 (and zandik2's keep-all mode)."""
    s = inp.settings
    n1 = 2 * s.nsnp * s.ntrait
    n2 = 2 * s.nsnp * (s.nsnp - 1) * s.ntrait
    keep_all = keep_all_at_equal and s.ntop1 >= n1
    inp.ntop1 = n1 if (s.ntop1 > n1 or keep_all) else s.ntop1
    inp.ntop2 = n2 if s.ntop2 > n2 else s.ntop2
    if n1 > 0 and inp.ntop1 < 1:
        raise OracleInputError("ntop1 below 1: the programs refuse an empty kept-results table")
    if s.dopair == 1 and n2 > 0 and inp.ntop2 < 1:
        raise OracleInputError("ntop2 below 1: the programs refuse an empty kept-results table")
    return keep_all


@dataclass
class Row:
    ident: tuple      # (itest, itrait, isnp) or (itest, itrait, isnp1, isnp2)
    p: object         # the ranking p-value
    filled: bool = True


@dataclass
class Candidate:
    """A result offered to a kept-results table, in scan order."""
    ident: tuple
    p: object


def top_list(candidates, n, admit_equal):
    """The kept-results table after the scan: rows in ascending p-value,
    entered by MYSORT. admit_equal: the pairwise table admits a p-value equal
    to the last row's, the single-locus table only a smaller one."""
    rows = [Row(None, 1, False) for _ in range(n)]
    for c in candidates:
        if n == 0:
            break
        last = rows[-1].p
        if not (c.p < last or (admit_equal and c.p == last)):
            continue
        ipos = lib.MYSORT(c.p, [r.p for r in rows])
        rows.insert(ipos - 1, Row(c.ident, c.p))
        rows.pop()
    return rows


def kept_sort(rows, key):
    """The stable sort of the kept rows; rows that no result filled are left
    out of every report."""
    return sorted([r for r in rows if r.filled], key=key)


def single_key(ident):
    return (ident[2], ident[1])


def pair_key(ident):
    return (ident[2], ident[3], ident[1])


@dataclass
class ScanResults:
    single: dict = field(default_factory=dict)   # (isnp, itrait) -> test result
    pair: dict = field(default_factory=dict)     # (isnp1, isnp2, itrait) -> test result
    cand1: list = field(default_factory=list)
    cand2: list = field(default_factory=list)
    kept1: list = field(default_factory=list)
    kept2: list = field(default_factory=list)


def single_locus_scan(inp):
    """Every SNP (outer) and trait (inner); the a and d results offered to
    the single-locus table in that order."""
    s = inp.settings
    res = ScanResults()
    for isnp in range(1, s.nsnp + 1):
        sex, sexcode = inp.one_sex(isnp)
        for itrait in range(1, s.ntrait + 1):
            r = lib.ONE_SNP_TEST(inp.yadj[itrait - 1], inp.snp[isnp - 1], inp.nfixdf, s.misscode, sex, sexcode)
            res.single[(isnp, itrait)] = r
            for itest in (2, 3):
                p = r.contrasts[itest - 2].p if r.testable else lib.NOT_TESTABLE
                res.cand1.append(Candidate((itest, itrait, isnp), p))
    rows = top_list(res.cand1, inp.ntop1, admit_equal=False)
    res.kept1 = kept_sort(rows, lambda r: single_key(r.ident))
    return res


def pairwise_scan(inp, res):
    """Every SNP pair (first before second, across all files) and trait; the
    AA, AD, DA and DD results offered to the pairwise table in that order."""
    s = inp.settings
    for isnp1 in range(1, s.nsnp):
        for isnp2 in range(isnp1 + 1, s.nsnp + 1):
            sex, sexcode = inp.one_sex(isnp1, isnp2)
            for itrait in range(1, s.ntrait + 1):
                r = lib.TWO_SNP_TEST(inp.yadj[itrait - 1], inp.snp[isnp1 - 1], inp.snp[isnp2 - 1],
                                     inp.nfixdf, s.misscode, sex, sexcode)
                res.pair[(isnp1, isnp2, itrait)] = r
                for itest in (2, 3, 4, 5):
                    p = r.contrasts[itest - 2].p if r.testable else lib.NOT_TESTABLE
                    res.cand2.append(Candidate((itest, itrait, isnp1, isnp2), p))
    rows = top_list(res.cand2, inp.ntop2, admit_equal=True)
    res.kept2 = kept_sort(rows, lambda r: pair_key(r.ident))
    return res

"""The four reports as lists of fields, and what the checker needs to compare
an expected report with them: the header and footer lines, the oracle's own
kept rows, a builder of the row of any kept-row identity, and the fields that
identify a row."""
from dataclasses import dataclass, field
from decimal import Decimal
from fractions import Fraction

import hp
import library as lib
from render import Int, Num, Text, aw, blanks

# Absolute rounding error of a double computation, relative to the scale of
# the trait values it works on (about a thousand units in the last place).
ABS_ERR = Fraction(1, 10**13)
# Absolute error of a figure value log10(1/p) that a relative error of 1E-13
# in a double p-value carries into it: it matters for p near 1, where the
# figure value is near 0.
FIG_ABS_ERR = Decimal("1E-13") / Decimal(10).ln()

HEAD_FIG = "Trait          Chr   Locus                                  M           A           D         #_Ind"
SL_LEGEND = [
    "m = single-locus marker genotypic effect, a = additive effect, d = dominance effect",
    "P_m = p-value of single-locus marker genotypic effect",
    "Test = effect type being tested",
    'Effect = estimate of additive or dominance contrast, or esitmate of "a" or "d" effect',
    "t-value = the t-value for the effect being tested",
    "P_value = p-value of the effect being tested",
    "Allele/Geno = coded marker allele or genotype",
    "A/G_Effect = effect of coded marker allele or genotype - useful for identifying good or bad allele or genotype",
    "A/G_Frequency = frequency of coded marker allele or genotype - useful for identifying rare allel or genotypic frequencies",
]
SL_HEAD = ("Chr  Locus                               Trait            P_m    Test    Effect   t-value    P_value"
           "  Allele/Geno A/G_Effect A/G_Frequency")
PAIR_LEGEND = [
    "I = interaction effect between the two SNP genotypes",
    "AA = additive x additive effect, AD = additive x dominance effect, DA = dominance x additive effect, "
    "DD = dominance x dominance effect",
    "P_I = p-value of two-locus marker genotypic effect",
    "Test = effect type being tested",
    'Effect = estimate of epistasis contrast, or esitmate of "AA", "AD", "DA", or "DD" effect',
    "t-value = the t-value for the effect being tested",
    "P_value = p-value of the effect being tested",
    "Allele/Geno = coded marker allele_allele, allele_genotype, genotype_allele,or genotype_genotype combination",
    "A/G_Effect = effect of coded marker allele_allele, allele_genotype, genotype_allele,or genotype_genotype "
    "combination - useful for identifying good or bad combination",
    "A/G_Frequency = frequency of coded marker allele_allele, allele_genotype, genotype_allele,or "
    "genotype_genotype combination - useful for identifying rare allel or genotypic frequencies",
]
PAIR_HEAD = ("Chr1  Locus1                          Chr2    Locus2                        Trait            P_I      "
             "Test    Effect   t-value   P_value  Allele/Geno A/G_Effect A/G_Frequency")
ALLELECODE = ["1", "2"]
GENOCODE = ["11", "12", "22"]
PAIR_CODES = {
    2: ("AA", ["1_1", "1_2", "2_1", "2_2"]),
    3: ("AD", ["1_11", "1_12", "1_22", "2_11", "2_12", "2_22"]),
    4: ("DA", ["11_1", "12_1", "22_1", "11_2", "12_2", "22_2"]),
    5: ("DD", ["11_11", "11_12", "11_22", "12_11", "12_12", "12_22", "22_11", "22_12", "22_22"]),
}
SL_TEST = {2: "a", 3: "d"}


def p_num(p, w=10, name="p-value"):
    return Num(p, w, name=name)


def figure_num(p, name):
    """log10(1/p), with the error that the rounding of a double p-value
    carries into it."""
    if hp.to_dec(p) == 0:  # a test without error variance whose effect lies beyond rounding
        return Num(Decimal("Infinity"), name=name)
    return Num((1 / hp.to_dec(p)).log10(), name=name, abs_tol=FIG_ABS_ERR,
               why="log10(1/p) of a p-value within its double rounding")


def est_num(value, scale, w=10, name="estimate"):
    return Num(value, w, name=name, abs_tol=ABS_ERR * scale)


def t_num(c, scale, w=10):
    """An absolute t value; its rounding error is that of the estimate over
    the standard error."""
    abs_tol = 0
    if c.se is not None and c.se > 0:
        abs_tol = hp.to_dec(ABS_ERR * scale) / c.se
    return Num(c.t, w, name="t-value", abs_tol=abs_tol)


@dataclass
class Report:
    """One report: header lines, kept rows (the oracle's identities and lines),
    footer lines, and for the checker the builder of any row and the fields
    that identify a row."""
    name: str
    header: list
    rows: list                      # [(ident, line)]
    footer: list = field(default_factory=list)
    build: object = None            # build(ident, order=None) -> line
    kind: str = "fixed"             # "single", "pair" (kept rows) or "fixed"
    follows: str = None             # a report whose rows this one repeats, in order
    table: object = None            # TableInfo of the kept rows
    builder: object = None          # the ReportBuilder (names of SNPs, traits, chromosomes)
    test_codes: dict = None         # itest -> the text of the test field


@dataclass
class TableInfo:
    candidates: dict     # ident -> Num of the ranking p-value
    order: list          # identities in scan order
    capacity: int
    admit_equal: bool
    key: object          # sort key of an identity


def rule(ch, n):
    return [Text(ch * n, "rule")]


class ReportBuilder:
    """Builds the lines of the four reports of one run. `test1(isnp, itrait)`
    and `test2(isnp1, isnp2, itrait)` give the (re-)test results of a row,
    `effect1(ident)` and `effect2(ident)` its effects; wide is zandik2's
    layout (12-column P_m, Effect, t-value, P_value and P_I fields)."""

    def __init__(self, inp, test1, test2, effect1, effect2, wide=False, net_p=None):
        self.inp, self.test1, self.test2 = inp, test1, test2
        self.effect1, self.effect2, self.wide = effect1, effect2, wide
        self.net_p = net_p or (lambda ident: self.pair_contrast(ident).p)

    def chr_text(self, isnp, w):
        return Text(aw(self.inp.settings.chrlabel(self.inp.chr_of(isnp)), w), "chromosome")

    def snp_text(self, isnp):
        return Text(aw(self.inp.snpname[isnp - 1], 33), "SNP name")

    def trait_text(self, itrait):
        return Text(aw(self.inp.traitname[itrait - 1], 15), "trait name")

    def scale(self, itrait):
        return self.inp.trait_scale[itrait - 1]

    # single-locus -----------------------------------------------------------

    def fig_row(self, ident, order=None):
        isnp, itrait = ident[-1], ident[1]
        r = self.test1(isnp, itrait)
        if r.testable:
            ps = [r.pm] + [c.p for c in r.contrasts]
        else:
            ps = [lib.NOT_TESTABLE] * 3
        line = [Text(" "), self.trait_text(itrait), self.chr_text(isnp, 4), blanks(3), self.snp_text(isnp),
                blanks(4)]
        for name, p in zip(("M", "A", "D"), ps):
            line += [figure_num(p, "figure value " + name), blanks(2)]
        return line + [Int(r.nused, 4, "#_Ind")]

    def sl_row(self, ident, order=None):
        itest, itrait, isnp = ident
        r = self.test1(isnp, itrait)
        e = self.effect1(ident)
        w = 12 if self.wide else 10
        scale = self.scale(itrait)
        if r.testable:
            c = r.contrasts[itest - 2]
            values = [p_num(r.pm, w, "P_m"), est_num(c.est, scale, w, "Effect"), t_num(c, scale, w),
                      p_num(c.p, w, "P_value")]
        else:
            values = [Num(lib.NOT_TESTABLE, w, name=n) for n in ("P_m", "Effect", "t-value", "P_value")]
        line = [self.chr_text(isnp, 3), blanks(3), self.snp_text(isnp), blanks(2), self.trait_text(itrait),
                blanks(1), values[0], blanks(1), Text(SL_TEST[itest], "test")]
        for v in values[1:]:
            line += [blanks(1), v]
        labels = ALLELECODE if itest == 2 else GENOCODE
        for m in (order or e.order[:len(labels)]):
            eff = est_num(e.effects[m - 1], scale, name="A/G_Effect")
            eff.vnum = m
            line += [blanks(1), Text(aw(labels[m - 1], 2), "label"), blanks(1), eff, blanks(1),
                     Num(e.freqs[m - 1], name="A/G_Frequency")]
        return line

    def sl_header(self):
        return ([[Int(self.inp.ntop1, 4, "ntop1"), Text(" MOST SIGNIFICANT RESULTS OF SINGLE LOCUS ANALYSIS")],
                 rule("=", 177)] + [[Text(t)] for t in SL_LEGEND] +
                [rule("-", 177), [Text(SL_HEAD)], rule("-", 177)])

    # pairwise ---------------------------------------------------------------

    def pair_contrast(self, ident):
        itest, itrait, isnp1, isnp2 = ident
        r = self.test2(isnp1, isnp2, itrait)
        return r.contrasts[itest - 2] if r.testable else lib.Contrast(lib.NOT_TESTABLE, lib.NOT_TESTABLE,
                                                                     lib.NOT_TESTABLE)

    def pair_row(self, ident, order=None):
        itest, itrait, isnp1, isnp2 = ident
        r = self.test2(isnp1, isnp2, itrait)
        e = self.effect2(ident)
        scale = self.scale(itrait)
        if r.testable:
            c = r.contrasts[itest - 2]
            values = [p_num(r.pi, 12 if self.wide else 10, "P_I"), est_num(c.est, scale, name="Effect"),
                      t_num(c, scale), p_num(c.p, name="P_value")]
        else:
            values = [Num(lib.NOT_TESTABLE, 12 if (self.wide and n == "P_I") else 10, name=n)
                      for n in ("P_I", "Effect", "t-value", "P_value")]
        code, labels = PAIR_CODES[itest]
        line = [self.chr_text(isnp1, 3), blanks(1), self.snp_text(isnp1), blanks(1), self.chr_text(isnp2, 3),
                blanks(1), self.snp_text(isnp2), blanks(1), self.trait_text(itrait), blanks(1), values[0],
                blanks(1), Text(code, "test")]
        for v in values[1:]:
            line += [blanks(1), v]
        R = lib.R_VALUES[itest - 2]
        for m in (order or e.order[:R]):
            eff = est_num(e.values[m - 1], scale, name="A/G_Effect")
            eff.vnum = m
            line += [blanks(1), Text(aw(labels[m - 1], 5), "label"), blanks(1), eff, blanks(1),
                     Num(e.freqs[m - 1], name="A/G_Frequency")]
        return line

    def net_row(self, ident, order=None):
        itest, itrait, isnp1, isnp2 = ident
        return [self.chr_text(isnp1, 3), blanks(2), self.snp_text(isnp1), blanks(2), self.chr_text(isnp2, 3),
                blanks(2), self.snp_text(isnp2), blanks(2), self.trait_text(itrait), blanks(2),
                Text(PAIR_CODES[itest][0], "test"), blanks(2), p_num(self.net_p(ident))]

    def pair_header(self):
        return ([[Int(self.inp.ntop2, 4, "ntop2"), Text(" MOST SIGNIFICANT RESULTS OF PAIRWISE EPISTASIS ANALYSIS")],
                 rule("=", 390)] + [[Text(t)] for t in PAIR_LEGEND] +
                [rule("-", 390), [Text(PAIR_HEAD)], rule("-", 390)])


def fig_header():
    return [[Text(" The output for making figures(m,a,d).")], [Text(aw(HEAD_FIG, 100))]]


def kept_reports(b, res, program_fig_rows=None):
    """The reports of zandik1 and zandik3 (and, with its own figure rows and
    table, zandik2) from the kept rows of the scans."""
    inp = b.inp
    t1 = TableInfo({c.ident: p_num(c.p) for c in res.cand1}, [c.ident for c in res.cand1], inp.ntop1,
                   False, lambda i: (i[2], i[1]))
    sig = Report("single_locus_sig.out", b.sl_header(), [(r.ident, b.sl_row(r.ident)) for r in res.kept1],
                 [rule("-", 177)], b.sl_row, "single", table=t1, builder=b, test_codes=SL_TEST)
    if program_fig_rows is None:
        fig = Report("single_locus_fig.out", fig_header(), [(r.ident, b.fig_row(r.ident)) for r in res.kept1],
                     build=b.fig_row, kind="figure", follows="single_locus_sig.out", builder=b)
    else:
        fig = program_fig_rows
    out = {fig.name: fig, sig.name: sig}
    if inp.settings.dopair == 1:
        t2 = TableInfo({c.ident: p_num(c.p) for c in res.cand2}, [c.ident for c in res.cand2], inp.ntop2,
                       True, lambda i: (i[2], i[3], i[1]))
        codes = {k: v[0] for k, v in PAIR_CODES.items()}
        psig = Report("pairwise_sig.out", b.pair_header(), [(r.ident, b.pair_row(r.ident)) for r in res.kept2],
                      [rule("-", 390)], b.pair_row, "pair", table=t2, builder=b, test_codes=codes)
        pnet = Report("pairwise_net.out", [], [(r.ident, b.net_row(r.ident)) for r in res.kept2], [],
                      b.net_row, "pair", follows="pairwise_sig.out", builder=b, test_codes=codes)
        out[psig.name] = psig
        out[pnet.name] = pnet
    return out

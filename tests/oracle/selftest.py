#!/usr/bin/env python3
"""The oracle's own checks: its incomplete beta function against closed forms
of the F and t tails, its routines against worked examples (values computed
by hand or known to a few digits), and the family programs against zandik1
where every family has one record."""
import os
import sys
import unittest
from decimal import Decimal
from fractions import Fraction as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import shutil  # noqa: E402
import tempfile  # noqa: E402

import check_golden  # noqa: E402
import hp  # noqa: E402
import inputs  # noqa: E402
import zandik1  # noqa: E402
import zandik3  # noqa: E402
import zandik_oracle  # noqa: E402
from render import Num  # noqa: E402
import library as lib  # noqa: E402
import family  # noqa: E402
from render import render_e  # noqa: E402


def close(a, b, rel="1E-45"):
    a, b = hp.to_dec(a), hp.to_dec(b)
    return abs(a - b) <= abs(b) * Decimal(rel) + Decimal("1E-300")


class Tails(unittest.TestCase):
    def test_pi_by_machin(self):
        def atan_inv(n):  # arctan(1/n) by its series
            x, total, k, term = Decimal(1) / n, Decimal(0), 0, Decimal(1) / n
            while abs(term) > Decimal("1E-60"):
                total += term / (2 * k + 1) * (-1) ** k
                k += 1
                term = x ** (2 * k + 1)
            return total
        self.assertTrue(close(4 * (4 * atan_inv(5) - atan_inv(239)), hp.PI))

    def test_f_tails_with_two_and_four_numerator_df(self):
        for f, d in [(F(20, 7), 5), (F(1, 1000), 3), (F(3), 57), (F(10**6), 40), (F(7, 3), 1), (F(1, 2), 200)]:
            self.assertTrue(close(hp.f_upper(f, 2, d), hp.to_dec(1 + 2 * f / d) ** (-Decimal(d) / 2)), (f, d))
            x = hp.to_dec(F(d) / (d + 4 * f))
            self.assertTrue(close(hp.f_upper(f, 4, d), x ** (Decimal(d) / 2) * (1 + Decimal(d) / 2 * (1 - x))),
                            (f, d))

    def test_t_tails_with_one_and_two_df(self):
        # one df: p = 1 - 2 atan(t) / pi, at t = 1, sqrt(3) and 1/sqrt(3)
        for t2, p in [(F(1), F(1, 2)), (F(3), F(1, 3)), (F(1, 3), F(2, 3))]:
            self.assertTrue(close(hp.t_two_sided(t2, 1), p), t2)
        for t2 in [F(1, 10**6), F(2), F(10**8), F(123456789, 1000)]:
            t, r = hp.sqrt(t2), (2 + hp.to_dec(t2)).sqrt()
            self.assertTrue(close(hp.t_two_sided(t2, 2), 2 / (r * (r + t))), t2)  # 1 - t / r

    def test_zero_statistics_give_one(self):
        self.assertEqual(hp.f_upper(F(0), 4, 9), 1)
        self.assertEqual(hp.t_two_sided(F(0), 9), 1)


COUNTS = [9, 18, 3, 12, 30, 8, 4, 10, 6]  # cell counts of a worked example of 100 individuals


class WorkedExamples(unittest.TestCase):
    y = [F(x) for x in ("0.5", "1.5", "1.0", "3.0", "1.5", "2.5", "2.5", "3.5")]
    geno = [0, 0, 1, 1, 1, 1, 2, 2]
    counts = COUNTS
    G = [[F(COUNTS[3 * a + b], 100) for b in range(3)] for a in range(3)]

    def test_one_snp_test(self):
        r = lib.ONE_SNP_TEST(self.y, self.geno, 0, -9)
        a, d = r.contrasts
        self.assertEqual(r.nused, 8)
        self.assertTrue(close(r.pm, hp.to_dec(F(15, 7)) ** Decimal("-2.5")))
        self.assertEqual((a.est, d.est, d.t, d.p), (-1, 0, 0, 1))
        self.assertEqual("%.7f %.7f" % (a.t, a.p), "2.3904572 0.0623524")

    def test_no_variance_and_not_testable(self):
        r = lib.ONE_SNP_TEST([F(1), F(3)] * 3, [0, 0, 1, 1, 2, 2], 0, -9)
        self.assertEqual((r.pm, r.contrasts[0].p, r.contrasts[0].t), (1, 1, 0))  # SSG 0, F 0
        r = lib.ONE_SNP_TEST([F(2)] * 6, [0, 0, 1, 1, 2, 2], 0, -9)   # SSE 0: no variance
        self.assertEqual((r.pm, r.contrasts[0].p, r.contrasts[1].t), (1, 1, 0))
        r = lib.ONE_SNP_TEST(self.y, [0, 0, 1, 1, 1, 1, 5, 7], 0, -9)
        self.assertFalse(r.testable)
        self.assertEqual(r.nused, 6)

    def test_one_effect(self):
        e = lib.ONE_EFFECT(self.y, self.geno, 2, -9)
        self.assertEqual((e.effects[:2], e.freqs[:2], e.order[:2]), ([F(-1, 2), F(1, 2)], [F(1, 2)] * 2, [2, 1]))
        e = lib.ONE_EFFECT(self.y, self.geno, 3, -9)
        self.assertEqual((e.effects, e.freqs, e.order), ([0, 0, 0], [F(1, 4), F(1, 2), F(1, 4)], [1, 2, 3]))
        e = lib.ONE_EFFECT([F(1)] * 5, [0, 0, 0, 1, 1], 2, -9)
        self.assertEqual((e.effects, e.order, e.freqs[:2]), ([0, 0, 0], [1, 1, 1], [F(4, 5), F(1, 5)]))

    def test_emhapfrq_and_partition(self):
        h = lib.EMHAPFRQ(F(55, 100), F(54, 100), *[self.G[0][0], self.G[0][1], self.G[1][0], self.G[1][1]])
        self.assertEqual(["%.10f" % x for x in h], ["0.3408805578", "0.2091204213", "0.1991204213", "0.2508795787"])
        c = lib.PARTITION(self.G)
        aa = [0.264022, -0.166352, -0.143458, -0.12531, 0.216482, -0.0318383, -0.200883, -0.0518055, 0.239159]
        ad = [-0.3, 0.545455, -0.214286, 0.1, -0.145455, -0.0857143, 0.2, -0.4, 0.3]
        da = [-0.25, 0.125, 0.125, 0.444444, -0.0966184, -0.347826, -0.222222, -0.0505051, 0.272727]
        for row, want in zip(c, (aa, ad, da)):
            self.assertEqual(["%.6g" % x for x in row], ["%.6g" % x for x in want])
        self.assertEqual(c[3], [F(1, 4), F(-1, 2), F(1, 4), F(-1, 2), F(1), F(-1, 2), F(1, 4), F(-1, 2), F(1, 4)])
        self.assertTrue(abs(sum(c[0]) - F(1509, 10**8)) < F(1, 10**8))

    def test_partition_of_transposed_table(self):
        c = lib.PARTITION(self.G)
        t = lib.PARTITION([[self.G[b][a] for b in range(3)] for a in range(3)])
        tr = [3 * (k % 3) + k // 3 for k in range(9)]
        for k in range(9):
            self.assertTrue(abs(t[1][k] - c[2][tr[k]]) < F(1, 10**40))
            self.assertTrue(abs(t[0][k] - c[0][tr[k]]) < F(1, 10**40))

    def test_two_effect(self):
        cells = [k for k in range(9) for _ in range(self.counts[k])]
        g1, g2 = [k // 3 for k in cells], [k % 3 for k in cells]
        y = [F(int(k == 8)) for k in cells]
        e = lib.TWO_EFFECT(y, g1, g2, -9, 2)
        self.assertEqual(["%.5g" % v for v in e.values[:4]], ["0.06", "-0.070435", "-0.073333", "0.03539"])
        self.assertEqual(e.order, [1, 4, 2, 3])
        e = lib.TWO_EFFECT(y, g1, g2, -9, 5)
        self.assertEqual(["%.5g" % v for v in e.values], ["0.06", "-0.070435", "0.15207", "-0.073333", "0.03539",
                                                          "-0.10294", "0.093333", "-0.10424", "-0.14887"])
        self.assertEqual(e.order, [3, 7, 1, 5, 2, 4, 6, 8, 9])
        self.assertEqual(e.freqs, [F(c, 100) for c in self.counts])

    def test_ginv(self):
        self.assertEqual(hp.GINV([[F(4)]])[0], [[F(1, 4)]])
        self.assertEqual(hp.GINV([[F(1, 10**7)]])[0], [[0]])
        self.assertEqual(hp.GINV([[hp.GINV_TOL]])[0], [[1 / hp.GINV_TOL]])
        self.assertEqual(hp.GINV([[F(1), F(99)], [F(2), F(1)]])[0], [[1, 0], [0, 0]])

    def test_rankings(self):
        for plist, val, want in [([.1, .5, .5, .9, 1], .5, 3), ([.5, 1, 1, 1, 1], .5, 2),
                                 ([.1, .5, .5, .5, .5, .5, .9, 1], .5, 4), ([.1, .2, .2, .2, .3, .4, .5, 1, 1], .2, 3),
                                 ([.1, .2, .3, .4, 1], .25, 3), ([.5, .7], .4, 1), ([.5, .7], .5, 2),
                                 ([.5, .7], .8, 2), ([1.0], .3, 1)]:
            self.assertEqual(lib.MYSORT(val, plist), want, (plist, val))
        self.assertEqual((lib.MYORDER([.2, .5, .2]), lib.MYORDER([1, 1, 1])), ([2, 1, 3], [1, 2, 3]))

    def test_exponent_fields(self):
        for value, text in [("0.999", " 0.999E+00"), ("0.000434512", " 0.435E-03"), ("1.0", " 0.100E+01"),
                            ("0.9995", " 0.100E+01"), ("0", " 0.000E+00"), ("-2.5E-7", "-0.250E-06"),
                            ("1.0E-99", " 0.100E-98"), ("1.5E-120", " 0.150-119"), ("Infinity", " Infinity "),
                            ("-Infinity", " -Infinity"), ("NaN", " NaN      "), ("9.99E-101", " 0.999-100"),
                            ("-0", " 0.000E+00")]:
            self.assertEqual(render_e(Decimal(value)), text)


FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")


def family_copy(tmp, fixture, record4, dopair):
    """A copy of a zandik1 fixture with zandik3's six-value record 4."""
    for name in os.listdir(os.path.join(FIXTURES, fixture)):
        shutil.copyfile(os.path.join(FIXTURES, fixture, name), os.path.join(tmp, name))
    lines = open(os.path.join(tmp, "parameter.dat")).read().split("\n")
    lines[0], lines[3] = str(dopair), record4
    open(os.path.join(tmp, "parameter.dat"), "w").write("\n".join(lines))


def numbers(line):
    return [f.value for f in line if isinstance(f, Num)]


class Families(unittest.TestCase):
    def test_family_rule(self):
        keys = [(0, 7), (0, 7), (1, 5), (1, 6), (2, 6), (3, 8), (4, 8)]
        self.assertEqual(family.family_sizes(keys), [1, 1, 3, 2])

    def test_myl(self):
        d, c = family.myl_rows(Decimal(1), Decimal(1), 2)
        self.assertTrue(close(d[1], Decimal(2 / Decimal(3)).sqrt()) and close(c[1], -(1 / Decimal(6)).sqrt()))
        self.assertTrue(close(d[0], (1 / Decimal(2)).sqrt()))

    def test_whitening_of_a_family_of_three(self):
        f, r = Decimal("0.7"), Decimal("1.9")
        d, c = family.myl_rows(f, r, 5)
        L = [family.whiten([[Decimal(int(i == j)) for j in range(3)] for i in range(3)], [3], d, c)[i]
             for i in range(3)]
        # MYL's matrix of order 5 entry by entry; its trailing 3 x 3 corner
        n = 5
        lmat = [[Decimal(0)] * n for _ in range(n)]
        for i in range(1, n + 1):
            lmat[i - 1][i - 1] = (((n - i) * f + r) / (((n - i + 1) * f + r) * r)).sqrt()
            for j in range(i + 1, n + 1):
                lmat[i - 1][j - 1] = -f * lmat[i - 1][i - 1] / ((n - i) * f + r)
        for i in range(3):
            for j in range(3):
                self.assertTrue(abs(L[i][j] - lmat[2 + i][2 + j]) < Decimal("1E-45"))
        V = [[f + (r if i == j else 0) for j in range(3)] for i in range(3)]
        LV = [[sum(L[i][k] * V[k][j] for k in range(3)) for j in range(3)] for i in range(3)]
        for i in range(3):
            for j in range(3):
                self.assertTrue(abs(sum(LV[i][k] * L[j][k] for k in range(3)) - int(i == j)) < Decimal("1E-45"))
        e = [Decimal("0.3"), Decimal("-1.2"), Decimal("2.5")]
        comp = family.Components(f, r, family.whiten(e, [3], d, c), (f, r), False, 1)
        want = [e[0] - f / (2 * f + r) * (e[1] + e[2]), e[1] - f / (f + r) * e[2], e[2]]
        for got, w in zip(family.gls_adjusted(comp, [3], 5), want):
            self.assertTrue(close(got, w))

    def test_families_of_one_record_reproduce_zandik1(self):
        # Each record its own family (both keys the unique id): zandik3 adjusts
        # every trait to its least-squares residuals; zandik2's whitening only
        # rescales, and its df match zandik1's, so every value of a SNP without
        # missing genotypes (SNP 3 has some) is zandik1's.
        with tempfile.TemporaryDirectory() as plain, tempfile.TemporaryDirectory() as fam:
            family_copy(plain, "sl_scan", "2 0 1", 1)
            family_copy(fam, "sl_scan", "1 1 1 2 0 1", 1)
            s1 = inputs.read_settings(plain, "zandik1")
            y1, nf1 = zandik1.fixed_effect_adjustment(s1, inputs.read_phenotypes(plain, s1))
            s3 = inputs.read_settings(fam, "zandik3")
            y3, nf3 = zandik3.gls_adjustment(s3, inputs.read_phenotypes(fam, s3))
            self.assertEqual(nf3, nf1 + 1)
            for c1, c3 in zip(y1, y3):
                self.assertTrue(all(abs(a - b) < F(1, 10**40) for a, b in zip(c1, c3)))
            r1 = zandik_oracle.run_oracle(plain, "zandik1")
            r2 = zandik_oracle.run_oracle(fam, "zandik2")
            for name in ("single_locus_sig.out", "pairwise_sig.out"):
                for ident in r1[name].table.order:
                    if 3 in ident[2:]:
                        continue
                    for a, b in zip(numbers(r1[name].build(ident)), numbers(r2[name].build(ident))):
                        self.assertTrue(abs(a - b) <= abs(a) * Decimal("1E-40"), (name, ident, a, b))


class Checker(unittest.TestCase):
    def test_rounding_neighbours(self):
        near = Num(Decimal("0.12349999999"))  # a relative 8E-11 below the boundary 0.1235
        self.assertEqual(near.check(" 0.123E+00"), (True, None))
        ok, why = near.check(" 0.124E+00")
        self.assertTrue(ok and "0.124" in why)
        self.assertFalse(near.check(" 0.125E+00")[0])
        self.assertFalse(Num(Decimal("0.1233")).check(" 0.124E+00")[0])
        self.assertFalse(near.check(" 0.124E+0 ")[0])

    def test_a_changed_field_or_a_dropped_row_fails(self):
        with tempfile.TemporaryDirectory() as tmp:
            for name in os.listdir(os.path.join(FIXTURES, "sl_scan")):
                shutil.copyfile(os.path.join(FIXTURES, "sl_scan", name), os.path.join(tmp, name))
            self.assertEqual(check_golden.check_fixture("copy", tmp, "zandik1", [tmp]).errors, [])
            path = os.path.join(tmp, "single_locus_sig.expected")
            original = open(path, "rb").read()
            open(path, "wb").write(original.replace(b"0.249E-04", b"0.250E-04", 1))
            errors = check_golden.check_fixture("copy", tmp, "zandik1", [tmp]).errors
            self.assertEqual(len(errors), 1)
            self.assertIn("P_value", errors[0])
            lines = original.split(b"\r\n")
            open(path, "wb").write(b"\r\n".join(lines[:16] + lines[17:]))
            self.assertTrue(any("left out" in e for e in check_golden.check_fixture("copy", tmp, "zandik1",
                                                                                     [tmp]).errors))


if __name__ == "__main__":
    unittest.main()

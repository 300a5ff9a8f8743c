#!/usr/bin/env python3
"""Checks golden report files against the independent oracle.

    check_golden.py FIXTURE_DIR PROGRAM [--inputs DIR,DIR...]
    check_golden.py --manifest MANIFEST [--fixtures FIXTURES_DIR]

For every NAME.expected in the fixture directory, the report NAME.out that
the oracle computes for the inputs (the files of the --inputs directories,
later ones over earlier ones; default the fixture directory itself) is
compared field by field: text fields exactly; an exponent field must show
the oracle's rendering, or that of a value a double computation may reach
(within a relative 1E-9 of the value, or its absolute rounding error where
the value is near 0), which is printed as a note; a count exactly. Kept rows
are identified by their SNP, trait and test fields; their set and order must
be the oracle's, or differ from it only among p-values that tie within that
tolerance. An expected file may stop before the "CPU TIME:" line that ends
a result file. Exits 1 with one line per mismatch.

With --manifest, checks every fixture that the manifest lists (lines of
"FIXTURE PROGRAM [inputs=DIR,DIR...] [expected=DIR]", # comments) and fails
when a fixture directory holds expected files but is not listed."""
import argparse
import glob
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from freeform import OracleInputError  # noqa: E402
from render import Num, Text  # noqa: E402
import zandik_oracle  # noqa: E402


class Mismatch(Exception):
    pass


class Checker:
    def __init__(self, label):
        self.label = label
        self.errors = []
        self.notes = []

    def error(self, where, message):
        self.errors.append("%s: %s: %s" % (self.label, where, message))

    def note(self, where, message):
        self.notes.append("%s: %s: %s" % (self.label, where, message))


def read_lines(path):
    """The lines of an expected file, each of which must end with CR LF."""
    with open(path, "rb") as f:
        data = f.read().decode("latin-1")
    if data == "":
        return []
    if not data.endswith("\r\n"):
        raise Mismatch("%s: the last line does not end with CR LF" % path)
    lines = data[:-2].split("\r\n")
    for n, line in enumerate(lines, 1):
        if "\n" in line or "\r" in line:
            raise Mismatch("%s:%d: a line that does not end with CR LF" % (path, n))
    return lines


def compare_line(ck, where, fields, text):
    """Field by field; True when every field matches."""
    width = sum(f.width for f in fields)
    ok = True
    if len(text) != width:
        ck.error(where, "line of %d columns, the oracle's has %d" % (len(text), width))
        ok = False
    at = 0
    for f in fields:
        got = text[at:at + f.width]
        good, why = f.check(got)
        if not good:
            ck.error(where, "%s (columns %d-%d): expected file |%s|, oracle |%s|%s" % (
                f.name, at + 1, at + f.width, got, f.render(),
                " (value %.15E)" % f.value if isinstance(f, Num) and f.value.is_finite() else ""))
            ok = False
        elif why:
            ck.note(where, why)
        at += f.width
    return ok


def text_fields(line):
    """(name, start, end) of every text field of a line."""
    out, at = [], 0
    for f in line:
        if isinstance(f, Text) and f.name != "blanks":
            out.append((f.name, at, at + f.width))
        at += f.width
    return out


def identify(report, builder_line, text, oracle_ident, ck, where):
    """The identity of an expected row from its chromosome, SNP, trait and
    test fields."""
    b = report.builder
    inp = b.inp
    fields = text_fields(builder_line)
    snps, traits, tests = [], [], []
    chr_text = None
    for name, a, z in fields:
        piece = text[a:z]
        if name == "chromosome":
            chr_text = (piece, z - a)
        elif name == "SNP name":
            w = chr_text[1]
            snps.append([i for i in range(1, inp.settings.nsnp + 1)
                         if b.snp_text(i).text == piece and b.chr_text(i, w).text == chr_text[0]])
        elif name == "trait name":
            traits = [t for t in range(1, inp.settings.ntrait + 1) if b.trait_text(t).text == piece]
        elif name == "test":
            tests = [k for k, v in report.test_codes.items() if v == piece]
    if not traits or not all(snps) or (report.kind != "figure" and not tests):
        ck.error(where, "the row names no SNP, trait and test of the run: |%s|" % text[:fields[-1][2]])
        return None
    if report.kind == "figure":
        options = [(None, t, s) for t in traits for s in snps[0]]
        if oracle_ident is not None and (None,) + tuple(oracle_ident[1:]) in options:
            return (None,) + tuple(oracle_ident[1:])
    elif len(snps) == 1:
        options = [(k, t, s) for k in tests for t in traits for s in snps[0]]
    else:
        options = [(k, t, s1, s2) for k in tests for t in traits for s1 in snps[0] for s2 in snps[1] if s1 < s2]
    if not options:
        ck.error(where, "the row names no SNP pair of the run")
        return None
    if oracle_ident is not None and oracle_ident in options:
        return oracle_ident
    return options[0]


def near(a, b):
    return a.lo <= b.hi and b.lo <= a.hi


def check_selection(ck, name, got, table, oracle):
    """The kept rows of an expected file against the oracle's table: the same
    rows in the same order, or rows that differ only among near-ties."""
    if got == oracle:
        return
    p = table.candidates
    where = name
    errors_before = len(ck.errors)
    if len(set(got)) != len(got):
        ck.error(where, "a kept row appears twice")
        return
    if len(got) > table.capacity:
        ck.error(where, "%d kept rows in a table of %d" % (len(got), table.capacity))
    for a, c in zip(got, got[1:]):
        if table.key(a) > table.key(c):
            ck.error(where, "rows %s and %s out of SNP and trait order" % (a, c))
        elif table.key(a) == table.key(c) and p[a].value > p[c].value and not near(p[a], p[c]):
            ck.error(where, "rows %s and %s of one SNP and trait out of p-value order" % (a, c))
    kept = set(got)
    one = Num(1)
    for c in table.order:
        if c in kept:
            continue
        if len(got) < table.capacity and p[c].value < 1 and not near(p[c], one):
            ck.error(where, "row %s (p %s) left out of a table that is not full" % (c, p[c].render().strip()))
        for e in got:
            if p[c].value < p[e].value and not near(p[c], p[e]):
                ck.error(where, "row %s (p %s) left out while %s (p %s) is kept" % (
                    c, p[c].render().strip(), e, p[e].render().strip()))
                break
    if len(ck.errors) > errors_before:
        return
    ck.note(where, "kept rows differ from the oracle's exact table only among p-values that tie within a "
                   "double's rounding: expected %s, oracle %s" % (
                       [i for i in got if i not in oracle], [i for i in oracle if i not in kept]))


def group_order(ck, where, report, ident, text):
    """The order of the Allele/Geno groups that the expected row shows, as
    value numbers, checked against the oracle's effect values."""
    default = report.build(ident)
    R = sum(1 for f in default if getattr(f, "vnum", None))
    labels = {}
    base = report.build(ident, order=list(range(1, R + 1)))
    last_label = None
    for f in base:
        if f.name == "label":
            last_label = f.text
        if getattr(f, "vnum", None):
            labels[last_label] = f.vnum
    values = {f.vnum: f for f in base if getattr(f, "vnum", None)}
    order, at = [], 0
    for f in default:
        if f.name == "label":
            piece = text[at:at + f.width]
            if piece not in labels:
                ck.error(where, "unknown label |%s|" % piece)
                return None
            order.append(labels[piece])
        at += f.width
    mine = [f.vnum for f in default if getattr(f, "vnum", None)]
    if order == mine:
        return order
    if sorted(order) != list(range(1, R + 1)):
        ck.error(where, "groups %s where the oracle has %s" % (order, mine))
        return None
    for x, y in zip(order, order[1:]):
        vx, vy = values[x], values[y]
        if vx.value < vy.value and not near(vx, vy):
            ck.error(where, "group %d (effect %s) before group %d (effect %s)" % (
                x, vx.render().strip(), y, vy.render().strip()))
            return None
    ck.note(where, "groups in the order %s, the oracle's %s: effects that tie within a double's rounding"
            % (order, mine))
    return order


def check_report(ck, report, path, followed_idents):
    """Compares one expected file; returns the identities of its rows."""
    lines = read_lines(path)
    name = os.path.basename(path)
    if lines and lines[-1].startswith(" CPU TIME:"):
        lines = lines[:-1]
        ck.note(name, "the closing \"CPU TIME:\" line varies from run to run and is not compared")
    H, F = len(report.header), len(report.footer)
    if len(lines) < H + F:
        ck.error(name, "%d lines; the oracle's header and closing lines alone are %d" % (len(lines), H + F))
        return []
    for n, (fields, text) in enumerate(zip(report.header, lines[:H]), 1):
        compare_line(ck, "%s:%d" % (name, n), fields, text)
    body = lines[H:len(lines) - F]
    oracle_idents = [ident for ident, _line in report.rows]
    template = report.rows[0][1] if report.rows else None
    if template is None and report.table is not None and report.table.order:
        template = report.build(report.table.order[0])
    idents = []
    if report.kind == "fixed":
        if len(body) != len(report.rows):
            ck.error(name, "%d rows, the oracle has %d" % (len(body), len(report.rows)))
        for n, (text, (ident, fields)) in enumerate(zip(body, report.rows), H + 1):
            compare_line(ck, "%s:%d" % (name, n), fields, text)
        idents = oracle_idents
    else:
        for n, text in enumerate(body, H + 1):
            where = "%s:%d" % (name, n)
            if template is None:
                ck.error(where, "a row where the oracle's table has none")
                continue
            hint = oracle_idents[n - H - 1] if n - H - 1 < len(oracle_idents) else None
            ident = identify(report, template, text, hint, ck, where)
            if ident is None:
                continue
            if report.kind == "figure":
                k = n - H - 1
                if followed_idents is None or k >= len(followed_idents) or \
                        followed_idents[k][1:] != ident[1:]:
                    ck.error(where, "the figure row does not name the trait and SNP of result row %d" % (k + 1))
                    continue
                ident = followed_idents[k]
            idents.append(ident)
            order = None if report.kind == "figure" or report.follows else group_order(ck, where, report,
                                                                                     ident, text)
            compare_line(ck, where, report.build(ident, order=order), text)
        if report.table is not None:
            check_selection(ck, name, idents, report.table, oracle_idents)
        elif report.follows is None and idents != oracle_idents:
            ck.error(name, "rows %s where the oracle keeps every result in scan order" % idents)
        elif followed_idents is not None and report.kind != "figure" and idents != followed_idents:
            ck.error(name, "the records do not follow the rows of %s" % report.follows)
    for n, (fields, text) in enumerate(zip(report.footer, lines[len(lines) - F:]), len(lines) - F + 1):
        compare_line(ck, "%s:%d" % (name, n), fields, text)
    return idents


def check_fixture(label, expected_dir, program, input_dirs):
    ck = Checker(label)
    with tempfile.TemporaryDirectory(prefix="zandik-oracle-") as work:
        for d in input_dirs:
            for f in os.listdir(d):
                src = os.path.join(d, f)
                if os.path.isfile(src) and not f.endswith(".expected"):
                    shutil.copyfile(src, os.path.join(work, f))
        try:
            reports = zandik_oracle.run_oracle(work, program)
        except OracleInputError as e:
            ck.error("inputs", str(e))
            return ck
    for note in zandik_oracle.hp.NOTES:
        ck.note("oracle", note)
    expected = sorted(glob.glob(os.path.join(expected_dir, "*.expected")))
    if not expected:
        ck.error(expected_dir, "no expected file")
    names = {os.path.basename(p)[:-len(".expected")] + ".out": p for p in expected}
    seen = {}
    ordered = sorted(names, key=lambda n: 1 if reports.get(n) is not None and reports[n].follows else 0)
    for out_name in ordered:
        report = reports.get(out_name)
        if report is None:
            ck.error(os.path.basename(names[out_name]), "the run writes no %s" % out_name)
            continue
        followed = seen.get(report.follows)
        if report.follows and followed is None:
            followed = [ident for ident, _line in reports[report.follows].rows]
        try:
            seen[out_name] = check_report(ck, report, names[out_name], followed)
        except Mismatch as e:
            ck.error(out_name, str(e))
    return ck


def read_manifest(path):
    entries = []
    with open(path) as f:
        for n, line in enumerate(f, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if len(words) < 2:
                raise SystemExit("%s:%d: a fixture and a program expected" % (path, n))
            entry = {"fixture": words[0], "program": words[1], "inputs": [words[0]], "expected": words[0]}
            for w in words[2:]:
                key, _, value = w.partition("=")
                if key == "inputs":
                    entry["inputs"] = value.split(",")
                elif key == "expected":
                    entry["expected"] = value
                else:
                    raise SystemExit("%s:%d: unknown field %r" % (path, n, w))
            entries.append(entry)
    return entries


def report(ck):
    for n in ck.notes:
        print("note: " + n)
    for e in ck.errors:
        print("MISMATCH: " + e)
    print("%s: %s" % (ck.label, "OK" if not ck.errors else "%d mismatches" % len(ck.errors)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("fixture", nargs="?")
    ap.add_argument("program", nargs="?")
    ap.add_argument("--inputs")
    ap.add_argument("--manifest")
    ap.add_argument("--fixtures")
    args = ap.parse_args()
    failed = 0
    if args.manifest:
        root = args.fixtures or os.path.join(os.path.dirname(os.path.abspath(args.manifest)), "..", "fixtures")
        entries = read_manifest(args.manifest)
        listed = {e["fixture"] for e in entries} | {e["expected"] for e in entries}
        unlisted = [d for d in sorted(os.listdir(root))
                    if glob.glob(os.path.join(root, d, "*.expected")) and d not in listed]
        for d in unlisted:
            print("MISMATCH: fixture %s holds expected files but is not listed in %s" % (d, args.manifest))
        passed = 0
        for e in entries:
            ck = check_fixture(e["fixture"], os.path.join(root, e["expected"]), e["program"],
                               [os.path.join(root, d) for d in e["inputs"]])
            report(ck)
            passed += not ck.errors
        failed = len(entries) - passed + len(unlisted)
        print("%d passed, %d failed" % (passed, failed))
    else:
        if not args.fixture or not args.program:
            ap.error("a fixture directory and a program, or --manifest")
        inputs = args.inputs.split(",") if args.inputs else [args.fixture]
        ck = check_fixture(args.fixture, args.fixture, args.program, inputs)
        report(ck)
        failed = bool(ck.errors)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

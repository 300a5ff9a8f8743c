#!/usr/bin/env python3
"""Independent high-precision computation of the reports of the scan programs
zandik1, zandik3 and zandik2 for a directory of input files.

    zandik_oracle.py FIXTURE_DIR PROGRAM [OUT_DIR]

reads parameter.dat, the phenotype file and the genotype data files of
FIXTURE_DIR as PROGRAM reads them, computes every test, effect, kept-results
table, sort and report line exactly (rationals) or to 50 significant digits
(square roots, iterations, distribution tails), and writes the reports
"single_locus_fig.out", "single_locus_sig.out" and, with the pairwise scan,
"pairwise_sig.out" and "pairwise_net.out" into OUT_DIR (default: the current
directory), every line ending in CR LF, without the "CPU TIME:" lines.
Standard library only."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import hp  # noqa: E402
from freeform import OracleInputError  # noqa: E402
from render import render_line  # noqa: E402

PROGRAMS = ("zandik1", "zandik3", "zandik2")


def run_oracle(directory, program):
    """The reports of `program` on the inputs in `directory`: a dict from
    report file name to reports.Report."""
    hp.NOTES.clear()
    hp.REL_TOL = hp.REL_TOL_DOUBLE if program == "zandik1" else hp.REL_TOL_ITERATION
    if program == "zandik1":
        import zandik1
        return zandik1.run(directory)
    if program == "zandik3":
        import zandik3
        return zandik3.run(directory)
    if program == "zandik2":
        import zandik2
        return zandik2.run(directory)
    raise OracleInputError("unknown program %r (one of %s)" % (program, ", ".join(PROGRAMS)))


def report_text(report):
    lines = report.header + [line for _ident, line in report.rows] + report.footer
    return "".join(render_line(line) + "\r\n" for line in lines)


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    directory, program = argv[1], argv[2]
    out_dir = argv[3] if len(argv) == 4 else "."
    try:
        result = run_oracle(directory, program)
    except OracleInputError as e:
        print("zandik_oracle: %s" % e, file=sys.stderr)
        return 1
    for name, report in result.items():
        with open(os.path.join(out_dir, name), "w", newline="") as f:
            f.write(report_text(report))
    for n in hp.NOTES:
        print("note: " + n)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

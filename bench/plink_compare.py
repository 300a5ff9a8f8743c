#!/usr/bin/env python3
"""Times zandik1's whole run with the pairwise scan against PLINK 1.9's --epistasis
on the same simulated data: one trait, no fixed effects, on one core (both pinned
to one CPU, PLINK with --threads 1) and on all cores (both using every core).
Prints each program's median of the runs and the ratio zandik1 / PLINK.

  python3 bench/plink_compare.py [--build build] [--nind 2000] [--nsnp 1000]
                                 [--ntop2 1000] [--runs 3] [--work DIR]

Installs the Debian package plink1.9 (apt-get update, then apt-get install) when
no plink1.9 is on the path. The data set comes from the project's simulator; its
genotypes and trait are written again as a PLINK text fileset and made binary
before the timing, so PLINK's time is that of the scan on its own binary files.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def ensure_plink():
    if shutil.which("plink1.9"):
        return "plink1.9"
    print("plink1.9 not found: installing the Debian package", flush=True)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "update"], check=True, env=env, stdout=subprocess.DEVNULL)
    subprocess.run(["apt-get", "install", "-y", "plink1.9"], check=True, env=env, stdout=subprocess.DEVNULL)
    return "plink1.9"


def read_rows(path):
    with open(path) as f:
        return [line.split() for line in f if line.strip()]


def write_plink_text(data, out_prefix, misscode):
    """The simulated genotype codes (0 "11", 1 "12", 2 "22", other missing) and the
    one trait as PLINK's .ped and .map; a missing trait becomes -9."""
    geno = read_rows(os.path.join(data, "chr01.dat"))
    pheno = read_rows(os.path.join(data, "pheno.dat"))
    names = geno[0][1:]
    alleles = {"0": "A A", "1": "A C", "2": "C C"}
    with open(out_prefix + ".map", "w") as m:
        for k, name in enumerate(names):
            m.write(f"1 {name} 0 {k + 1}\n")
    with open(out_prefix + ".ped", "w") as p:
        for g, ph in zip(geno[1:], pheno[1:]):
            trait = ph[2]
            if float(trait) == misscode:
                trait = "-9"
            codes = " ".join(alleles.get(c, "0 0") for c in g[1:])
            p.write(f"F{g[0]} I{g[0]} 0 0 {ph[1]} {trait} {codes}\n")


def timed(cmd, cwd, env=None):
    start = time.perf_counter()
    subprocess.run(cmd, cwd=cwd, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default="build")
    ap.add_argument("--nind", type=int, default=2000)
    ap.add_argument("--nsnp", type=int, default=1000)
    ap.add_argument("--ntop2", type=int, default=1000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--work", default=None, help="folder for the data (a temporary one by default)")
    args = ap.parse_args()

    build = os.path.abspath(args.build)
    zandik1 = os.path.join(build, "src", "zandik1", "zandik1")
    simulate = os.path.join(build, "tools", "zandik_simulate")
    for exe in (zandik1, simulate):
        if not os.access(exe, os.X_OK):
            sys.exit(f"missing {exe}: build the project first")
    plink = ensure_plink()
    cores = len(os.sched_getaffinity(0))
    work = args.work or tempfile.mkdtemp(prefix="zandik_plink_")
    data = os.path.join(work, "data")
    misscode = -999
    subprocess.run([simulate, "--out", data, "--seed", "2024", "--nind", str(args.nind), "--nfile", "1",
                    "--nsnp-per-file", str(args.nsnp), "--ntrait", "1", "--nfactor", "0", "--ncovar", "0",
                    "--ntop2", str(args.ntop2), "--misscode", str(misscode),
                    "--epistasis", f"AA:{args.nsnp // 10}:{args.nsnp * 2 // 3}:1:0.4"],
                   check=True, stdout=subprocess.DEVNULL)
    prefix = os.path.join(work, "sim")
    write_plink_text(data, prefix, misscode)
    subprocess.run([plink, "--file", prefix, "--make-bed", "--allow-no-sex", "--out", prefix],
                   check=True, stdout=subprocess.DEVNULL)

    def plink_cmd(threads):
        return [plink, "--bfile", prefix, "--epistasis", "--allow-no-sex", "--threads", str(threads),
                "--out", os.path.join(work, "epi")]

    one = dict(os.environ, OMP_NUM_THREADS="1")
    every = {k: v for k, v in os.environ.items() if k != "OMP_NUM_THREADS"}
    pin = ["taskset", "-c", str(min(os.sched_getaffinity(0)))]
    results = {}
    for label, z_cmd, z_env, p_cmd in (
            ("one core", pin + [zandik1], one, pin + plink_cmd(1)),
            (f"all cores ({cores})", [zandik1], every, plink_cmd(cores))):
        z_times, p_times = [], []
        for _ in range(args.runs):  # side by side, alternating
            z_times.append(timed(z_cmd, data, z_env))
            p_times.append(timed(p_cmd, work))
        results[label] = (statistics.median(z_times), statistics.median(p_times))

    pairs = args.nsnp * (args.nsnp - 1) // 2
    print(f"{args.nind} individuals x {args.nsnp} SNPs ({pairs} pairs), one trait, ntop2 {args.ntop2}, "
          f"medians of {args.runs} runs")
    for label, (z, p) in results.items():
        print(f"{label:>16}: zandik1 {z:8.3f} s ({z / pairs * 1e6:6.3f} us/pair), PLINK 1.9 {p:8.3f} s "
              f"({p / pairs * 1e6:6.3f} us/pair), ratio zandik1/PLINK {z / p:6.3f}")
    if args.work is None:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()

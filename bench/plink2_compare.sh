#!/usr/bin/env bash
# zandik1's single-locus run (dopair 0) side by side with plink2 --glm genotypic
# on one simulated data set: one trait, one covariate, NIND individuals x NSNP
# SNPs in two files. Three runs of each, medians; one core = pinned to core 0
# with taskset (plink2 also with --threads 1), all cores = unpinned. Prints the
# wall times, their ratios and the peak memory (maximum resident set size from
# /usr/bin/time) per genotype. plink2 (Debian's package) is installed when
# missing. Usage: bench/plink2_compare.sh [NIND] [NSNP]   (3000 10000)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
nind=${1:-3000}
nsnp=${2:-10000}

if ! command -v plink2 > /dev/null; then
  apt-get update
  apt-get install -y plink2
fi
for tool in /usr/bin/time taskset python3; do
  command -v "$tool" > /dev/null || { echo "needs $tool" >&2; exit 1; }
done

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build -j "$(nproc)" --target zandik1 zandik_simulate > /dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
half=$((nsnp / 2))
"$root/build/tools/zandik_simulate" --out "$work/data" --seed 11 --nind "$nind" --nfile 2 \
  --nsnp-per-file "$half,$((nsnp - half))" --ntrait 1 --nfactor 0 --ncovar 1 --dopair 0 --ntop1 1000 > /dev/null

# The same data for plink2: a PED/MAP pair (code 0 = A A, 1 = A B, 2 = B B, any
# other code missing), converted once to its binary set; the trait and the
# covariate as plink2 tables.
python3 - "$work/data" <<'PY'
import sys
d = sys.argv[1]
files = [open(f"{d}/chr01.dat"), open(f"{d}/chr02.dat")]
names = [f.readline().split()[1:] for f in files]
with open(f"{d}/pl.map", "w") as m:
    for c, ns in enumerate(names, 1):
        for k, n in enumerate(ns, 1):
            m.write(f"{c} {n} 0 {k * 1000}\n")
pair = {"0": "A A", "1": "A B", "2": "B B"}
with open(f"{d}/pl.ped", "w") as out:
    for rows in zip(*files):
        fields = [r.split() for r in rows]
        iid = fields[0][0]
        codes = [pair.get(c, "0 0") for f in fields for c in f[1:]]
        out.write(f"{iid} {iid} 0 0 0 -9 " + " ".join(codes) + "\n")
with open(f"{d}/pheno.dat") as p, open(f"{d}/pl.pheno", "w") as ph, open(f"{d}/pl.covar", "w") as cv:
    head = p.readline().split()
    it, ic = head.index("trait1"), head.index("cov1")
    ph.write("#FID IID trait1\n")
    cv.write("#FID IID cov1\n")
    for line in p:
        f = line.split()
        trait = "NA" if f[it] == "-999" else f[it]
        ph.write(f"{f[0]} {f[0]} {trait}\n")
        cv.write(f"{f[0]} {f[0]} {f[ic]}\n")
PY
plink2 --pedmap "$work/data/pl" --make-pgen --out "$work/data/pl" --silent > /dev/null

# The median of three runs of a command: "seconds maxrss_kb".
median_run() {
  local dir=$1
  shift
  local runs=()
  for _ in 1 2 3; do
    runs+=("$(cd "$dir" && /usr/bin/time -f "%e %M" "$@" 2>&1 > /dev/null | tail -1)")
  done
  printf '%s\n' "${runs[@]}" | sort -n | sed -n 2p
}
# ZANDIK1 names another build of zandik1 to compare (an older one, say).
zandik1=("${ZANDIK1:-$root/build/src/zandik1/zandik1}")
plink=(plink2 --pfile pl --pheno pl.pheno --covar pl.covar --glm genotypic --out glm --silent)

read -r z1_one z1_one_kb < <(median_run "$work/data" taskset -c 0 "${zandik1[@]}")
read -r pl_one pl_one_kb < <(median_run "$work/data" taskset -c 0 "${plink[@]}" --threads 1)
read -r z1_all z1_all_kb < <(median_run "$work/data" "${zandik1[@]}")
read -r pl_all pl_all_kb < <(median_run "$work/data" "${plink[@]}")
if ! ls "$work"/data/glm.*.glm.linear > /dev/null 2>&1 || [ ! -s "$work/data/single_locus_sig.out" ]; then
  echo "a run wrote no results" >&2
  exit 1
fi

genotypes=$((nind * nsnp))
python3 - "$nind" "$nsnp" "$(nproc)" "$z1_one" "$pl_one" "$z1_all" "$pl_all" "$z1_one_kb" "$z1_all_kb" \
  "$pl_one_kb" "$genotypes" <<'PY'
import sys
nind, nsnp, cores, z1o, plo, z1a, pla, z1okb, z1akb, plokb, g = sys.argv[1:]
z1o, plo, z1a, pla = map(float, (z1o, plo, z1a, pla))
print(f"{nind} individuals x {nsnp} SNPs, one trait and one covariate; medians of three runs")
print(f"  one core:          zandik1 {z1o:7.2f} s   plink2 {plo:7.2f} s   ratio {z1o / plo:5.2f}")
print(f"  all {cores:>2} cores:      zandik1 {z1a:7.2f} s   plink2 {pla:7.2f} s   ratio {z1a / pla:5.2f}")
for label, kb in (("one core", z1okb), ("all cores", z1akb)):
    print(f"  zandik1 peak memory, {label}: {int(kb) / 1024:.1f} MiB = {int(kb) * 1024 / int(g):.3f} bytes per genotype")
print(f"  plink2 peak memory, one core: {int(plokb) / 1024:.1f} MiB")
PY

#!/usr/bin/env bash
# zandik1's single-locus run (dopair 0) with a kept table of NTOP_LARGE rows
# side by side with the same run keeping NTOP_SMALL rows, on one simulated
# data set of NIND individuals x NSNP SNPs (two files) and NTRAIT traits: the
# cost of a large table at run level. Three runs of each, alternating, on all
# cores (or as OMP_NUM_THREADS says); prints the medians, their ratio and the
# peak memory. ZANDIK1 names another build of zandik1 to time.
# Usage: bench/kept_table_compare.sh [NIND] [NSNP] [NTRAIT] [NTOP_SMALL] [NTOP_LARGE]
#        (1000 100000 2 1000 200000)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
nind=${1:-1000}
nsnp=${2:-100000}
ntrait=${3:-2}
small=${4:-1000}
large=${5:-200000}
for tool in /usr/bin/time python3; do
  command -v "$tool" > /dev/null || { echo "needs $tool" >&2; exit 1; }
done

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build -j "$(nproc)" --target zandik1 zandik_simulate > /dev/null
zandik1=("${ZANDIK1:-$root/build/src/zandik1/zandik1}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
half=$((nsnp / 2))
"$root/build/tools/zandik_simulate" --out "$work/small" --seed 7 --nind "$nind" --nfile 2 \
  --nsnp-per-file "$half,$((nsnp - half))" --ntrait "$ntrait" --nfactor 0 --ncovar 1 --dopair 0 \
  --ntop1 "$small" > /dev/null
mkdir "$work/large"
for f in "$work"/small/*.dat; do
  [ "$(basename "$f")" = parameter.dat ] || ln -s "$f" "$work/large/$(basename "$f")"
done
# The same settings but the table size (the ntop1 record of parameter.dat).
sed "s/^$small\( *\)ntop1/$large\1ntop1/" "$work/small/parameter.dat" > "$work/large/parameter.dat"
grep -q "^$large .*ntop1" "$work/large/parameter.dat" || { echo "ntop1 not set" >&2; exit 1; }

runs_small=()
runs_large=()
for _ in 1 2 3; do
  runs_small+=("$(cd "$work/small" && /usr/bin/time -f "%e %M" "${zandik1[@]}" 2>&1 > /dev/null | tail -1)")
  runs_large+=("$(cd "$work/large" && /usr/bin/time -f "%e %M" "${zandik1[@]}" 2>&1 > /dev/null | tail -1)")
done
rows=$(( $(wc -l < "$work/large/single_locus_fig.out") - 2 ))
median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
read -r t_small kb_small < <(median "${runs_small[@]}")
read -r t_large kb_large < <(median "${runs_large[@]}")
python3 - "$nind" "$nsnp" "$ntrait" "$small" "$large" "$rows" "$t_small" "$t_large" "$kb_small" "$kb_large" <<'PY'
import sys
nind, nsnp, ntrait, small, large, rows = sys.argv[1:7]
ts, tl, kbs, kbl = map(float, sys.argv[7:])
print(f"{nind} individuals x {nsnp} SNPs x {ntrait} traits ({2 * int(nsnp) * int(ntrait)} results); medians of three runs")
print(f"  ntop1 {small:>9}: {ts:6.2f} s  peak {kbs / 1024:7.1f} MiB")
print(f"  ntop1 {large:>9}: {tl:6.2f} s  peak {kbl / 1024:7.1f} MiB  ({rows} rows reported)")
print(f"  ratio {tl / ts:5.2f}")
PY

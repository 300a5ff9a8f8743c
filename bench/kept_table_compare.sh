#!/usr/bin/env bash
# zandik1's run with a kept table of NTOP_LARGE rows side by side with the same
# run keeping NTOP_SMALL rows, on one simulated data set: the cost of a large
# table at run level. Three runs of each, alternating, on all cores (or as
# OMP_NUM_THREADS and taskset say); prints the medians, their ratio and the
# peak memory. ZANDIK1 names another build of zandik1 to time.
#
# Single-locus (dopair 0, the ntop1 table): NIND individuals x NSNP SNPs (two
# files) x NTRAIT traits. With --pairwise (dopair 1, the ntop2 table): one file
# of NSNP SNPs, no fixed effects, and one planted AA epistasis effect, as in
# bench/plink_compare.py.
# Usage: bench/kept_table_compare.sh [--pairwise] [NIND] [NSNP] [NTRAIT] [NTOP_SMALL] [NTOP_LARGE]
#        single-locus: 1000 100000 2 1000 200000; --pairwise: 2000 1000 1 1000 200000
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
pairwise=0
if [ "${1:-}" = --pairwise ]; then
  pairwise=1
  shift
fi
if [ "$pairwise" = 1 ]; then
  nind=${1:-2000}
  nsnp=${2:-1000}
  ntrait=${3:-1}
  table=ntop2
else
  nind=${1:-1000}
  nsnp=${2:-100000}
  ntrait=${3:-2}
  table=ntop1
fi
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
if [ "$pairwise" = 1 ]; then
  "$root/build/tools/zandik_simulate" --out "$work/small" --seed 2024 --nind "$nind" --nfile 1 \
    --nsnp-per-file "$nsnp" --ntrait "$ntrait" --nfactor 0 --ncovar 0 --dopair 1 --ntop2 "$small" \
    --epistasis "AA:$((nsnp / 10)):$((nsnp * 2 / 3)):1:0.4" > /dev/null
  report=pairwise_net.out
  header=0
  nresult=$((nsnp * (nsnp - 1) / 2 * 4 * ntrait))
else
  half=$((nsnp / 2))
  "$root/build/tools/zandik_simulate" --out "$work/small" --seed 7 --nind "$nind" --nfile 2 \
    --nsnp-per-file "$half,$((nsnp - half))" --ntrait "$ntrait" --nfactor 0 --ncovar 1 --dopair 0 \
    --ntop1 "$small" > /dev/null
  report=single_locus_fig.out
  header=2
  nresult=$((2 * nsnp * ntrait))
fi
mkdir "$work/large"
for f in "$work"/small/*.dat; do
  [ "$(basename "$f")" = parameter.dat ] || ln -s "$f" "$work/large/$(basename "$f")"
done
# The same settings but the table size (the ntop1 or ntop2 record of parameter.dat).
sed "s/^$small\( *\)$table/$large\1$table/" "$work/small/parameter.dat" > "$work/large/parameter.dat"
grep -q "^$large .*$table" "$work/large/parameter.dat" || { echo "$table not set" >&2; exit 1; }

runs_small=()
runs_large=()
for _ in 1 2 3; do
  runs_small+=("$(cd "$work/small" && /usr/bin/time -f "%e %M" "${zandik1[@]}" 2>&1 > /dev/null | tail -1)")
  runs_large+=("$(cd "$work/large" && /usr/bin/time -f "%e %M" "${zandik1[@]}" 2>&1 > /dev/null | tail -1)")
done
rows=$(( $(wc -l < "$work/large/$report") - header ))
median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
read -r t_small kb_small < <(median "${runs_small[@]}")
read -r t_large kb_large < <(median "${runs_large[@]}")
python3 - "$nind" "$nsnp" "$ntrait" "$table" "$nresult" "$small" "$large" "$rows" \
  "$t_small" "$t_large" "$kb_small" "$kb_large" <<'PY'
import sys
nind, nsnp, ntrait, table, nresult, small, large, rows = sys.argv[1:9]
ts, tl, kbs, kbl = map(float, sys.argv[9:])
print(f"{nind} individuals x {nsnp} SNPs x {ntrait} traits ({nresult} results); medians of three runs")
print(f"  {table} {small:>9}: {ts:6.2f} s  peak {kbs / 1024:7.1f} MiB")
print(f"  {table} {large:>9}: {tl:6.2f} s  peak {kbl / 1024:7.1f} MiB  ({rows} rows reported)")
print(f"  ratio {tl / ts:5.2f}")
PY

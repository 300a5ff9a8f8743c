#!/usr/bin/env bash
# Builds the programs, runs zandik1 with the pairwise scan on the bundled example
# in examples/demo/, then draws the networks of its pairwise results with tesmar;
# then runs zandik3 on the family example in examples/family/ and draws its
# networks too. Everything the demo writes goes to demo-run/ (the family run to
# demo-run/family/).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
zandik_install_missing

jobs=$(zandik_jobs)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs" --target zandik1 zandik3 tesmar

root=$(pwd)
rm -rf demo-run
mkdir -p demo-run
cp examples/demo/* demo-run/
cd demo-run

echo "== zandik1 on examples/demo (pairwise scan on)"
"$root/build/src/zandik1/zandik1"
for f in single_locus_fig.out single_locus_sig.out pairwise_sig.out pairwise_net.out; do
  [ -f "$f" ] && echo "   wrote demo-run/$f ($(wc -l < "$f") lines)"
done

if [ -f pairwise_net.out ]; then
  echo "== tesmar on pairwise_net.out"
  "$root/build/src/tesmar/tesmar" pairwise_net.out 50
  echo "   wrote $(ls ./*out.ps 2>/dev/null | wc -l) PostScript and $(ls ./*out.png 2>/dev/null | wc -l) PNG pictures in demo-run/ (Nout.ps, Nout.png)"
fi

echo "== zandik3 on examples/family (family GLS scan, pairwise scan on)"
mkdir -p "$root/demo-run/family"
cp "$root"/examples/family/* "$root/demo-run/family/"
cd "$root/demo-run/family"
"$root/build/src/zandik3/zandik3"
for f in single_locus_fig.out single_locus_sig.out pairwise_sig.out pairwise_net.out; do
  [ -f "$f" ] && echo "   wrote demo-run/family/$f ($(wc -l < "$f") lines)"
done

if [ -f pairwise_net.out ]; then
  echo "== tesmar on family/pairwise_net.out"
  "$root/build/src/tesmar/tesmar" pairwise_net.out 50
  echo "   wrote $(ls ./*out.ps 2>/dev/null | wc -l) PostScript and $(ls ./*out.png 2>/dev/null | wc -l) PNG pictures in demo-run/family/ (Nout.ps, Nout.png)"
fi

#!/usr/bin/env bash
# Builds the programs, runs zandik1 with the pairwise scan on the bundled example
# in examples/demo/, then draws the networks of its pairwise results with tesmar;
# then runs zandik3 and zandik2 on the family example in examples/family/ and
# draws their networks too. Everything the demo writes goes to demo-run/ (the
# family runs to demo-run/family/ and demo-run/family-zandik2/).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
zandik_install_missing

jobs=$(zandik_jobs)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs" --target zandik1 zandik3 zandik2 tesmar

root=$(pwd)
rm -rf demo-run

# run_scan PROGRAM EXAMPLE DIR: copies examples/EXAMPLE to DIR, runs PROGRAM
# there, lists its reports, then draws the networks of its pairwise records.
run_scan() {
  local program=$1 example=$2 dir=$3
  mkdir -p "$root/$dir"
  cp "$root"/examples/"$example"/* "$root/$dir/"
  cd "$root/$dir"
  "$root/build/src/$program/$program"
  for f in single_locus_fig.out single_locus_sig.out pairwise_sig.out pairwise_net.out; do
    [ -f "$f" ] && echo "   wrote $dir/$f ($(wc -l < "$f") lines)"
  done
  if [ -f pairwise_net.out ]; then
    echo "== tesmar on $dir/pairwise_net.out"
    "$root/build/src/tesmar/tesmar" pairwise_net.out 50
    echo "   wrote $(ls ./*out.ps 2>/dev/null | wc -l) PostScript and $(ls ./*out.png 2>/dev/null | wc -l) PNG pictures in $dir/ (Nout.ps, Nout.png)"
  fi
  cd "$root"
}

echo "== zandik1 on examples/demo (pairwise scan on)"
run_scan zandik1 demo demo-run
echo "== zandik3 on examples/family (family GLS scan, pairwise scan on)"
run_scan zandik3 family demo-run/family
echo "== zandik2 on examples/family (block-whitened family scan, pairwise scan on)"
run_scan zandik2 family demo-run/family-zandik2

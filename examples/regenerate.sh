#!/usr/bin/env bash
# Rebuilds the data simulator and regenerates the bundled example data set in
# examples/demo/ (see examples/demo/README.md). The simulator is deterministic:
# an unchanged generator gives byte-identical files.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
zandik_install_missing

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(zandik_jobs)" --target zandik_simulate

# Take away the files of an earlier run (README.md stays).
rm -f examples/demo/parameter.dat examples/demo/pheno.dat examples/demo/chr*.dat examples/demo/truth.txt

build/tools/zandik_simulate --out examples/demo --seed 2024 --nind 500 \
  --nfile 2 --nsnp-per-file 50 --ntrait 2 --nfactor 1 --nlevel 4 --ncovar 1 \
  --miss-geno 0.005 --miss-trait 0.01 --genofmt 1 --snpcol 2 \
  --dopair 1 --ntop1 20 --ntop2 20 --misscode -999 \
  --additive 1:10:1:0.6 --dominance 2:18:2:0.8 --epistasis AA:36:76:1:1

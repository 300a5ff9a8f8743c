#!/usr/bin/env bash
# Rebuilds the data simulator and regenerates the bundled example data sets:
# examples/demo/ (see examples/demo/README.md) and the family-structured
# examples/family/ (see examples/family/README.md). The simulator is
# deterministic: an unchanged generator gives byte-identical files.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
zandik_install_missing

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(zandik_jobs)" --target zandik_simulate

# Take away the files of an earlier run (the READMEs stay).
for dir in examples/demo examples/family; do
  rm -f "$dir"/parameter.dat "$dir"/pheno.dat "$dir"/chr*.dat "$dir"/truth.txt
done

build/tools/zandik_simulate --out examples/demo --seed 2024 --nind 500 \
  --nfile 2 --nsnp-per-file 50 --ntrait 2 --nfactor 1 --nlevel 4 --ncovar 1 \
  --miss-geno 0.005 --miss-trait 0.01 --genofmt 1 --snpcol 2 \
  --dopair 1 --ntop1 20 --ntop2 20 --misscode -999 \
  --additive 1:10:1:0.6 --dominance 2:18:2:0.8 --epistasis AA:36:76:1:1

build/tools/zandik_simulate --out examples/family --seed 2025 --nind 480 \
  --nfile 2 --nsnp-per-file 40 --ntrait 2 --nfactor 1 --nlevel 3 --ncovar 1 \
  --miss-geno 0.005 --miss-trait 0.01 --genofmt 1 --snpcol 2 \
  --dopair 1 --ntop1 20 --ntop2 20 --misscode -999 \
  --family-size 1:20 --unknown-sire 0.05 --merged-families 0.2 --family-sd 1 \
  --additive 1:13:1:0.6 --epistasis AA:20:54:2:1

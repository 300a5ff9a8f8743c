#!/usr/bin/env bash
# Builds everything and runs every test twice: once in build/ (warnings are errors),
# then once more under AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
zandik_install_missing

jobs=$(zandik_jobs)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZANDIK_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DZANDIK_WERROR=ON \
      -DZANDIK_SANITIZE=ON -DZANDIK_BUILD_BENCH=OFF
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

echo "All tests passed (plain and sanitized builds)."

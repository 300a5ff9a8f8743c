#!/usr/bin/env bash
# What CI runs. Warnings are errors in every build.
#   build/                 gcc, Release: every test, then the test programs once more
#                          at each instruction level (ZANDIK_ISA), reports unchanged;
#   (no build)             clang's unoptimized code of the routines built for an
#                          instruction level calls nothing that returns a vector;
#   build-clang/           clang, Release: the same as build/;
#   build-sanitize/        gcc, AddressSanitizer and UndefinedBehaviorSanitizer: every test;
#   build-sanitize-clang/  clang, the same, and the test programs at each level;
#   build-tsan/            clang, ThreadSanitizer: the threaded tests, then the end-to-end
#                          tests with the scans on two and on five threads.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
zandik_install_missing

jobs=$(zandik_jobs)
levels=(portable sse2 avx2 avx512)

# The test programs (labelled by program; the oracle checks only fixture files).
every_level() {
  local dir=$1 isa
  for isa in "${levels[@]}"; do
    echo "== ZANDIK_ISA=$isa ($dir)"
    ZANDIK_ISA=$isa ctest --test-dir "$dir" --output-on-failure -j "$jobs" -L '_tests$'
  done
}

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZANDIK_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
every_level build

# No routine built for an instruction level may call another routine that
# returns a vector (built for the baseline, it would return it in other
# registers): in clang's unoptimized code of every file with such builds, only
# the compiler's own functions may be called so.
check_level_calls() {
  local file ir bad=0
  ir=$(mktemp)
  for file in $(grep -l 'ZANDIK_LEVEL_BUILDS\|ZANDIK_PLAIN_BUILDS' src/*/*.cpp); do
    clang++ -std=c++20 -O0 -ffp-contract=off -Wno-psabi -Isrc -S -emit-llvm "$file" -o "$ir"
    if awk '/^define/ { built = ($0 ~ /_(avx512|avx2|popcount)E/) }
            built && /= call .*<[0-9]+ x [a-z0-9]+> @/ && !/@llvm[.]/ { print; found = 1 }
            END { exit found ? 0 : 1 }' "$ir"; then
      echo "$file: a routine built for an instruction level calls one that returns a vector" >&2
      bad=1
    fi
  done
  rm -f "$ir"
  return $bad
}
check_level_calls

CC=clang CXX=clang++ cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Release -DZANDIK_WERROR=ON
cmake --build build-clang -j "$jobs"
ctest --test-dir build-clang --output-on-failure -j "$jobs"
every_level build-clang

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DZANDIK_WERROR=ON \
      -DZANDIK_SANITIZE=ON -DZANDIK_BUILD_BENCH=OFF
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

CC=clang CXX=clang++ cmake -S . -B build-sanitize-clang -DCMAKE_BUILD_TYPE=Debug -DZANDIK_WERROR=ON \
      -DZANDIK_SANITIZE=ON -DZANDIK_BUILD_BENCH=OFF
cmake --build build-sanitize-clang -j "$jobs"
ctest --test-dir build-sanitize-clang --output-on-failure -j "$jobs"
# Unoptimized, nothing is inlined but what must be: a call that passes a vector
# between the builds of two levels shows here.
every_level build-sanitize-clang

# A race report ends the process with a failure (and the programs that the
# end-to-end tests run with it).
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
CC=clang CXX=clang++ cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANDIK_WERROR=ON \
      -DZANDIK_SANITIZE_THREAD=ON -DZANDIK_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs"
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R 'Thread|Parallel|WorkerPool|Tiles|PairScan'
for threads in 2 5; do
  echo "== OMP_NUM_THREADS=$threads (build-tsan)"
  OMP_NUM_THREADS=$threads ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L '^e2e_tests$'
done

echo "All tests passed (gcc and clang, every instruction level, sanitized builds)."

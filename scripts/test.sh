#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit and end-to-end tests, the same
# tests again in a clang build under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# fuzz targets for a bounded number of runs under the same sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
(cd build && ctest -j"$(nproc)" --output-on-failure --timeout 900 -E '^XServer\.')
# The real-window test drives an X server with timed waits: it runs alone, so the load of the
# other tests does not decide whether its window is ready in time.
(cd build && ctest --output-on-failure --timeout 900 -R '^XServer\.')

# The sanitizer build of the unit and end-to-end tests. The work-memory pool poisons what is not
# in use there, so overruns inside pool blocks are reported too. Leaks are reported, in the
# program's own end-to-end runs too, except those of the system libraries themselves, named in
# scripts/lsan.supp. The real-window test is left to the build above: its
# timed waits on an X server measure the sanitizers' slowness, not the program.
CC=clang CXX=clang++ cmake -S . -B build/asan-build -G Ninja -DSABLE_SANITIZE=ON -DSABLE_TESTS=ON \
  -DSABLE_BENCH=OFF -DSABLE_WERROR=ON >/dev/null
cmake --build build/asan-build -j"$(nproc)"
(cd build/asan-build && LSAN_OPTIONS="suppressions=$PWD/../../scripts/lsan.supp" \
  UBSAN_OPTIONS=print_stacktrace=1 ctest -j"$(nproc)" --output-on-failure --timeout 900 -E '^XServer\.')

# The fuzz build: clang, libFuzzer and the sanitizers, engine and decoder only. Each target runs
# for a fixed time (all of them side by side), long enough to reach faults that take minutes of
# fuzzing to find; FUZZ_SECONDS changes it.
CC=clang CXX=clang++ cmake -S . -B build/fuzz-build -G Ninja -DSABLE_FUZZ=ON -DSABLE_TESTS=OFF \
  -DSABLE_BENCH=OFF -DSABLE_FUZZ_SECONDS="${FUZZ_SECONDS:-120}" >/dev/null
cmake --build build/fuzz-build -j"$(nproc)"
(cd build/fuzz-build && ctest -j"$(nproc)" --output-on-failure)

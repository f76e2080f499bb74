#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit and end-to-end tests, then the
# fuzz targets for a bounded number of runs under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
(cd build && ctest -j"$(nproc)" --output-on-failure --timeout 900)

# The fuzz build: clang, libFuzzer and the sanitizers, engine and decoder only.
CC=clang CXX=clang++ cmake -S . -B build/fuzz-build -G Ninja -DSABLE_FUZZ=ON -DSABLE_TESTS=OFF \
  -DSABLE_BENCH=OFF >/dev/null
cmake --build build/fuzz-build -j"$(nproc)"
(cd build/fuzz-build && ctest -j"$(nproc)" --output-on-failure)

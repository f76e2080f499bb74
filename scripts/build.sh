#!/usr/bin/env bash
# Configures and builds everything into build/ (the program, the tools, the tests, the benchmarks).
set -euo pipefail
cd "$(dirname "$0")/.."
extra=()
if [ "${CI:-}" = "true" ]; then extra+=(-DSABLE_WERROR=ON); fi
cmake -S . -B build -G Ninja "${extra[@]}" >/dev/null
cmake --build build -j"$(nproc)"

#!/usr/bin/env bash
# Installs what is missing, builds, lays out the demo game in build/game and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
game=build/game
mkdir -p "$game"
cp -r demo/. "$game"/
cd "$game" && exec ../sablewick

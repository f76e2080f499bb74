#!/usr/bin/env bash
# Installs what is missing, builds, lays out the demo game in build/game and starts it. The
# player's settings, seen lists, saves and log in build/game are kept from run to run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
game=build/game
# The build makes the demo game's data (pictures, sounds, fonts, packs) in build/demo-data.
scripts/lay-out-game.sh build/demo-data "$game"
cd "$game" && exec ../sablewick

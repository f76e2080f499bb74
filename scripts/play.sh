#!/usr/bin/env bash
# Installs what is missing, builds, makes the demo game's data and starts the game.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
game=build/game
if [ -x build/makedemo ]; then
  build/makedemo demo "$game"
else
  mkdir -p "$game" && cp -r demo/. "$game"/
fi
cd "$game" && exec ../sablewick

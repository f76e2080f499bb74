#!/usr/bin/env bash
# Lays out a game's data from SOURCE (the demo's folder) in DEST, afresh on every run, but keeps
# what belongs to the player: a settings file or seen list already in DEST ("sablewick.ini",
# "scene.ini", "picture.ini") is not replaced, and the saves ("savedata/") and the log
# ("log.html") are never touched.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 SOURCE DEST" >&2
  exit 2
fi
source_dir=$1
mkdir -p "$2"
dest=$(cd "$2" && pwd)
# Saves go to "savedata", which must exist.
mkdir -p "$dest/savedata"
cd "$source_dir"
find . -type d ! -path './savedata' ! -path './savedata/*' -print0 | while IFS= read -r -d '' dir; do
  mkdir -p "$dest/$dir"
done
find . -type f ! -path './savedata/*' ! -name 'log.html' -print0 | while IFS= read -r -d '' file; do
  case "$file" in
    ./sablewick.ini | ./scene.ini | ./picture.ini)
      [ -e "$dest/$file" ] && continue
      ;;
  esac
  cp -f "$file" "$dest/$file"
done

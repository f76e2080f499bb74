#!/usr/bin/env bash
# Makes every data file of the demo game into OUT_DIR (the game's folder, less the player's
# saves): the script and settings, pictures, fonts, sounds, music, voices and the movie.
#   usage: demo/make-data.sh OUT_DIR [TOOLS_DIR]
# TOOLS_DIR holds demogen, fontbuild and packtool (default: the folder above OUT_DIR, i.e.
# build/). Needs oggenc, lame, ffmpeg and espeak-ng (scripts/deps.sh installs them); without a
# Japanese espeak-ng voice the voices are short tones instead. The folder is built aside and
# put in place at the end, so a failed run leaves the last good one.
set -euo pipefail
out=${1:?usage: make-data.sh OUT_DIR [TOOLS_DIR]}
demo=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
tools=${2:-$(dirname "$out")}
for t in demogen fontbuild packtool; do
  [ -x "$tools/$t" ] || { echo "make-data.sh: $tools/$t is missing (build it first)" >&2; exit 1; }
done
for c in oggenc lame ffmpeg; do
  command -v "$c" >/dev/null || { echo "make-data.sh: $c is missing (run scripts/deps.sh)" >&2; exit 1; }
done

stage=$out.new
work=$out.work
rm -rf "$stage" "$work"
mkdir -p "$stage" "$work"
trap 'rm -rf "$work"' EXIT

# Script and settings, as they stand in the repository.
mkdir -p "$stage/script" "$stage/savedata"
cp "$demo"/script/*.txt "$stage/script/"
cp "$demo"/sablewick.ini "$demo"/scene.ini "$demo"/picture.ini "$stage/"

# Pictures: loose files, except the event pictures, which live in event.bin (LZSS-coded).
"$tools/demogen" pictures "$stage"
mv "$stage/event" "$work/event"
"$tools/packtool" pack -z "$work/event" "$stage/event.bin" >/dev/null

# System sounds loose, sound effects in se.bin, music encoded to Ogg Vorbis in bgm.bin.
"$tools/demogen" sounds "$work"
mv "$work/systemse" "$stage/systemse"
"$tools/packtool" pack "$work/se" "$stage/se.bin" >/dev/null
mkdir -p "$work/bgm"
for w in "$work"/bgm-src/*.wav; do
  oggenc -Q -q 2 -o "$work/bgm/$(basename "${w%.wav}").ogg" "$w"
done
"$tools/packtool" pack "$work/bgm" "$stage/bgm.bin" >/dev/null

# The three bitmap fonts and their glyph archives, in fonts.bin.
bash "$demo/../tools/fontbuild/make-demo-fonts.sh" "$tools/fontbuild" "$work/fonts" >/dev/null
"$tools/packtool" pack "$work/fonts" "$stage/fonts.bin" >/dev/null

# Voices: each spoken line of the script, read by espeak-ng, encoded by lame.
mkdir -p "$stage/voice"
speak=0
if command -v espeak-ng >/dev/null && espeak-ng -v ja -q "あ" 2>/dev/null; then speak=1; fi
while IFS=$'\t' read -r name text; do
  case $name in
    A*) voice=(-v ja -p 75 -s 165) ;;
    B*) voice=(-v ja -p 30 -s 150) ;;
    *)  voice=(-v ja -p 15 -s 120) ;;
  esac
  if [ $speak = 1 ]; then
    espeak-ng "${voice[@]}" -w "$work/voice.wav" "$text"
  else
    ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=$((300 + ${#text} * 10)):duration=1" "$work/voice.wav"
  fi
  lame --quiet -b 48 "$work/voice.wav" "$stage/voice/$name.mp3"
done < <(python3 "$demo/voice-lines.py" "$demo" 'script\main.txt')

# The movie: generated frames and a tone, MPEG-1 video with MPEG audio.
"$tools/demogen" movie "$work/movie"
mkdir -p "$stage/movie"
ffmpeg -loglevel error -y -framerate 30 -i "$work/movie/frame%03d.ppm" -i "$work/movie/tone.wav" \
  -c:v mpeg1video -q:v 4 -c:a mp2 -b:a 128k -shortest "$stage/movie/dawn.mpg"

rm -rf "$out"
mv "$stage" "$out"

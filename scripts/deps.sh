#!/usr/bin/env bash
# Installs the Debian packages the build, the game and the tests need, only those missing.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config clang libclang-rt-14-dev
  # the platform layer
  libsdl2-dev libepoxy-dev libgl-dev libgl1-mesa-dri libfreetype-dev libfontconfig-dev
  fonts-ipafont-gothic zlib1g-dev libvorbis-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev
  # tests, reference decoders and encoders, benchmark peers
  libgtest-dev lame twolame libmpg123-dev imagemagick libpixman-1-dev
  # movies for the movie tests and the demo's movie; the demo's music and voices (python3 lists
  # the voiced lines of its script)
  ffmpeg vorbis-tools espeak-ng python3
  # the end-to-end test under a real X server
  xvfb xdotool x11-utils xfonts-base openbox
  # benchmark peers run in-process: Lua, stb_image (pixman and libmpg123 above)
  liblua5.4-dev libstb-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

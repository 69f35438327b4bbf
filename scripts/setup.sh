#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent: quiet when all is present.
set -euo pipefail

packages=(
  g++ clang libclang-rt-14-dev cmake ninja-build make pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev unicode-data libjson-c-dev liblua5.4-dev libboost-dev
  libsdl2-dev
  libpng-dev libjpeg62-turbo-dev libgif-dev giflib-tools libbz2-dev
  libfreetype-dev fonts-dejavu-core
  libgl-dev libegl-dev libgl1-mesa-dri
  libogg-dev libvorbisidec-dev libvorbis-dev libopenal-dev vorbis-tools
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  xvfb x11-apps xdotool x11-xkb-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

#!/usr/bin/env bash
# Installs, with apt-get, whatever Debian packages the build, the program and the tests need and are missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config liballegro4-dev
  libgtest-dev libbenchmark-dev clang libclang-rt-14-dev valgrind
  xvfb xauth xdotool x11-apps imagemagick libx11-dev libxi-dev libxtst-dev
  pulseaudio pulseaudio-utils libasound2-plugins sox
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

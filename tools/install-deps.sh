#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that are missing for building and running the program, and with
# "test" also those the tests, the sanitizer and fuzz builds, the benchmarks and the package check need.
#
# Usage: tools/install-deps.sh [build|test]   (default build)
set -euo pipefail

build=(build-essential cmake pkg-config liballegro4-dev libxi-dev libsndfile1-dev libasound2-dev libpipewire-0.3-dev)
test=(
  libgtest-dev libbenchmark-dev clang libclang-rt-14-dev clang-format valgrind
  xvfb xauth xdotool x11-apps imagemagick libx11-dev libxi-dev libxtst-dev
  pulseaudio pulseaudio-utils libasound2-plugins sox
  pipewire pipewire-bin pipewire-pulse wireplumber dbus
  dpkg-dev desktop-file-utils libglib2.0-bin
)

case "${1:-build}" in
  build) packages=("${build[@]}") ;;
  test) packages=("${build[@]}" "${test[@]}") ;;
  *) echo "usage: $0 [build|test]" >&2; exit 2 ;;
esac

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

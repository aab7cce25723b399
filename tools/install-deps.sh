#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that are missing for building and running the program, and with
# "test" also those the tests, the sanitizer and fuzz builds, the benchmarks and the package check need.
#
# Usage: tools/install-deps.sh [build|test]   (default build)
#
# "test" also unpacks pipewire-alsa (PipeWire's ALSA plugin, which as a package conflicts with pulseaudio) into
# PIPEWIRE_ALSA_DIR, where a private PipeWire session's ALSA configuration finds it (harness/session.sh).
set -euo pipefail

PIPEWIRE_ALSA_DIR=/var/cache/tonewanderer-test/pipewire-alsa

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

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# pipewire-alsa of the version of the installed PipeWire library, unpacked once (its version is noted beside it).
unpack_pipewire_alsa() {
  local version have="" scratch
  version=$(dpkg-query -W -f='${Version}' libpipewire-0.3-0 2>/dev/null) || return 0
  [ -f "$PIPEWIRE_ALSA_DIR/VERSION" ] && have=$(cat "$PIPEWIRE_ALSA_DIR/VERSION")
  [ "$have" = "$version" ] && return 0
  echo "Unpacking pipewire-alsa $version into $PIPEWIRE_ALSA_DIR"
  scratch=$(mktemp -d)
  chmod 755 "$scratch"  # apt downloads as its own user
  (cd "$scratch" && apt-get download -qq "pipewire-alsa=$version") ||
    { $sudo apt-get update -qq && (cd "$scratch" && apt-get download -qq "pipewire-alsa=$version"); }
  $sudo rm -rf "$PIPEWIRE_ALSA_DIR"
  $sudo mkdir -p "$PIPEWIRE_ALSA_DIR"
  $sudo dpkg-deb -x "$scratch"/pipewire-alsa_*.deb "$PIPEWIRE_ALSA_DIR"
  echo "$version" | $sudo tee "$PIPEWIRE_ALSA_DIR/VERSION" >/dev/null
  rm -rf "$scratch"
}
[ "${1:-build}" = test ] && unpack_pipewire_alsa
exit 0

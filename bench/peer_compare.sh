#!/usr/bin/env bash
# Renders the tracker-rule fixture songs, the S3M songs (one per group of commands), the breaks into shorter
# patterns, the stereo samples, the S3M pattern of a short stored length, quiet MODs of 1 to 16
# channels, quiet S3M songs of several master volumes, loud MODs whose mix goes over full scale and the demo song
# with twrender (engine rules and tracker rules) and with a peer player, openmpt123 (Debian package openmpt123;
# only run, for comparison), and prints how far each of our renderings is from the peer's: mean level difference
# (dB), mean pitch difference (semitones), the share of 20 ms windows where one sounds and the other is silent,
# how much louder ours is, and both renderings' peaks and shares of values at full scale. Not part of CI; figures
# go into the notes.
#
#   bench/peer_compare.sh [BUILD_DIR]     (default build/, with TW_BENCH on)
set -u -o pipefail
build=${1:-build}
command -v openmpt123 >/dev/null || { echo "openmpt123 is not installed (apt-get install openmpt123)"; exit 1; }
for tool in twrender twpeercompare twcomposedemo; do
    [ -x "$build/$tool" ] || { echo "$build/$tool is missing: cmake --build $build --target $tool"; exit 1; }
done
dir=$(mktemp -d "${TMPDIR:-/tmp}/tw-peers.XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
"$build/twpeercompare" write "$dir" >/dev/null || exit 1
"$build/twcomposedemo" "$dir/demo.xm" || exit 1
printf '%-32s %-8s %s\n' song rules "distance to openmpt123"
for song in "$dir"/*.xm "$dir"/*.mod "$dir"/*.s3m "$dir"/*.it; do
    name=$(basename "$song")
    seconds=6
    [ "$name" = demo.xm ] && seconds=30
    openmpt123 --quiet --render --no-float --samplerate 44100 --end-time "$seconds" --force "$song" >/dev/null 2>&1
    peer="$song.wav"
    [ -f "$peer" ] || { echo "$name: openmpt123 wrote nothing"; continue; }
    for rules in spec tracker; do
        "$build/twrender" --rules "$rules" -t "$seconds" -o "$dir/ours.wav" "$song" >/dev/null || continue
        printf '%-32s %-8s %s\n' "$name" "$rules" "$("$build/twpeercompare" compare "$dir/ours.wav" "$peer")"
    done
done

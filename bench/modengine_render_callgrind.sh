#!/usr/bin/env bash
# Instructions per output frame of the module engine's renderer, counted by callgrind over one whole rendering
# of each benchmark song (only the rendering, not building and loading the song). Usage: bench/modengine_render_callgrind.sh [build]
set -euo pipefail
build="${1:-build}"
for song in mod4 xm14 xm32 s3m16; do
  out="$(mktemp)"
  frames="$(valgrind --tool=callgrind --toggle-collect="*renderSong*" --callgrind-out-file="$out" \
    "$build/modengine_bench_render" --once "$song" 2>/dev/null | sed -n 's/^frames: //p')"
  instructions="$(callgrind_annotate "$out" 2>/dev/null | sed -n 's/^\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,)"
  rm -f "$out"
  echo "$song: $frames frames, $instructions instructions, $((instructions / frames)) per frame"
done

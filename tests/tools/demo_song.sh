#!/usr/bin/env bash
# The demo song: its facts as the renderer prints them, a loud-enough rendering that never clips, and a golden
# checksum of its first 30 seconds that catches any change in how it sounds.
#
# When the sound changes on purpose (the song, or the engine's mixing), this test prints the new checksum: put it
# into EXPECTED_SHA256 below.
EXPECTED_SHA256=a60d85b35baab0e72252d038d9adb5246e6d4557f3602e5a78a4f73955f1c249

set -u -o pipefail
composer=$1 render=$2
dir=$(mktemp -d "${TMPDIR:-/tmp}/tw-demo.XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
fails=0
check() {
    local what=$1
    shift
    if "$@"; then echo "ok:   $what"; else echo "FAIL: $what"; fails=$((fails + 1)); fi
}

"$composer" "$dir/demo.xm" || { echo "FAIL: the composer failed"; exit 1; }
"$render" "$dir/demo.xm" >"$dir/facts.txt" || { echo "FAIL: twrender rejects the demo song"; exit 1; }
sed 's/^/  | /' "$dir/facts.txt"
facts_are() {
    printf '%s\n' "format: XM" "name: tonewanderer demo" "channels: 8" "orders: 8" "patterns: 6" \
        "instruments: 6" "samples: 6" "frequency_table: linear" | diff - <(grep -v '^duration' "$dir/facts.txt")
}
check "the song's facts" facts_are
check "about a minute long: eight orders of 64 rows at speed 6, 125 BPM (61.44 s)" \
    grep -q '^duration_seconds: 61\.44' "$dir/facts.txt"

"$render" -o "$dir/demo.wav" -t 30 --loop "$dir/demo.xm" >/dev/null || { echo "FAIL: rendering failed"; exit 1; }
read -r rms peak < <(sox "$dir/demo.wav" -n stat 2>&1 | awk '/^RMS +amplitude/ { r = 20 * log($3) / log(10) }
    /^Maximum amplitude/ { p = $3 } /^Minimum amplitude/ { if (-$3 > p) p = -$3 } END { printf "%.2f %.5f\n", r, p }')
echo "  30 s rendered: RMS $rms dBFS, peak $peak of full scale"
check "loud enough and never clipping (RMS $rms dBFS, peak $peak)" \
    awk -v r="$rms" -v p="$peak" 'BEGIN { exit !(r > -30 && r < -6 && p < 0.9999) }'

sha=$(sha256sum "$dir/demo.wav" | cut -d' ' -f1)
if [ "$sha" = "$EXPECTED_SHA256" ]; then
    echo "ok:   the rendering's checksum"
else
    echo "FAIL: the rendering changed: its sha256 is now"
    echo "      $sha"
    echo "      (expected $EXPECTED_SHA256); if the change is meant, put the new value into"
    echo "      EXPECTED_SHA256 in tests/tools/demo_song.sh"
    fails=$((fails + 1))
fi
[ "$fails" -eq 0 ]

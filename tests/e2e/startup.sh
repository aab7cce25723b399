#!/usr/bin/env bash
# Start-up as a user sees it: the lines on standard output, in order and word for word (with the default
# instruments, every slot's file once it is loaded), and a window of the size asked for, for a table of command
# lines; every run ends with Escape and exit code 0. A file that does not load says why on standard error.
HARNESS="$(dirname "$0")/../../harness"
source "$HARNESS/session.sh"
source "$HARNESS/input.sh"
source "$HARNESS/sound.sh"
e2e_begin "$@"
start_xvfb 24
start_pulse
BIN="$E2E_BUILD/tonewanderer"

# run_case NAME WIDTHxHEIGHT "ARGS" EXPECTED-LINES...: the program's output must begin with exactly these lines.
run_case()
{
    local name=$1 size=$2 dir="$E2E_DIR/$1"
    local -a args
    read -r -a args <<<"$3"
    shift 3
    mkdir -p "$dir"
    make_instruments "$dir"
    start_app "$dir" "${args[@]}"
    check "$name: a window appears" wait_window
    check "$name: the window is $size (got ${WIN_W:-?}x${WIN_H:-?})" test "${WIN_W:-}x${WIN_H:-}" = "$size"
    check "$name: Escape ends it with exit code 0" quit_app
    check "$name: start-up lines in order and wording" lines_start "$APP_OUT" "$@" || show_output "$APP_OUT"
}

run_case defaults 640x480 "" \
    "1 args " \
    "$BIN: " \
    "color_depth = 32 " \
    "fgx_mode width = 640, height = 480 " \
    "./data/s1.wav " "./data/s2.wav " "./data/s3.wav " "./data/s4.wav " \
    "./data/s5.wav " "./data/s6.wav " "./data/s7.wav " "./data/s8.wav "

run_case options 800x600 "-nb -Kab -r3 -R12 -W800 -H600 -B100 -M -Q - x.wav" \
    "12 args " \
    "$BIN: " \
    "-nb: " "No Background animation " \
    "-Kab: " "keyBind: abERASDFTYUIGHJK " \
    "-r3: " "rows: 3" \
    "-R12: " "rows: 1" \
    "-W800: " "screenWidth: 800" \
    "-H600: " "screenHeight: 600" \
    "-B100: " "soundBufferLength(/44100Hz): 735" \
    "-M: " "Keep mouse " \
    "-Q: " \
    "-: " \
    "x.wav: " \
    "color_depth = 32 " \
    "fgx_mode width = 800, height = 600 "

run_case "values-that-change-nothing" 640x480 "-K -R0 -Rx -W -H -B -N -B2000" \
    "9 args " \
    "$BIN: " \
    "-K: " "keyBind: QWERASDFTYUIGHJK " \
    "-R0: " \
    "-Rx: " \
    "-W: " \
    "-H: " \
    "-B: " \
    "-N: " \
    "-B2000: " "soundBufferLength(/44100Hz): 2000" \
    "color_depth = 32 " \
    "fgx_mode width = 640, height = 480 "

# The built program in an empty folder takes the default instruments and the demo song from the data the build
# wrote beside it, as an installed one takes its own.
dir="$E2E_DIR/empty"
mkdir -p "$dir"
start_app "$dir" data/demo.xm
check "empty folder: a window appears" wait_window
check "empty folder: Escape ends it with exit code 0" quit_app
data=$(cd "$E2E_BUILD/share/tonewanderer" && pwd -P)
check "empty folder: the build's data in every slot" lines_in_order "$APP_OUT" "$data/demo.xm " "$data/s2.wav " \
    "$data/s8.wav " || show_output "$APP_OUT"

# Files that do not load: each slot's own line, and beside it on standard error the reason.
dir="$E2E_DIR/unloadable"
make_instruments "$dir"
: >"$dir/empty.mod"
head -c 3000 /dev/urandom >"$dir/junk.xm"
start_app "$dir" missing.wav /etc/passwd empty.mod junk.xm data
check "unloadable: a window appears" wait_window
check "unloadable: Escape ends it with exit code 0" quit_app
check "unloadable: each slot's line" lines_in_order "$APP_OUT" "failed to open missing.wav " \
    "failed to open /etc/passwd " "failed to open empty.mod " "failed to open junk.xm " "failed to open data " \
    "./data/s6.wav " || show_output "$APP_OUT"
for line in "slot 1: missing.wav: no such file" \
    "slot 2: /etc/passwd: not a sample file this program reads (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3, VOC and the other formats of libsndfile, 1000 to 192000 Hz, at most 8388607 frames; modules are named .mod, .xm, .s3m or .it)" \
    "slot 3: empty.mod: empty" \
    "slot 4: junk.xm: not a MOD, XM, S3M or IT song this program reads" \
    "slot 5: data: not a regular file (a directory)"; do
    check "unloadable: says ${line%%: *}'s reason" grep -Fxq "tonewanderer: $line" "$dir/stderr.txt" ||
        show_output "$dir/stderr.txt"
done

e2e_end

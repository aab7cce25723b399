#!/usr/bin/env bash
# --help and --version print to standard output and exit 0 at once, without a window: they are answered before
# any other argument is looked at and before the display is touched (no X server runs here at all, so a window
# attempt would print an error).
HARNESS="$(dirname "$0")/../../harness"
source "$HARNESS/session.sh"
e2e_begin "$@"
unset DISPLAY
BIN="$E2E_BUILD/tonewanderer"

# ask NAME ARGS...: runs the program with ARGS; its output in $E2E_DIR/NAME.txt; checks exit code 0 within 5 s
# and that nothing of the normal start-up was printed.
ask()
{
    local name=$1 code
    shift
    OUT="$E2E_DIR/$name.txt"
    (cd "$E2E_DIR" && exec timeout 5 "$BIN" "$@") >"$OUT" 2>"$E2E_DIR/$name.err" </dev/null
    code=$?
    check "$name: exit code 0 (got $code)" test "$code" = 0
    check "$name: no argument echo, no display set-up, no error" \
        bash -c '! grep -Eq "args $|color_depth|fgx_mode|ERROR" "$1"' _ "$OUT" || show_output "$OUT"
}

ask help --help
check "--help: usage, options, recording, MIDI, controls and mailbox" bash -c \
    'grep -q "^Usage: tonewanderer" "$1" && grep -Eq "^ +-NB " "$1" && grep -Eq "^ +--record FILE.wav " "$1" &&
     grep -Eq "^ +--midi-connect NAME " "$1" && grep -q "tonewanderer-midi:midi_in" "$1" &&
     grep -Eq "Escape +quit" "$1" &&
     grep -q "for_tonewanderer.dat" "$1"' _ "$OUT"
ask help-late -NB x.wav --help
check "--help after other arguments: the same usage" cmp -s "$OUT" "$E2E_DIR/help.txt"
ask version --version
check "--version: one line with the version" bash -c \
    '[ "$(wc -l <"$1")" -eq 1 ] && grep -Eq "^tonewanderer [0-9]+\.[0-9]+\.[0-9]+$" "$1"' _ "$OUT"

e2e_end

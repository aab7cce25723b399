#!/usr/bin/env bash
# The command line as a user types it, without a display (no X server runs here at all): a table of command
# lines with the exit status and the lines on standard error each must give. --help (also -h and -help) and
# --version print to standard output and exit 0 at once, before any other argument is looked at and before the
# display is touched; a command line that makes a start impossible ends with status 2 before the display too;
# the others start as far as the missing display lets them (status 3), each mistyped argument named on the way.
HARNESS="$(dirname "$0")/../../harness"
source "$HARNESS/session.sh"
e2e_begin "$@"
unset DISPLAY
BIN="$E2E_BUILD/tonewanderer"
NO_DISPLAY="tonewanderer: cannot open the display: is DISPLAY set?"

# ask NAME ARGS...: runs the program with ARGS; its output in $E2E_DIR/NAME.txt (OUT) and $E2E_DIR/NAME.err;
# checks exit code 0 within 5 s and that nothing of the normal start-up was printed.
ask()
{
    local name=$1 code
    shift
    OUT="$E2E_DIR/$name.txt"
    (cd "$E2E_DIR" && exec timeout 5 "$BIN" "$@") >"$OUT" 2>"$E2E_DIR/$name.err" </dev/null
    code=$?
    check "$name: exit code 0 (got $code)" test "$code" = 0
    check "$name: no argument echo, no display set-up, no error" \
        bash -c '! grep -Eq "args $|color_depth|fgx_mode|ERROR" "$1" && [ ! -s "$2" ]' _ "$OUT" "$E2E_DIR/$name.err" ||
        show_output "$OUT"
}

ask help --help
check "--help: usage, options, recording, MIDI, controls and mailbox" bash -c \
    'grep -q "^Usage: tonewanderer" "$1" && grep -Eq "^ +-NB " "$1" && grep -Eq "^ +--record FILE.wav" "$1" &&
     grep -Eq "^ +--midi-connect NAME " "$1" && grep -q "tonewanderer-midi:midi_in" "$1" &&
     grep -Eq "Escape +quit" "$1" &&
     grep -q "for_tonewanderer.dat" "$1"' _ "$OUT"
for args in "-h" "-help" "-NB x.wav --help"; do
    ask "help $args" $args
    check "$args: the same usage as --help" cmp -s "$OUT" "$E2E_DIR/help.txt"
done
ask version --version
check "--version: one line with the version" bash -c \
    '[ "$(wc -l <"$1")" -eq 1 ] && grep -Eq "^tonewanderer [0-9]+\.[0-9]+\.[0-9]+$" "$1"' _ "$OUT"

# refuse STATUS "ARGS" STDERR-LINE...: the program run with ARGS (split at spaces) ends within 5 s with STATUS
# and standard error holds exactly these lines; its standard output in $E2E_DIR/case.txt (OUT).
refuse()
{
    local status=$1 name="$2" code
    local -a args
    read -r -a args <<<"$2"
    shift 2
    OUT="$E2E_DIR/case.txt"
    (cd "$E2E_DIR" && exec timeout 5 "$BIN" "${args[@]}") >"$OUT" 2>"$E2E_DIR/case.err" </dev/null
    code=$?
    check "$name: exit status $status (got $code)" test "$code" = "$status"
    check "$name: standard error says why" test "$(cat "$E2E_DIR/case.err")" = "$(printf '%s\n' "$@")" ||
        show_output "$E2E_DIR/case.err"
}

refuse 2 '-W99999 $inf$' "tonewanderer: window size 99999 is outside 0..8192"
check "-W99999: standard output keeps its record" lines_start "$OUT" "3 args " "$BIN: " "-W99999: " "screenWidth: 99999"
check "-W99999: nothing is tried after it" bash -c '! grep -q "failed to install timer" "$1"' _ "$OUT"
refuse 2 "-H-5" "tonewanderer: window size -5 is outside 0..8192"
refuse 2 "-NB --record" "tonewanderer: --record needs a file name: --record FILE.wav"
refuse 3 "" "$NO_DISPLAY"
refuse 3 "-Z --bogus -version" \
    "tonewanderer: -Z: unknown option, ignored (--help lists the options)" \
    "tonewanderer: --bogus: unknown option, ignored (--help lists the options)" \
    "tonewanderer: -version: unknown option, ignored (--version shows the version)" \
    "$NO_DISPLAY"
refuse 3 "-W 800 -H 600" \
    'tonewanderer: -W needs its number right after the letter, e.g. -W800; ignored, and "800" is taken as a file name' \
    'tonewanderer: -H needs its number right after the letter, e.g. -H600; ignored, and "600" is taken as a file name' \
    "$NO_DISPLAY"
refuse 3 "-b100 -R0 -Wabc" \
    "tonewanderer: -b100: 100 is below 735, the shortest buffer; 735 is used" \
    "tonewanderer: -R0: rows must be one digit 1..9, e.g. -R2; ignored" \
    'tonewanderer: -Wabc: "abc" is not a whole number; 0 is used' \
    "$NO_DISPLAY"
refuse 3 "-- --help -F" "$NO_DISPLAY"
check "--: the arguments after it are file names, not options" bash -c '! grep -q "FullScreen" "$1"' _ "$OUT"

e2e_end

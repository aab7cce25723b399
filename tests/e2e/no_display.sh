#!/usr/bin/env bash
# Without a display (none set, or one that does not answer) Allegro has no system to give the program a timer;
# the program must say so, with what to try, and end by itself with its own exit status (3), not crash.
HARNESS="$(dirname "$0")/../../harness"
source "$HARNESS/session.sh"
source "$HARNESS/sound.sh"
e2e_begin "$@"
start_pulse
make_instruments "$E2E_DIR/run"

# run_without NAME DISPLAY-VALUE: runs the program; CODE is its exit status as the kernel reports it (negative
# when a signal killed it), its standard output in $E2E_DIR/NAME.txt (OUT, where Allegro's message box falls
# back to) and its standard error in $E2E_DIR/NAME.err (ERR).
run_without()
{
    OUT="$E2E_DIR/$1.txt"
    ERR="$E2E_DIR/$1.err"
    (
        cd "$E2E_DIR/run" || exit
        if [ -n "$2" ]; then export DISPLAY=$2; else unset DISPLAY; fi
        # perl (always on Debian) tells a signal from an exit status, which the shell's $? cannot.
        exec perl -e 'open(STDOUT, ">", shift) or die; open(STDERR, ">&STDOUT"); open(STDIN, "<", "/dev/null");
            open(STDERR, ">", shift) or die; system(@ARGV); my $s = $?; open(STDOUT, ">&=", 3) or die;
            print(($s & 127) ? -($s & 127) : $s >> 8, "\n")' "$OUT" "$ERR" timeout 10 "$E2E_BUILD/tonewanderer"
    ) 3>"$E2E_DIR/code.txt"
    CODE=$(cat "$E2E_DIR/code.txt")
}

# The line on standard error for each case: what is missing and what to try.
declare -A SAYS=(
    [display-unset]="tonewanderer: cannot open the display: is DISPLAY set?"
    [display-:4242]="tonewanderer: cannot open the display: is DISPLAY set? (DISPLAY=:4242 does not answer)"
)
for display in "" ":4242"; do
    name="display-${display:-unset}"
    run_without "$name" "$display"
    check "$name: ends by itself with exit status 3, no display (status $CODE)" test "${CODE:-}" = 3
    # (The last character of a file that ends its line is lost by $(...).)
    check "$name: the timer's failure, on a line of its own" bash -c \
        'grep -Eqx "failed to install timer \(-[0-9]+\)" "$1" && [ -z "$(tail -c 1 "$1")" ]' _ "$OUT" ||
        show_output "$OUT"
    check "$name: says what is missing and what to try" test "$(cat "$ERR")" = "${SAYS[$name]}" || show_output "$ERR"
done

e2e_end

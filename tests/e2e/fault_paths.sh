#!/usr/bin/env bash
# Start-up when things fail, as a user sees it:
#   - a window size no window can have (wider than X allows, or negative) is refused on the command line: the
#     program says so on standard error and ends by itself with exit status 2 before it opens anything;
#   - when no slot's file can be loaded, each is named and reported again as not playing, and the program
#     still opens its window and ends on Escape;
#   - a slot that loads but cannot start (a module with a sound buffer longer than a second) is reported as not
#     playing while the other slots play.
# (A desktop depth other than 32 is seen in background.sh; a refused full-screen request cannot be made under
# Xvfb, where Allegro's full-screen mode always succeeds.)
HARNESS="$(dirname "$0")/../../harness"
source "$HARNESS/session.sh"
source "$HARNESS/input.sh"
source "$HARNESS/sound.sh"
e2e_begin "$@"
start_xvfb 24 1024x768
start_pulse
RUN="$E2E_DIR/run"
make_instruments "$RUN"
"$E2E_BUILD/twwritesong" "$RUN/song.xm" || e2e_die "cannot write the test song"

for size in "-W65536" "-W40000 -H40000" "-W-5 -H-5"; do
    read -r -a args <<<"$size"
    start_app "$RUN" "${args[@]}"
    wait_exit "$APP_PID" 10
    check "$size: ends by itself with exit status 2 (got ${EXIT_CODE:-none})" test "${EXIT_CODE:-none}" = 2
    check "$size: says which size is outside the range" test "$(cat "$RUN/stderr.txt")" = "$(
        for arg in "${args[@]}"; do echo "tonewanderer: window size ${arg:2} is outside 0..8192"; done)" ||
        show_output "$RUN/stderr.txt"
    check "$size: the display was not tried" test "$(grep -c '^color_depth\|^fgx_mode\|ERROR' "$APP_OUT")" -eq 0
done

start_app "$RUN" m1.wav m2.wav m3.xm m4.mod m5.wav m6.wav m7.wav m8.wav
check "no slot loads: a window appears" wait_window
check "... every slot is named as not opened, then as not playing, in order" lines_in_order "$APP_OUT" \
    "failed to open m1.wav " "failed to open m2.wav " "failed to open m3.xm " "failed to open m4.mod " \
    "failed to open m5.wav " "failed to open m6.wav " "failed to open m7.wav " "failed to open m8.wav " \
    "failed to play #0 " "failed to play #1 " "failed to play #2 " "failed to play #3 " \
    "failed to play #4 " "failed to play #5 " "failed to play #6 " "failed to play #7 " || show_output "$APP_OUT"
key_hold q 0.3
check "... it still ends on Escape with exit code 0" quit_app

start_app "$RUN" -B50000 data/s1.wav song.xm
check "a slot that cannot start: a window appears" wait_window
check "... the song loads but slot 2 does not play, and no other slot fails" lines_in_order "$APP_OUT" \
    "data/s1.wav " "song.xm " "./data/s8.wav " "failed to play #1 " || show_output "$APP_OUT"
check "... only that one" test "$(grep -c 'failed' "$APP_OUT")" -eq 1
check "... Escape ends it with exit code 0" quit_app
e2e_end

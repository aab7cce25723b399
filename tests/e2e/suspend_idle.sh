#!/usr/bin/env bash
# A stock PulseAudio desktop, whose idle sink suspends (module-suspend-on-idle, here after 1 s) and where no
# stream keeps it awake: the own ALSA driver plays through the pulse plugin. The program stays silent for a long
# while, its stream paused by the silence gate and the sink suspended, and says nothing of a lost device; the
# next slot raised is heard within the onset bound, try after try, and the sink suspends again after each.
#
# The onset bound is generous on purpose, as the PipeWire scenario's: it is measured from where the sink's
# recording stood at the report, and the recorder lags the sink by a few tens of milliseconds. The recording
# itself wakes the sink (a recorded monitor is not idle), so each try starts its recording only as it raises the
# slot: the stream resumes into a sink that is waking too.
HARNESS="$(dirname "$0")/../../harness"
source "$HARNESS/session.sh"
source "$HARNESS/input.sh"
source "$HARNESS/sound.sh"
e2e_begin "$@"
[ -x "$E2E_BUILD/twfeelonsets" ] || e2e_die "twfeelonsets missing: build the benchmarks (TW_BENCH)"
SILENCE_S=${TW_SUSPEND_SILENCE_S:-30}
ONSET_WORST_MS=250
start_xvfb 24 640x480
start_pulse suspending
RUN="$E2E_DIR/run"
make_instruments "$RUN"
mkdir -p "$E2E_DIR/allegro"
printf '[sound]\ndriver = alsa\n' >"$E2E_DIR/allegro/allegro.cfg"
export ALLEGRO="$E2E_DIR/allegro"

start_app "$RUN"
wait_window || e2e_die "no window"
check "the own ALSA driver plays" grep -q '^sound: own ALSA driver on default' "$APP_OUT" || show_output "$APP_OUT"
_suspended() { [ "$(sink_state)" = SUSPENDED ]; }
check "the silent program lets the sink suspend" wait_until 10 _suspended
sleep "$SILENCE_S"
check "after $SILENCE_S s of silence nothing was said of a lost device" \
    test "$(grep -c 'lost the device' "$APP_OUT")" -eq 0 || show_output "$APP_OUT"
check "... and the sink is still suspended" _suspended

# try N: raises slot 1 from the suspended sink by one report, records from that moment, and prints the onset.
try()
{
    local mark
    start_capture "$E2E_DIR/wake-$1.wav"
    grab q
    mark=$((($("$E2E_BUILD/twmousehand" 0 -100 1 0 "$CAPTURE_FILE" | head -1) - 44) / 4))
    sleep 0.5
    "$E2E_BUILD/twmousehand" 0 100 1 0 >/dev/null
    key_up q
    sleep 0.2
    stop_capture
    "$E2E_BUILD/twfeelonsets" "$E2E_DIR/wake-$1.wav" 0.01 "$mark" |
        awk '$2 != "none" && $2 != "loud" { print $3 } $2 == "none" { print "none" }'
}
ONSETS=""
for t in 1 2 3; do
    ONSETS+="$(try "$t") "
    check "try $t: the sink suspends again once the slot is silent" wait_until 10 _suspended
done
e2e_log "onsets after a suspended sink (ms): $ONSETS"
_all_within() { for o in $ONSETS; do [ "$o" != none ] && num_lt "$o" "$ONSET_WORST_MS" || return 1; done; }
check "each raise after the sink suspended is heard within $ONSET_WORST_MS ms ($ONSETS)" _all_within
check "still nothing said of a lost device" test "$(grep -c 'lost the device' "$APP_OUT")" -eq 0 ||
    show_output "$APP_OUT"
check "Escape ends it at once with exit code 0" quit_app 2
e2e_end

#!/usr/bin/env bash
# The program's own ALSA driver on the paths a Debian 12 desktop offers: PipeWire through the pulse plugin
# (ALSA's "default" where libasound2-plugins is installed), PipeWire through its own ALSA plugin (the device
# "pipewire"), and PulseAudio. On each: the "sound:" line names the path; a sample slot (1), the endless-scale
# slot (7) and a module slot (8) are each raised from silence and heard at the sink soon after the hand's report
# (the first sound after silence never waits for the device to be made ready again). On the PipeWire paths the
# server is then killed mid-play and started again: the loss is reported once, the sound comes back within 2 s of
# the server's return, and Escape still ends the program at once. On PipeWire's plugin the graph's quantum is
# also forced to 1024, larger than the ring: the ring grows, says so, and the sound plays without gaps.
HARNESS="$(dirname "$0")/../../harness"
source "$HARNESS/session.sh"
source "$HARNESS/input.sh"
source "$HARNESS/sound.sh"
source "$HARNESS/pipewire_session.sh"
e2e_begin "$@"
PIPEWIRE_ALSA_DIR=${PIPEWIRE_ALSA_DIR:-/var/cache/tonewanderer-test/pipewire-alsa}
start_xvfb 24 640x480
RUN="$E2E_DIR/run"
make_instruments "$RUN"
"$E2E_BUILD/twwritesong" "$RUN/data/song.mod" || e2e_die "twwritesong failed"
SLOTS=(data/s1.wav data/s2.wav data/s3.wav data/s4.wav data/s5.wav data/s6.wav '$inf$' data/song.mod)
# From the report to the first loud frame in the sink's recording, the recording's own latency included (about
# 20 ms): the median of the three slot kinds within ONSET_MEDIAN_MS, each within ONSET_BOUND_MS (at load 5 to 6
# on two cores one try in thirty took 80 ms). bench/sound_paths.sh measures the onsets themselves.
ONSET_MEDIAN_MS=60
ONSET_BOUND_MS=150

use_device()
{
    mkdir -p "$E2E_DIR/allegro"
    printf '[sound]\ndriver = alsa\nalsa_device = %s\n' "$1" >"$E2E_DIR/allegro/allegro.cfg"
    export ALLEGRO="$E2E_DIR/allegro"
}

# raise NAME KEY: raises KEY's silent slot with one report while the sink is recorded; ONSET_MS is from the report
# to the first frame above 1% of full scale, R_RMS the level of the last 0.5 s. Then the slot goes back to silence.
raise()
{
    local name=$1 key=$2 wav="$E2E_DIR/$1.wav" at
    start_capture "$wav"
    sleep 0.4
    grab "$key"
    at=$((($("$E2E_BUILD/twmousehand" 0 -100 1 0 "$wav" | head -1) - 44) / 4))
    sleep 0.8
    stop_capture
    key_up "$key"
    ONSET_MS=$("$E2E_BUILD/twfeelonsets" "$wav" 0.01 "$at" | awk '$2 != "none" && $2 != "loud" { print $3 }')
    R_RMS=-200
    wav_measure_tail "$wav" 0.5 && R_RMS=$W_rms_dbfs
    e2e_log "$name: onset ${ONSET_MS:-none} ms, RMS $R_RMS dBFS"
    grab "$key"
    hand_move 0 100 1 0
    key_up "$key"
    sleep 0.3
}

# slot kinds on the path of NAME, whose "sound:" line holds PATH_TEXT.
play_kinds()
{
    local name=$1 text=$2 slot kind
    start_app "$RUN" "${SLOTS[@]}"
    wait_window || e2e_die "$name: no window"
    sleep 0.5
    check "$name: the sound line names the path" grep -q "^sound: own ALSA driver on .*($text)" "$APP_OUT" ||
        show_output "$APP_OUT"
    local onsets=()
    for slot in q:sample d:endless f:module; do
        kind=${slot#*:}
        raise "$name-$kind" "${slot%%:*}"
        check "$name, $kind slot: heard when raised (RMS $R_RMS dBFS)" num_lt -40 "$R_RMS"
        check "$name, $kind slot: heard within $ONSET_BOUND_MS ms of the report (${ONSET_MS:-none})" \
            num_between "${ONSET_MS:--1}" 0 "$ONSET_BOUND_MS"
        onsets+=("${ONSET_MS:-1000}")
    done
    local median
    median=$(printf '%s\n' "${onsets[@]}" | sort -n | sed -n 2p)
    check "$name: the slots heard within $ONSET_MEDIAN_MS ms of the report, as a median (${onsets[*]})" \
        num_lt "$median" "$ONSET_MEDIAN_MS"
}

# server_lost NAME: slot 1 sounds; the server is killed, started again 1 s later, and the sound must be back.
server_lost()
{
    local name=$1 t0
    grab q
    hand_move 0 -100 1 0
    key_up q
    sleep 0.5
    kill_pipewire
    sleep 1
    start_pipewire
    t0=$(now)
    _back() { grep -q "^sound: the device .* is back" "$APP_OUT"; }
    check "$name: the device is back within 2 s of the server's return" wait_until 2 _back || show_output "$APP_OUT"
    e2e_log "$name: back after $(elapsed_since "$t0") s"
    check "$name: the loss is reported once" test "$(grep -c '^sound: lost the device' "$APP_OUT")" -eq 1
    sleep 0.5
    start_capture "$E2E_DIR/$name-back.wav"
    sleep 1
    stop_capture
    wav_measure_tail "$E2E_DIR/$name-back.wav" 0.5
    check "$name: heard again after the server's return (RMS ${W_rms_dbfs:-?} dBFS)" num_lt -40 "${W_rms_dbfs:--200}"
    t0=$(now)
    check "$name: Escape ends it at once after the loss" quit_app 2
    e2e_log "$name: ended in $(elapsed_since "$t0") s"
}

start_pipewire
use_device default
play_kinds pw-pulse "ALSA <-> PulseAudio PCM I/O Plugin"
server_lost pw-pulse

pipewire_alsa_config "$PIPEWIRE_ALSA_DIR"
use_device pipewire
play_kinds pw-alsa "ALSA <-> PipeWire PCM I/O Plugin"
server_lost pw-alsa

# A quantum larger than the ring.
start_app "$RUN" "${SLOTS[@]}"
wait_window || e2e_die "quantum 1024: no window"
pipewire_force_quantum 1024
grab q
hand_move 0 -100 1 0
key_up q
_grown() { grep -q "^sound: ring grown to 3 x 512 frames" "$APP_OUT"; }
check "quantum 1024: the ring grows to 3 x 512 frames" wait_until 5 _grown || show_output "$APP_OUT"
sleep 0.5
start_capture "$E2E_DIR/q1024.wav"
sleep 2
stop_capture
wav_measure "$E2E_DIR/q1024.wav" 0.3 1.8
check "quantum 1024: the sound plays without silences (got ${W_silent_runs:-?})" test "${W_silent_runs:-1}" -eq 0
# A starved ring plays broken bits of the tone: no pitch can be heard in it, and it is quieter.
check "quantum 1024: the sample at its own pitch, 132 Hz (got ${W_pitch_hz:-?})" num_between "${W_pitch_hz:-0}" 129 135
check "quantum 1024: at its full level (RMS ${W_rms_dbfs:-?} dBFS)" num_lt -27 "${W_rms_dbfs:--200}"
check "quantum 1024: Escape ends it" quit_app 2
kill_pipewire TERM

start_pulse
use_device default
play_kinds pulseaudio "ALSA <-> PulseAudio PCM I/O Plugin"
check "pulseaudio: Escape ends it" quit_app 2

e2e_end

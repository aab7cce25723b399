#!/usr/bin/env bash
# The harness itself, with stock programs: its X server shows and closes a window, and its sound server records
# what is played, at the right pitch and level and without gaps. When this fails, the scenarios that run the
# program cannot be trusted either.
HARNESS="$(dirname "$0")/../../harness"
source "$HARNESS/session.sh"
source "$HARNESS/input.sh"
source "$HARNESS/sound.sh"
source "$HARNESS/screen.sh"
source "$HARNESS/pipewire_session.sh"
e2e_begin "$@"

start_xvfb 24
xclock -update 1 >/dev/null 2>&1 &
CLOCK_PID=$!
e2e_track "$CLOCK_PID"
_clock_window() { CLOCK_WID=$(xdotool search --onlyvisible --name '^xclock$' | head -1); [ -n "$CLOCK_WID" ]; }
check "a stock program's window appears on the private display" wait_until 10 _clock_window
screenshot "$E2E_DIR/clock.ppm" "$CLOCK_WID"
check "the screenshot has the window's size" \
    test "$(image_check "$E2E_DIR/clock.ppm" stats | awk '$1 == "width" { print $2 }')" -gt 100
check "WM_DELETE_WINDOW is sent" close_window "$CLOCK_WID"
check "the window's program ends on it" wait_exit "$CLOCK_PID" 3

start_pulse
start_capture "$E2E_DIR/tone.wav"
sox -n -t raw -r 44100 -e signed -b 16 -c 2 - synth 1.5 sine 440 gain -6 2>/dev/null |
    pacat --raw --format=s16le --rate=44100 --channels=2 &
PLAY_PID=$!
e2e_track "$PLAY_PID"
check "a 1.5 s tone plays through the null sink in real time" wait_exit "$PLAY_PID" 5
check "... taking about 1.5 s, not faster" num_between "$EXIT_SECONDS" 1.3 2.5
stop_capture
check "the recording can be measured" wav_measure "$E2E_DIR/tone.wav" 0.5 1.2
check "recorded pitch is 440 Hz (got ${W_pitch_hz:-?})" num_between "${W_pitch_hz:-0}" 439.5 440.5
check "recorded level is -9 dBFS (got ${W_rms_dbfs:-?})" num_between "${W_rms_dbfs:--200}" -9.3 -8.7
check "recording has no dropouts (got ${W_dropouts:-?})" test "${W_dropouts:-1}" -eq 0

# The private PipeWire session: a native client's tone reaches the sink's monitor, at a forced quantum, and again
# after the server was killed and started anew.
pw_tone()
{
    rm -f "$E2E_DIR/pw-tone.wav"
    start_capture "$E2E_DIR/pw-tone.wav"
    sox -n -t raw -r 44100 -e signed -b 16 -c 2 - synth 3 sine 440 gain -6 2>/dev/null |
        pw-cat --playback --format=s16 --rate=44100 --channels=2 - &
    PLAY_PID=$!
    e2e_track "$PLAY_PID"
    sleep 2
    stop_capture
    check "$1: a 3 s tone plays through PipeWire in real time" wait_exit "$PLAY_PID" 3
    wav_measure_tail "$E2E_DIR/pw-tone.wav" 0.8
    check "$1: recorded pitch is 440 Hz (got ${W_pitch_hz:-?})" num_between "${W_pitch_hz:-0}" 439.5 440.5
    check "$1: recording has at most ${2:-0} dropouts (got ${W_dropouts:-?})" test "${W_dropouts:-9}" -le "${2:-0}"
}
start_pipewire
pipewire_force_quantum 1024
check "the forced quantum is read back (got $(pipewire_quantum))" test "$(pipewire_quantum)" = 1024
pw_tone "quantum 1024"
kill_pipewire
start_pipewire
# A server just started may drop one block while its graph settles (seen once in a few dozen runs); the tone must
# still be there, whole and at its pitch. The tone starts a second after the restart, once wireplumber has linked
# the new graph (at once, three dropouts and a pitch 0.7 Hz off were seen); how soon the program's own sound comes
# back after a restart is e2e_pipewire's to check.
sleep 1
pw_tone "after a restart" 1

e2e_end

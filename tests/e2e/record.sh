#!/usr/bin/env bash
# Recording a performance with --record FILE.wav: slot 1 (the soft flute, 132 Hz at its own rate) is raised to
# full volume and held while the sound server's output is captured as well. The recording holds the same sound
# as the capture (pitch within 1%, peak within 1.5 dB), and it is a complete WAV file after Escape and after the
# close button. A recording that cannot be written is reported and the instrument plays on without it.
#
# The recording and the capture start at different moments, so each is measured at the end of a steady
# stretch: the capture while the state is held, the recording over its last seconds (it ends when the program
# does, with the state unchanged since the volume was raised).
HARNESS="$(dirname "$0")/../../harness"
source "$HARNESS/session.sh"
source "$HARNESS/input.sh"
source "$HARNESS/sound.sh"
e2e_begin "$@"
start_xvfb 24 640x480
start_pulse
RUN="$E2E_DIR/run"
make_instruments "$RUN"

raise()
{
    glide q 0 -40 5
    glide q 0 -40 5
}

# measure_tail FILE: pitch and peak of the end of FILE, into W_pitch_hz and W_peak_dbfs.
measure_tail()
{
    W_pitch_hz=0 W_peak_dbfs=-200
    wav_measure_tail "$1" 1.5 --min-hz 100 --max-hz 700
}

# play_and_capture NAME: raises slot 1, then captures 2.5 s of the steady sound into NAME-capture.wav and measures
# it: CAP_HZ, CAP_PEAK.
play_and_capture()
{
    raise
    sleep 0.5
    start_capture "$E2E_DIR/$1-capture.wav"
    sleep 2.5
    stop_capture
    measure_tail "$E2E_DIR/$1-capture.wav"
    CAP_HZ=$W_pitch_hz CAP_PEAK=$W_peak_dbfs
    e2e_log "$1: the sound server played $CAP_HZ Hz at a peak of $CAP_PEAK dBFS"
}

# same_sound NAME FILE: FILE's end (the steady state, held until the program ended) against the capture.
same_sound()
{
    measure_tail "$2" || { echo "  $2 cannot be measured" >&2; return 1; }
    e2e_log "$1: the recording ($W_seconds s) holds $W_pitch_hz Hz at a peak of $W_peak_dbfs dBFS"
    awk -v a="$W_pitch_hz" -v b="$CAP_HZ" -v pa="$W_peak_dbfs" -v pb="$CAP_PEAK" \
        'BEGIN { d = a - b; if (d < 0) d = -d; e = pa - pb; if (e < 0) e = -e; exit !(b > 0 && d <= 0.01 * b && e <= 1.5) }' ||
        { echo "  recording $W_pitch_hz Hz / $W_peak_dbfs dBFS, capture $CAP_HZ Hz / $CAP_PEAK dBFS" >&2; return 1; }
}

# Escape.
start_app "$RUN" --record "$E2E_DIR/escape.wav"
wait_window || e2e_die "no window"
play_and_capture escape
quit_app
check "Escape: exit code 0" test "${APP_EXIT:-}" = 0
check "Escape: the program says where it records" grep -qx "recording into $E2E_DIR/escape.wav" "$APP_OUT"
check "Escape: the start-up is as without the option" lines_start "$APP_OUT" "1 args " "$E2E_BUILD/tonewanderer: "
check "Escape: a complete WAV file" wav_header_ok "$E2E_DIR/escape.wav"
check "Escape: the recording holds what the sound server played" same_sound Escape "$E2E_DIR/escape.wav"

# The close button, with the file named in the working directory.
start_app "$RUN" --record=close.wav
wait_window || e2e_die "no window"
play_and_capture close
close_window
wait_exit "$APP_PID" 3
check "close button: exit code 0" test "${APP_EXIT:-}" = 0
check "close button: a complete WAV file" wav_header_ok "$RUN/close.wav"
check "close button: the recording holds what the sound server played" same_sound close "$RUN/close.wav"

# A file that cannot be written: a message, and the instrument plays as usual.
start_app "$RUN" -NB --record "$E2E_DIR/no/such/folder/take.wav"
wait_window || e2e_die "no window"
play_and_capture unwritable
quit_app
check "unwritable: the reason is given" grep -qx \
    "cannot record into $E2E_DIR/no/such/folder/take.wav: No such file or directory" "$APP_OUT"
check "unwritable: the instrument still plays slot 1 (got $CAP_HZ Hz)" num_between "$CAP_HZ" 130 134
check "unwritable: exit code 0" test "${APP_EXIT:-}" = 0
check "unwritable: no file was made" test ! -e "$E2E_DIR/no"

# No file name: a usage message, nothing started.
(cd "$RUN" && "$E2E_BUILD/tonewanderer" --record) >"$E2E_DIR/missing.txt" 2>&1
check "--record without a file: exit code 2" test $? -eq 2
check "--record without a file: says so" grep -qxF "tonewanderer: --record needs a file name: --record FILE.wav" \
    "$E2E_DIR/missing.txt"

e2e_end

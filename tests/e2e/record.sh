#!/usr/bin/env bash
# Recording a performance with --record FILE: the program writes its own mix into the file, on the own ALSA
# driver (a PulseAudio session) and on PipeWire's own client (a PipeWire session). Slot 1 (the soft flute, 132 Hz
# at its own rate) is raised to full volume and held.
#   - The take holds the same sound as the sound server's capture (pitch within 1%, peak within 1.5 dB), and it is
#     a complete WAV file after Escape and after the close button; at exit one line gives its length and the
#     frames dropped.
#   - A file that exists is kept: the take goes to the next free name, and the line says where.
#   - The sound server killed mid-take and started again: the take goes on, the time without the server is
#     silence in it, and the sound before and after is where it was played on the take's timeline.
#   - The program killed mid-take: a stock tool (soxi) opens the file at the length played up to about a second
#     before, with the tone in it.
#   - A file that cannot be written is reported and the instrument plays on without it.
# Each case logs the seconds of tone in the take against the seconds played.
HARNESS="$(dirname "$0")/../../harness"
source "$HARNESS/session.sh"
source "$HARNESS/input.sh"
source "$HARNESS/sound.sh"
source "$HARNESS/pipewire_session.sh"
e2e_begin "$@"
command -v soxi >/dev/null || e2e_die "soxi (sox) is needed"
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

# take_seconds FILE: the length a stock tool reads from the file's header (0 when it cannot open it).
take_seconds() { soxi -D "$1" 2>/dev/null || echo 0; }

# tone_between FILE FROM TO: the stretch [FROM, TO) s of the take holds the tone (RMS above -40 dBFS).
tone_between()
{
    W_rms_dbfs=-200
    wav_measure "$1" "$2" "$3" >/dev/null && num_lt -40 "$W_rms_dbfs" ||
        { echo "  $1 [$2, $3): RMS $W_rms_dbfs dBFS" >&2; return 1; }
}

# tone_seconds FILE: seconds of the take (as its header says) that hold the tone, in quarters of a second.
tone_seconds()
{
    local seconds t quarters=0
    seconds=$(take_seconds "$1")
    for t in $(awk -v s="$seconds" 'BEGIN { for (t = 0; t + 0.25 <= s; t += 0.25) printf "%.2f\n", t }'); do
        W_rms_dbfs=-200
        wav_measure "$1" "$t" "$(awk -v t="$t" 'BEGIN { print t + 0.25 }')" && num_lt -40 "$W_rms_dbfs" &&
            quarters=$((quarters + 1))
    done
    awk -v q="$quarters" 'BEGIN { printf "%.2f\n", q / 4 }'
}

span() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

# played_and_kept NAME FILE PLAYED [LOST [CUT]]: logs the seconds of tone in the take against the seconds played
# (from the start of the raise); the take holds the tone for what was played, but for LOST seconds without a sound
# server, up to CUT seconds at the end that a killed program's header may not cover yet, and a second for the
# raise and the rounding.
played_and_kept()
{
    local tone
    tone=$(tone_seconds "$2")
    e2e_log "$1: $tone s of tone in the take ($(take_seconds "$2") s long) for $3 s played${4:+, $4 s of them without a server}"
    num_between "$tone" "$(awk -v p="$3" -v l="${4:-0}" -v c="${5:-0}" 'BEGIN { print p - l - c - 1 }')" "$(span -0.25 "$3")"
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
check "Escape: its length and the frames dropped are said at exit" \
    grep -Eqx "recorded [0-9.]+ s into $E2E_DIR/escape.wav; 0 frames dropped" "$APP_OUT"

# The close button, with the file named in the working directory.
start_app "$RUN" --record=close.wav
wait_window || e2e_die "no window"
play_and_capture close
close_window
wait_exit "$APP_PID" 3
check "close button: exit code 0" test "${APP_EXIT:-}" = 0
check "close button: a complete WAV file" wav_header_ok "$RUN/close.wav"
check "close button: the recording holds what the sound server played" same_sound close "$RUN/close.wav"

# A file that exists is never replaced: the take goes to the next free name.
printf 'an earlier take' >"$RUN/close-2.wav"
KEPT=$(md5sum <"$RUN/close.wav")
start_app "$RUN" --record close.wav
wait_window || e2e_die "no window"
raise
sleep 1.5
quit_app
check "existing file: the line says where the take goes" \
    grep -qx "recording into close-3.wav (close.wav exists)" "$APP_OUT" || show_output "$APP_OUT"
check "existing file: close.wav is kept as it was" test "$(md5sum <"$RUN/close.wav")" = "$KEPT"
check "existing file: close-2.wav is kept as it was" test "$(cat "$RUN/close-2.wav")" = "an earlier take"
check "existing file: the take is whole in close-3.wav" wav_header_ok "$RUN/close-3.wav"
D=$(take_seconds "$RUN/close-3.wav")
check "existing file: close-3.wav ends with the tone" tone_between "$RUN/close-3.wav" "$(span 1 "$D")" "$(span 0.2 "$D")"

# The sound server killed mid-take and started again a second later.
start_app "$RUN" --record restart.wav
wait_window || e2e_die "no window"
T_RAISE=$(now)
raise
sleep 2.5
T_LOST=$(now)
kill -KILL "$PULSE_PID" 2>/dev/null
stop_pid "$PULSE_PID"
stop_pid "$KEEPALIVE_PID"
sleep 1
start_pulse
_back() { grep -q "^sound: the device .* is back" "$APP_OUT"; }
wait_until 5 _back || e2e_log "restart: the device did not come back"
T_BACK=$(now)
sleep 2.5
T_QUIT=$(now)
quit_app
check "restart: exit code 0" test "${APP_EXIT:-}" = 0
check "restart: the loss was said" grep -q '^sound: lost the device' "$APP_OUT"
check "restart: the take is whole" wav_header_ok "$RUN/restart.wav"
D=$(take_seconds "$RUN/restart.wav")
BEFORE=$(span "$(span "$T_LOST" "$T_QUIT")" "$D")  # where the server was lost, on the take's timeline
check "restart: the take is as long as the program played ($D s, raised $(span "$T_RAISE" "$T_QUIT") s before the end)" \
    num_lt "$(span "$T_RAISE" "$T_QUIT")" "$D"
check "restart: the first half is there, before the loss on the timeline" \
    tone_between "$RUN/restart.wav" "$(span 1.5 "$BEFORE")" "$(span 0.3 "$BEFORE")"
check "restart: the second half is there, at the end" tone_between "$RUN/restart.wav" "$(span 1.5 "$D")" "$(span 0.2 "$D")"
check "restart: seconds of tone against seconds played" \
    played_and_kept restart "$RUN/restart.wav" "$(span "$T_RAISE" "$T_QUIT")" "$(span "$T_LOST" "$T_BACK")"

# The program killed mid-take: the header was kept current.
start_app "$RUN" --record killed.wav
wait_window || e2e_die "no window"
T_RAISE=$(now)
raise
sleep 3
T_KILL=$(now)
kill -KILL "$APP_PID"
wait_exit "$APP_PID" 3
D=$(take_seconds "$RUN/killed.wav")
ON_DISK=$(awk -v b="$(stat -c %s "$RUN/killed.wav")" 'BEGIN { printf "%.2f", (b - 44) / 176400 }')
e2e_log "killed: the header says $D s, the disk holds $ON_DISK s"
check "killed: a stock tool opens the file ($D s)" num_lt 0 "$D"
check "killed: at the length written up to about a second before ($D s of $ON_DISK s)" \
    num_between "$D" "$(span 1.3 "$ON_DISK")" "$ON_DISK"
check "killed: seconds of tone against seconds played (but for the last second or so)" \
    played_and_kept killed "$RUN/killed.wav" "$(span "$T_RAISE" "$T_KILL")" "" 1.3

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

# On a PipeWire session the take is made through PipeWire's own client, at the graph's rate, and the server
# restarted mid-take leaves both halves in it.
stop_pid "$KEEPALIVE_PID"
stop_pid "$PULSE_PID"
start_pipewire
start_app "$RUN" --record pipewire.wav
wait_window || e2e_die "no window"
check "PipeWire: the take plays through PipeWire's own client" grep -q "^sound: PipeWire native" "$APP_OUT" ||
    show_output "$APP_OUT"
T_RAISE=$(now)
raise
sleep 2.5
T_LOST=$(now)
kill_pipewire
sleep 1
start_pipewire
_pw_back() { grep -q '^sound: PipeWire back$' "$APP_OUT"; }
wait_until 5 _pw_back || e2e_log "PipeWire: the sound did not come back"
T_BACK=$(now)
sleep 2.5
T_QUIT=$(now)
quit_app
check "PipeWire: exit code 0" test "${APP_EXIT:-}" = 0
check "PipeWire: the take is at the graph's rate" test "$(soxi -r "$RUN/pipewire.wav" 2>/dev/null)" = 48000
D=$(take_seconds "$RUN/pipewire.wav")
BEFORE=$(span "$(span "$T_LOST" "$T_QUIT")" "$D")
check "PipeWire: the first half is there, before the loss on the timeline" \
    tone_between "$RUN/pipewire.wav" "$(span 1.5 "$BEFORE")" "$(span 0.3 "$BEFORE")"
W_pitch_hz=0
wav_measure "$RUN/pipewire.wav" "$(span 1.5 "$D")" "$(span 0.2 "$D")" --min-hz 100 --max-hz 700
check "PipeWire: the second half is there, at the end, at 132 Hz ($W_pitch_hz Hz)" num_between "$W_pitch_hz" 129 135
check "PipeWire: seconds of tone against seconds played" \
    played_and_kept pipewire "$RUN/pipewire.wav" "$(span "$T_RAISE" "$T_QUIT")" "$(span "$T_LOST" "$T_BACK")"

e2e_end

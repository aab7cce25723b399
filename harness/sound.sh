# Sound for a headless run (source session.sh first): a private PulseAudio null sink the program plays into,
# recordings of it or of what Allegro mixes, and their measures.

CAPTURE_PID=""

# --- sound ------------------------------------------------------------------------------------------------------

# start_pulse [suspending]: a private PulseAudio server with one null sink "cap" (44100 Hz stereo) whose monitor
# can be recorded; exports XDG_RUNTIME_DIR and PULSE_SERVER so the program's ALSA output goes there. An idle null
# sink renders far ahead and stalls a new stream by about a second, so a silent stream keeps it running and a
# suspend/resume empties it just before the program starts. With "suspending" the server is a stock desktop's
# instead: module-suspend-on-idle suspends the sink after 1 s without an uncorked stream or a recording, and no
# stream keeps it awake.
start_pulse()
{
    local dir="$E2E_DIR/pulse" suspending=()
    [ "${1:-}" = suspending ] && suspending=(-L "module-suspend-on-idle timeout=1")
    mkdir -p "$dir" && chmod 700 "$dir"
    export XDG_RUNTIME_DIR="$dir"
    export PULSE_SERVER="unix:$dir/pulse.sock"
    unset PULSE_LATENCY_MSEC
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes --use-pid-file=no \
        -L "module-null-sink sink_name=cap rate=44100 channels=2" \
        -L "module-native-protocol-unix socket=$dir/pulse.sock auth-anonymous=1" "${suspending[@]}" \
        >"$E2E_DIR/pulse.log" 2>&1 &
    PULSE_PID=$!
    e2e_track "$PULSE_PID"
    _pulse_ready() { pactl info >/dev/null 2>&1 || { e2e_alive "$PULSE_PID" || return 0; return 1; }; }
    wait_until 10 _pulse_ready || e2e_die "PulseAudio did not answer within 10 s"
    e2e_alive "$PULSE_PID" || e2e_die "PulseAudio exited: $(tail -3 "$E2E_DIR/pulse.log")"
    if [ ${#suspending[@]} -gt 0 ]; then
        e2e_log "PulseAudio $PULSE_SERVER (PID $PULSE_PID), the idle sink suspending after 1 s"
        return 0
    fi
    pacat --playback --raw --format=s16le --rate=44100 --channels=2 --latency-msec=20 /dev/zero \
        >"$E2E_DIR/keepalive.log" 2>&1 &
    KEEPALIVE_PID=$!
    e2e_track "$KEEPALIVE_PID"
    _keepalive_playing() { pactl list short sink-inputs 2>/dev/null | grep -q .; }
    wait_until 5 _keepalive_playing || e2e_die "the keep-alive stream did not start"
    pulse_flush
    e2e_log "PulseAudio $PULSE_SERVER (PID $PULSE_PID)"
}

# sink_state: the sink's state as the server gives it (RUNNING, IDLE or SUSPENDED).
sink_state() { pactl list short sinks 2>/dev/null | awk '$2 == "cap" { print $NF; exit }'; }

# Empties the null sink's render-ahead, so the next stream starts without a stall.
pulse_flush()
{
    pactl suspend-sink cap 1 && pactl suspend-sink cap 0
}

# start_capture FILE: records what the sink plays (16-bit stereo 44100 Hz WAV) until stop_capture.
start_capture()
{
    CAPTURE_FILE=$1
    parecord --device=cap.monitor --file-format=wav --format=s16le --rate=44100 --channels=2 \
        --latency-msec=20 "$CAPTURE_FILE" >"$E2E_DIR/capture.log" 2>&1 &
    CAPTURE_PID=$!
    e2e_track "$CAPTURE_PID"
    _capture_running() { pactl list short source-outputs 2>/dev/null | grep -q .; }
    wait_until 5 _capture_running && return 0
    # A private PipeWire session's pulse server that has exited crashed on its own (a segfault in its protocol
    # module, seen once): the program plays through PipeWire itself and never speaks to it.
    [ -n "${PW_PULSE_PID:-}" ] && ! e2e_alive "$PW_PULSE_PID" &&
        e2e_env_fault "pipewire-pulse exited while the harness recorded through it: $(tail -1 "$E2E_DIR/capture.log")"
    e2e_die "parecord did not start recording"
}

# stop_capture: ends the recording cleanly (SIGINT lets parecord finish the WAV header).
stop_capture()
{
    local i
    [ -n "$CAPTURE_PID" ] || return 0
    kill -INT "$CAPTURE_PID" 2>/dev/null
    for ((i = 0; i < 150; i++)); do
        e2e_alive "$CAPTURE_PID" || break
        sleep 0.02
    done
    stop_pid "$CAPTURE_PID"
    CAPTURE_PID=""
}

# wav_measure FILE FROM TO [options]: runs twwavmeasure and makes its results shell variables, prefixed W_
# (W_rms_dbfs, W_pitch_hz, W_peak, W_dropouts, ...). False if the file could not be measured.
wav_measure()
{
    local out name value
    out=$("$E2E_BUILD/twwavmeasure" "$@") || return 1
    while read -r name value; do
        printf -v "W_$name" '%s' "$value"
    done <<<"$out"
}

# wav_measure_tail FILE SECONDS [options]: wav_measure over the last SECONDS of a recording (but its final 0.1 s)
# of 16-bit stereo at 44100 Hz; also sets W_seconds. On a loaded machine sound can reach the sink a second or
# more after a capture started, so the end of a steady stretch is what a recording surely holds.
wav_measure_tail()
{
    local file=$1 span=$2 seconds
    shift 2
    seconds=$(awk -v b="$(stat -c %s "$file")" 'BEGIN { printf "%.3f", (b - 44) / 176400 }')
    wav_measure "$file" "$(awk -v s="$seconds" -v d="$span" 'BEGIN { t = s - d - 0.1; print (t < 0 ? 0 : t) }')" \
        "$(awk -v s="$seconds" 'BEGIN { print s - 0.1 }')" "$@"
}

# use_allegro_tap FILE: makes Allegro write exactly what it mixes to FILE (besides playing it), through an
# allegro.cfg found via the ALLEGRO variable. Call before start_app.
use_allegro_tap()
{
    mkdir -p "$E2E_DIR/allegro"
    printf '[sound]\nalsa_device = tee:pulse,'"'"'%s'"'"',wav\n' "$1" >"$E2E_DIR/allegro/allegro.cfg"
    export ALLEGRO="$E2E_DIR/allegro"
}

# --- recordings the program writes -----------------------------------------------------------------------------

# wav_header_ok FILE: a 16-bit PCM WAV file of 44 header bytes whose RIFF and data sizes match its length (a
# writer that never finished leaves them short or zero).
wav_header_ok()
{
    local file=$1 size riff data
    [ -f "$file" ] || { echo "  $file: missing" >&2; return 1; }
    size=$(stat -c %s "$file")
    [ "$(head -c 4 "$file")" = RIFF ] && [ "$(dd if="$file" bs=1 skip=8 count=4 2>/dev/null)" = WAVE ] &&
        [ "$(dd if="$file" bs=1 skip=36 count=4 2>/dev/null)" = data ] ||
        { echo "  $file: not a plain WAV header" >&2; return 1; }
    riff=$(od -An -tu4 -j4 -N4 "$file" | tr -d ' ')
    data=$(od -An -tu4 -j40 -N4 "$file" | tr -d ' ')
    [ "$riff" -eq $((size - 8)) ] && [ "$data" -eq $((size - 44)) ] ||
        { echo "  $file: $size bytes, RIFF size $riff, data size $data" >&2; return 1; }
}

# tap_seconds FILE: how many seconds of sound Allegro has written so far into the tap of use_allegro_tap
# (16-bit stereo at 44100 Hz after a 44-byte header). The file grows in steps of a few dozen milliseconds.
tap_seconds()
{
    local size
    size=$(stat -c %s "$1" 2>/dev/null) || size=44
    awk -v s="$size" 'BEGIN { v = (s - 44) / 4 / 44100; printf "%.4f\n", (v < 0 ? 0 : v) }'
}

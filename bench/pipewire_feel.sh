#!/usr/bin/env bash
# The program on PipeWire's own protocol, on a private PipeWire session (harness/pipewire_session.sh), at the
# graph's own quantum and at forced ones. Per quantum:
#
#   onset    a sample slot raised from silence by one mouse report, the stream inactive before each try: from the
#            report to sound in the sink's monitor recording (the recorder's own lag, a few tens of ms, included)
#   running  the same with allegro.cfg's silence_gate = 0, so the stream is already running
#   steady   a sample slot held loud for STEADY seconds: the program's own underrun count (cycles the stream
#            missed) and the short silences at the sink; beside it a plain writer (pw-cat, node.latency as the
#            program's) of a tone for as long, so that the machine's own noise is visible
#   idle     the program's CPU over 20 s with every slot silent, with the animation and with -NB
#
#   bench/pipewire_feel.sh [BUILD_DIR] [QUANTA] [STEADY] [TRIES]     (defaults: build "0 1024" 120 20)
#
# A quantum of 0 leaves the graph at its own choice (with the program's node.latency, 256). PW_FEEL_CONFIG adds
# a line to allegro.cfg's [sound] (pipewire_latency = 128, say). Prints one block per quantum.
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/harness/session.sh"
source "$ROOT/harness/input.sh"
source "$ROOT/harness/sound.sh"
source "$ROOT/harness/pipewire_session.sh"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
QUANTA=${2:-0 1024}
STEADY=${3:-120}
TRIES=${4:-20}
e2e_begin "$BUILD"
[ -x "$BUILD/twfeelonsets" ] || e2e_die "twfeelonsets missing: build the benchmarks"
start_xvfb 24 640x480
start_pipewire
RUN="$E2E_DIR/run"
make_instruments "$RUN"
SLOTS=(data/s1.wav data/s2.wav data/s3.wav data/s4.wav data/s5.wav data/s6.wav '$inf$' data/s8.wav)

sound_config()
{
    mkdir -p "$E2E_DIR/allegro"
    { echo "[sound]"; printf '%s\n' "$@" ${PW_FEEL_CONFIG:+"$PW_FEEL_CONFIG"}; } >"$E2E_DIR/allegro/allegro.cfg"
    export ALLEGRO="$E2E_DIR/allegro"
}

# stats: min, median and max of the numbers on standard input ("none" counted apart).
stats()
{
    sort -n | awk '$1 == "none" { none++; next } { v[++n] = $1 } END {
        if (n == 0) { printf "no onsets"; exit }
        printf "%.1f / %.1f / %.1f ms (%d tries%s)", v[1], v[int((n + 1) / 2)], v[n], n, none ? ", " none " unheard" : "" }'
}

# silences FILE: the short silences in the recording, from 1 s in to its end.
silences() { wav_measure "$1" 1 end --min-hz 100 --max-hz 700 && echo "$W_silent_runs"; }

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
idle_cpu()
{
    local t0 c0
    start_app "$RUN" "$@" "${SLOTS[@]}" >&2
    wait_window >&2 || e2e_die "no window"
    sleep 2
    t0=$(now) c0=$(cpu_ticks "$APP_PID")
    sleep 20
    awk -v c="$(($(cpu_ticks "$APP_PID") - c0))" -v hz="$(getconf CLK_TCK)" -v s="$(elapsed_since "$t0")" \
        'BEGIN { printf "%.1f%%", 100 * c / hz / s }'
    quit_app 5 >&2 || e2e_log "the program did not end by Escape" >&2
}

for quantum in $QUANTA; do
    pipewire_force_quantum "$quantum"
    sound_config
    start_app "$RUN" "${SLOTS[@]}"
    wait_window || e2e_die "no window"
    LINE=$(grep -m1 '^sound:' "$APP_OUT")
    sleep 1
    ONSET=$(sink_onsets q "$TRIES" yes | stats)
    # Steady play: slot 1 raised and left sounding.
    grab q
    hand_move 0 -4 50 4
    key_up q
    sleep 0.5
    start_capture "$E2E_DIR/steady-$quantum.wav"
    sleep "$STEADY"
    stop_capture
    quit_app 5 || e2e_log "the program did not end by Escape"
    UNFILLED=$(sed -n 's/^sound: \([0-9]*\) cycles the program did not fill, .*/\1/p' "$APP_OUT")
    SKIPPED=$(sed -n 's/^sound: .*, \([0-9]*\) cycles the graph skipped$/\1/p' "$APP_OUT")
    GROWN=$(sed -n 's/^sound: PipeWire cycle grown to \([0-9]*\) frames.*/\1/p' "$APP_OUT" | tr '\n' ' ')
    STEADY_SILENCES=$(silences "$E2E_DIR/steady-$quantum.wav")

    sound_config "silence_gate = 0"
    start_app "$RUN" "${SLOTS[@]}"
    wait_window || e2e_die "no window"
    sleep 1
    RUNNING=$(sink_onsets q "$TRIES" no | stats)
    quit_app 5 || e2e_log "the program did not end by Escape"

    # The plain writer: a tone file through pw-cat, as long, at the program's node.latency.
    sox -n -r 48000 -b 16 -c 2 "$E2E_DIR/tone.wav" synth "$((STEADY + 3))" sine 132 gain -12 2>/dev/null
    PIPEWIRE_LATENCY=256/48000 pw-cat --playback "$E2E_DIR/tone.wav" >"$E2E_DIR/writer.log" 2>&1 &
    WRITER_PID=$!
    e2e_track "$WRITER_PID"
    sleep 1
    start_capture "$E2E_DIR/writer-$quantum.wav"
    sleep "$STEADY"
    stop_capture
    wait_exit "$WRITER_PID" 10 >/dev/null
    WRITER_SILENCES=$(silences "$E2E_DIR/writer-$quantum.wav")

    sound_config
    IDLE=$(idle_cpu)
    IDLE_NB=$(idle_cpu -NB)
    echo "== quantum ${quantum/#0/default}: $LINE"
    echo "   onset from silence (min / median / max): $ONSET"
    echo "   latency with the stream running:         $RUNNING"
    echo "   steady ${STEADY} s: cycles unfilled ${UNFILLED:-?}, skipped by the graph ${SKIPPED:-?}, grown to ${GROWN:-none}"
    echo "   sink silences $STEADY_SILENCES; plain writer: $WRITER_SILENCES silences"
    echo "   idle CPU: $IDLE with the animation, $IDLE_NB with -NB"
done
pipewire_force_quantum 0
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
e2e_end

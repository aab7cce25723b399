#!/usr/bin/env bash
# PipeWire, the sound server of a Debian 12 desktop, reached through its own protocol: the default when a daemon
# answers. One line says so. A sample slot (1), the endless-scale slot (7) and a module slot (8) are each raised
# from silence and heard at the sink, the sample at its own pitch; the program's stream is inactive (shown as
# corked) while every slot is silent and plays while one sounds. A slot raised from silence by one mouse report is
# heard within a bound, try after try. The server is killed mid-play: one line says the sound was lost, and the
# sound is back soon after the server is. At a quantum forced to 1024 the sound stays clean. Escape ends the
# program at once throughout. Then a cycle the machine cannot hold: the program asks for 32 frames (0.7 ms) while a
# process spins on each core, the graph misses cycles, and one line says the stream asked for a longer cycle, the
# sound going on; a chord of eight slots held while the hand moves them plays without a silence at a cycle the
# machine holds; at exit one line gives the two counts of missed cycles.
#
# The onset bounds are generous on purpose: they are measured from where the sink's recording stood at the
# report, and the recorder lags the sink by a few tens of milliseconds; bench/pipewire_feel.sh gives the figures.
HARNESS="$(dirname "$0")/../../harness"
source "$HARNESS/session.sh"
source "$HARNESS/input.sh"
source "$HARNESS/sound.sh"
source "$HARNESS/pipewire_session.sh"
e2e_begin "$@"
[ -x "$E2E_BUILD/twfeelonsets" ] || e2e_die "twfeelonsets missing: build the benchmarks (TW_BENCH)"
start_xvfb 24 640x480
start_pipewire
RUN="$E2E_DIR/run"
make_instruments "$RUN"
"$E2E_BUILD/twwritesong" "$RUN/data/song.mod" || e2e_die "twwritesong failed"
SLOTS=(data/s1.wav data/s2.wav data/s3.wav data/s4.wav data/s5.wav data/s6.wav '$inf$' data/song.mod)
# The stream's resume is a cycle or two (5-11 ms); the recorder adds a few tens of ms, and on a machine at load 6
# one try in dozens waits 100-250 ms for the main thread, whatever the sound path.
ONSET_MEDIAN_MS=60
ONSET_WORST_MS=250

# level FILE SECONDS: W_* of the recording's last SECONDS (0 dBFS below -200 when it cannot be measured).
level() { W_rms_dbfs=-200 W_pitch_hz=0 W_dropouts=-1; wav_measure_tail "$1" "$2" --min-hz 100 --max-hz 700; }

# hear NAME KEY: raises KEY's slot from silence to volume 200 and records the sink meanwhile; R_* measure the
# recording's last 0.5 s and R_CORKED is whether the stream was corked then. The slot is lowered again and Q_RMS
# is the level of the last 0.4 s after that.
hear()
{
    local name=$1 key=$2
    start_capture "$E2E_DIR/$name-up.wav"
    grab "$key"
    hand_move 0 -4 50 4
    key_up "$key"
    sleep 1.2
    R_CORKED=$(program_stream_corked)
    stop_capture
    level "$E2E_DIR/$name-up.wav" 0.5
    R_RMS=$W_rms_dbfs R_HZ=$W_pitch_hz
    grab "$key"
    hand_move 0 4 60 4
    key_up "$key"
    start_capture "$E2E_DIR/$name-down.wav"
    sleep 0.8
    stop_capture
    level "$E2E_DIR/$name-down.wav" 0.4
    Q_RMS=$W_rms_dbfs
    e2e_log "$name: raised $R_RMS dBFS at $R_HZ Hz, lowered $Q_RMS dBFS"
}

# onsets_within MEDIAN WORST ONSETS: every try heard, the median and the worst within their bounds.
onsets_within()
{
    [ -n "$3" ] && ! grep -qv '^[0-9.]*$' <<<"$3" &&
        sort -n <<<"$3" | awk -v m="$1" -v w="$2" '{ v[NR] = $1 } END { exit !(v[int((NR + 1) / 2)] <= m && v[NR] <= w) }'
}

start_app "$RUN" "${SLOTS[@]}"
wait_window || e2e_die "no window"
LINE="sound: PipeWire native, node.latency 256/48000, cycle 256 frames (5.3 ms) at 48000 Hz, "
check "one line says PipeWire plays, and its cycle" \
    test "$(grep -c '^sound: ' "$APP_OUT")" -eq 1 -a "$(grep '^sound: ' "$APP_OUT" | cut -c1-${#LINE})" = "$LINE" ||
    show_output "$APP_OUT"
check "nothing is fed while every slot is silent (the stream is corked)" wait_until 3 program_stream_is yes
for slot in q:sample d:endless f:module; do
    kind=${slot#*:}
    hear "$kind" "${slot%%:*}"
    check "$kind slot: heard when raised (RMS $R_RMS dBFS)" num_lt -40 "$R_RMS"
    check "$kind slot: the stream plays while it sounds" test "$R_CORKED" = no
    [ "$kind" = sample ] && check "sample slot: at its own pitch, 132 Hz (got $R_HZ)" num_between "$R_HZ" 129 135
    check "$kind slot: silent when lowered (RMS $Q_RMS dBFS)" num_lt "$Q_RMS" -70
done
check "the stream is corked again once every slot is silent" wait_until 3 program_stream_is yes

ONSETS=$(sink_onsets q 8)
e2e_log "onsets from silence (ms): $(echo $ONSETS)"
check "a slot raised from silence is heard, median within $ONSET_MEDIAN_MS ms, worst $ONSET_WORST_MS ($(echo $ONSETS))" \
    onsets_within "$ONSET_MEDIAN_MS" "$ONSET_WORST_MS" "$ONSETS"

# The server lost mid-play and back.
grab q
hand_move 0 -4 50 4
key_up q
sleep 0.5
kill_pipewire
sleep 1
start_pipewire
BACK_AT=$(now)
_back() { grep -q '^sound: PipeWire back$' "$APP_OUT"; }
check "the sound is back within 2 s of the server's return" wait_until 2 _back
e2e_log "back after $(elapsed_since "$BACK_AT") s"
check "one line said the sound was lost" test "$(grep -c '^sound: PipeWire lost' "$APP_OUT")" -eq 1 ||
    show_output "$APP_OUT"
start_capture "$E2E_DIR/back.wav"
sleep 1.2
stop_capture
level "$E2E_DIR/back.wav" 0.8
check "after the restart the sample slot is heard at its pitch ($W_rms_dbfs dBFS, $W_pitch_hz Hz)" \
    num_between "$W_pitch_hz" 129 135

# A large quantum, as the stock configuration gives on many machines: the stream follows it.
pipewire_force_quantum 1024
sleep 0.5
start_capture "$E2E_DIR/q1024.wav"
sleep 3
stop_capture
level "$E2E_DIR/q1024.wav" 2
check "at quantum 1024 the slot is heard at its pitch ($W_rms_dbfs dBFS, $W_pitch_hz Hz)" \
    num_between "$W_pitch_hz" 129 135
check "at quantum 1024 the sound is clean for 2 s (dropouts: $W_dropouts)" test "$W_dropouts" -eq 0
check "Escape ends it at once with exit code 0" quit_app 2
check "... within half a second (took $EXIT_SECONDS s)" num_lt "$EXIT_SECONDS" 0.5

pipewire_force_quantum 0
mkdir -p "$E2E_DIR/allegro"
printf '[sound]\npipewire_latency = 32\n' >"$E2E_DIR/allegro/allegro.cfg"
export ALLEGRO="$E2E_DIR/allegro"
SPINNERS=()
for core in 1 2; do
    (while :; do :; done) &
    SPINNERS+=($!)
    e2e_track "$!"
done
start_app "$RUN" "${SLOTS[@]}"
wait_window || e2e_die "no window"
grab 3
hand_move 0 -5 60 8
_grown() { grep -q '^sound: PipeWire cycle grown to' "$APP_OUT"; }
check "at 32 frames on a machine held busy the stream asks for a longer cycle, one line each step" wait_until 40 _grown
e2e_log "$(grep '^sound: PipeWire cycle' "$APP_OUT" | tr '\n' ';')"
kill "${SPINNERS[@]}" 2>/dev/null
# The chord at a cycle this shared machine holds whatever else runs on it (the graph forced to 1024 frames), so
# that a silence in it is the eight slots' own: their rendering and mixing while the hand moves them.
pipewire_force_quantum 1024
sleep 0.5
start_capture "$E2E_DIR/chord.wav"
hand_move 2 0 300 4
hand_move -2 0 300 4
stop_capture
key_up 3
W_rms_dbfs=-200 W_dropouts=-1
wav_measure_tail "$E2E_DIR/chord.wav" 2 --min-hz 50 --max-hz 2000
check "eight slots held and moved: heard ($W_rms_dbfs dBFS)" num_lt -40 "$W_rms_dbfs"
check "... without a silence (dropouts: $W_dropouts)" test "$W_dropouts" -eq 0
check "Escape ends it at once with exit code 0" quit_app 2
pipewire_force_quantum 0
LOSSES=$(grep '^sound: .* cycles the graph skipped$' "$APP_OUT")
check "at exit one line gives the cycles the program did not fill and those the graph skipped" test -n "$LOSSES" ||
    show_output "$APP_OUT"
e2e_log "$LOSSES"

e2e_end

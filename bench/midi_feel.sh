#!/usr/bin/env bash
# MIDI on a private PipeWire session (harness/pipewire_session.sh), the harness's sender (twmidisend) linked to the
# program's port with --midi-connect:
#
#   onset    TRIES note-ons on channel 1, each from silence (the output's stream inactive before it): from the
#            graph cycle the sender's event went out in to the first frame above -40 dBFS where the sink takes it
#            (twsinkonsets, on the graph's clock: no recorder's lag), and the hand's onset (one mouse report, from
#            its sending) measured the same way beside it
#   pitch    a held note and a bend against the slot's own pitch, at the sink, in cents
#   flood    the program's CPU over SECONDS with every slot silent and with one held note, each without MIDI and
#            under a flood of 10,000 events a second (note-on/off on channel 16, which no slot plays, so that
#            the flood is all parsing, queueing and waking); the sink's short silences while the note plays
#
#   bench/midi_feel.sh [BUILD_DIR] [TRIES] [SECONDS]     (defaults: build 50 10)
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/harness/session.sh"
source "$ROOT/harness/input.sh"
source "$ROOT/harness/sound.sh"
source "$ROOT/harness/pipewire_session.sh"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
TRIES=${2:-50}
SECONDS_EACH=${3:-10}
e2e_begin "$BUILD"
[ -x "$BUILD/twfeelonsets" ] || e2e_die "twfeelonsets missing: build the benchmarks"
start_xvfb 24 640x480
start_pipewire
RUN="$E2E_DIR/run"
make_instruments "$RUN"

mkfifo "$E2E_DIR/midi.in"
"$BUILD/twmidisend" <"$E2E_DIR/midi.in" >"$E2E_DIR/sent.txt" 2>&1 &
SENDER_PID=$!
e2e_track "$SENDER_PID"
exec 7>"$E2E_DIR/midi.in"
send() { echo "$*" >&7; }

stats()
{
    sort -n | awk '$1 == "none" { none++; next } { v[++n] = $1 } END {
        if (n == 0) { printf "no onsets"; exit }
        printf "%.1f / %.1f / %.1f ms (min / median / max of %d%s)", v[1], v[int((n + 1) / 2)], v[n], n, none ? ", " none " unheard" : "" }'
}
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# cpu SECONDS: the program's share of one core over SECONDS, in percent.
cpu()
{
    local t0 c0
    t0=$(now) c0=$(cpu_ticks "$APP_PID")
    sleep "$1"
    awk -v c="$(($(cpu_ticks "$APP_PID") - c0))" -v hz="$(getconf CLK_TCK)" -v t="$(elapsed_since "$t0")" \
        'BEGIN { printf "%.1f", 100 * c / hz / t }'
}

start_app "$RUN" -NB --midi-connect tw-midi-send
wait_window || e2e_die "no window"
_linked() { grep -q '^midi: linked' "$APP_OUT"; }
wait_until 5 _linked || e2e_die "the sender was not linked"
sleep 1

# Onsets from silence, timed where the sink takes the sound (twsinkonsets): from the cycle the sender's event
# went out in, and from the hand's mouse report, both on the graph's clock.
# midi_onsets TRIES GATED: per try the milliseconds from the note's cycle to its sound at the sink; with GATED
# "yes" each try first waits for the output's stream to be inactive.
sent_count() { grep -c '^sent ' "$E2E_DIR/sent.txt"; }
midi_onsets() { for ((t = 0; t < $1; t++)); do
    [ "$2" = yes ] && { wait_until 3 program_stream_is yes || e2e_log "try $t: the stream stayed uncorked"; }
    before=$(sent_count)
    send 90 3C 7F
    _sent() { [ "$(sent_count)" -gt "$before" ]; }
    wait_until 2 _sent || e2e_log "try $t: the sender did not send"
    sent=$(grep '^sent ' "$E2E_DIR/sent.txt" | tail -1 | cut -d' ' -f2)
    sleep 0.3
    send 80 3C 00
    tap_onset_after "$sent"
    sleep "$(awk -v r="$RANDOM" 'BEGIN { printf "%.3f", 0.2 + r / 32768 * 0.05 }')"
done; }
start_sink_tap
MIDI_ONSETS=$(midi_onsets "$TRIES" yes)
HAND_ONSETS=$(tap_hand_onsets q 20)
stop_sink_tap

# Pitch: note 67 (a fifth up) and the same bent 2 semitones further, against note 60.
pitch_of() { start_capture "$E2E_DIR/$1.wav"; sleep 1.5; stop_capture; wav_measure_tail "$E2E_DIR/$1.wav" 0.8 --min-hz 100 --max-hz 400; echo "$W_pitch_hz"; }
send 90 3C 7F
OWN=$(pitch_of own)
send 90 43 7F
FIFTH=$(pitch_of fifth)
send E0 7F 7F
BENT=$(pitch_of bent)
send E0 00 40 80 43 00 80 3C 00
cents() { awk -v f="$1" -v o="$OWN" -v s="$2" 'BEGIN { printf "%+.2f", 1200 * log(f / o) / log(2) - 100 * s }'; }

# CPU and the sink's silences, with and without a flood.
sleep 1
IDLE=$(cpu "$SECONDS_EACH")
send flood "$SECONDS_EACH" 10000 notes16
sleep 0.2
IDLE_FLOOD=$(cpu "$SECONDS_EACH")
sleep 0.5
send 90 3C 7F
sleep 0.5
PLAY=$(cpu "$SECONDS_EACH")
start_capture "$E2E_DIR/flood.wav"
send flood "$SECONDS_EACH" 10000 notes16
sleep 0.2
PLAY_FLOOD=$(cpu "$SECONDS_EACH")
stop_capture
wav_measure "$E2E_DIR/flood.wav" 1 end --min-hz 100 --max-hz 400
send 80 3C 00
quit_app 2

# The same onsets with the output running all along ([sound] silence_gate = 0, as while another slot sounds).
mkdir -p "$E2E_DIR/running"
printf '[sound]\nsilence_gate = 0\n' >"$E2E_DIR/running/allegro.cfg"
export ALLEGRO="$E2E_DIR/running"
start_app "$RUN" -NB --midi-connect tw-midi-send
wait_window || e2e_die "no window"
wait_until 5 _linked || e2e_die "the sender was not linked"
sleep 1
start_sink_tap
RUNNING_MIDI_ONSETS=$(midi_onsets "$TRIES" no)
RUNNING_HAND_ONSETS=$(tap_hand_onsets q 20 no)
stop_sink_tap
quit_app 2

echo "note-on to sink (-40 dBFS), from silence: $(stats <<<"$MIDI_ONSETS")"
echo "hand's report to sink, measured alike: $(stats <<<"$HAND_ONSETS")"
echo "with the output running: note-on $(stats <<<"$RUNNING_MIDI_ONSETS"); hand $(stats <<<"$RUNNING_HAND_ONSETS")"
echo "pitch: own $OWN Hz; note 67 $FIFTH Hz ($(cents "$FIFTH" 7) cents); bent +2 $BENT Hz ($(cents "$BENT" 9) cents)"
echo "CPU (% of a core over $SECONDS_EACH s): idle $IDLE, idle under the flood $IDLE_FLOOD; one note $PLAY, one note under the flood $PLAY_FLOOD"
echo "sink under the flood with one note: $W_silent_runs short silences, $W_dropouts dropouts"
grep '^midi: ' "$APP_OUT"
grep '^flood sent' "$E2E_DIR/sent.txt"

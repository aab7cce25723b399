#!/usr/bin/env bash
# MIDI from a keyboard, on PipeWire: one line says the program's port was made, and --midi-connect links a named
# source (the harness's sender, twmidisend) to it at the start. Notes on channels 1 and 2 play slots 1 and 2 at
# the notes' pitches (measured at the sink), a bend moves the pitch by its amount, a note-off and CC 123 silence
# their slot, and a module slot (a steady S3M tone) follows its note an octave up. A flood of malformed bytes
# leaves the program playing, and what it dropped is counted. In held mode a note goes to the slot whose key is
# held, whose volume the mouse gives; at a cycle of 1024 frames a flood arrives. Escape ends the program at once
# throughout.
HARNESS="$(dirname "$0")/../../harness"
source "$HARNESS/session.sh"
source "$HARNESS/input.sh"
source "$HARNESS/sound.sh"
source "$HARNESS/pipewire_session.sh"
e2e_begin "$@"
start_xvfb 24 640x480
start_pipewire
RUN="$E2E_DIR/run"
make_instruments "$RUN"
"$E2E_BUILD/twwritesong" "$RUN/data/tone.s3m" || e2e_die "twwritesong failed"
SLOTS=(data/s1.wav data/s2.wav data/s3.wav data/s4.wav data/s5.wav data/s6.wav '$inf$' data/tone.s3m)

# level FILE SECONDS: W_* of the recording's last SECONDS.
level() { W_rms_dbfs=-200 W_pitch_hz=0 W_dropouts=-1; wav_measure_tail "$1" "$2" --min-hz 60 --max-hz 700; }

# start_sender: twmidisend reading from a pipe this script writes to with send. Each event goes out in three cycles
# in a row, so that a cycle the graph skips on a busy machine, which drops the MIDI sent in it before the program's
# port sees it, does not lose a note; every event below means the same sent again (the note already sounding, a
# second note-off, the same bend or controller).
start_sender()
{
    rm -f "$E2E_DIR/midi.in"
    mkfifo "$E2E_DIR/midi.in"
    "$E2E_BUILD/twmidisend" --copies 3 <"$E2E_DIR/midi.in" >"$E2E_DIR/sent.txt" 2>&1 &
    SENDER_PID=$!
    e2e_track "$SENDER_PID"
    exec 7>"$E2E_DIR/midi.in"
    _sender_ready() { grep -q '^ready' "$E2E_DIR/sent.txt"; }
    wait_until 5 _sender_ready || e2e_die "twmidisend did not start: $(cat "$E2E_DIR/sent.txt")"
}
stop_sender() { exec 7>&-; wait_until 5 eval '! e2e_alive "$SENDER_PID"'; stop_pid "$SENDER_PID"; }
send() { echo "$*" >&7; }

# hear NAME SECONDS: records the sink for SECONDS; W_* measure its last half.
hear()
{
    start_capture "$E2E_DIR/$1.wav"
    sleep "$2"
    stop_capture
    level "$E2E_DIR/$1.wav" "$(awk -v s="$2" 'BEGIN { print s / 2 }')"
    e2e_log "$1: $W_rms_dbfs dBFS at $W_pitch_hz Hz"
}

# near HZ EXPECTED: within a quarter of a semitone.
near() { awk -v f="$1" -v e="$2" 'BEGIN { c = 1200 * log(f / e) / log(2); exit !(c > -25 && c < 25) }'; }

start_sender
start_app "$RUN" --midi-connect tw-midi-send "${SLOTS[@]}"
wait_window || e2e_die "no window"
check "one line says the MIDI port was made" \
    test "$(grep -c '^midi: PipeWire port tonewanderer-midi:midi_in, channels mode, linking "tw-midi-send"$' "$APP_OUT")" -eq 1 ||
    show_output "$APP_OUT"
_linked() { grep -q '^midi: linked "tw-midi-send" to tonewanderer-midi:midi_in$' "$APP_OUT"; }
check "--midi-connect linked the sender to the port, and the link carries events" wait_until 5 _linked || show_output "$APP_OUT"

send 90 43 7F  # channel 1: G above the slot's own C, loud
hear note1 1.2
check "channel 1 plays slot 1 at the note's pitch, 198 Hz ($W_pitch_hz Hz, $W_rms_dbfs dBFS)" near "$W_pitch_hz" 197.8
check "... loud enough to hear" num_lt -40 "$W_rms_dbfs"
send E0 7F 7F  # bent up 2 semitones
hear bend1 1.0
check "a full bend up raises it 2 semitones, to 222 Hz ($W_pitch_hz Hz)" near "$W_pitch_hz" 222.0
send E0 00 40 80 43 00
hear off1 1.0
check "a note-off silences slot 1 ($W_rms_dbfs dBFS)" num_lt "$W_rms_dbfs" -70

send 91 3C 64  # channel 2: the slot's own pitch
hear note2 1.2
check "channel 2 plays slot 2 at its own pitch, 165 Hz ($W_pitch_hz Hz, $W_rms_dbfs dBFS)" near "$W_pitch_hz" 165
send B1 7B 00  # all notes off
hear cc123 1.0
check "CC 123 silences slot 2 ($W_rms_dbfs dBFS)" num_lt "$W_rms_dbfs" -70

send 97 3C 7F  # channel 8: the module slot at its own pitch, then an octave up
hear module60 1.2
MODULE_HZ=$W_pitch_hz
send 97 48 7F
hear module72 1.2
check "the module slot plays its tone at its own pitch, 130.7 Hz ($MODULE_HZ Hz)" near "$MODULE_HZ" 130.7
check "... and follows the note an octave up, 261.4 Hz ($W_pitch_hz Hz)" near "$W_pitch_hz" 261.4
send 87 48 00 87 3C 00
hear module_off 1.0
check "its note-off silences it ($W_rms_dbfs dBFS)" num_lt "$W_rms_dbfs" -70

# A flood of malformed bytes, 10,000 events a second for 3 s, then a note: still played.
send flood 3 10000 junk
sleep 3.5
# Whatever the junk left sounding, bent, gliding or quiet is put back on every channel: controllers reset, glide
# and volume back to their start, the sound off.
for ch in 0 1 2 3 4 5 6 7; do send B$ch 79 00 B$ch 05 00 B$ch 07 7F B$ch 78 00; done
sleep 0.3
send 90 3C 7F
hear after_flood 1.2
check "after a flood of malformed bytes slot 1 still plays its note, 132 Hz ($W_pitch_hz Hz)" near "$W_pitch_hz" 132
check "the program is alive" e2e_alive "$APP_PID"
send 80 3C 00
check "Escape ends it at once with exit code 0" quit_app 2
_counted() { grep -Eq '^midi: [0-9]+ messages, [1-9][0-9]* dropped$' "$APP_OUT"; }
check "the dropped bytes were counted ($(grep '^midi: [0-9]* messages' "$APP_OUT"))" _counted

# Held mode: the note goes to the slot whose key is held; the mouse gives its volume.
mkdir -p "$E2E_DIR/allegro"
printf '[midi]\nmode = held\n' >"$E2E_DIR/allegro/allegro.cfg"
export ALLEGRO="$E2E_DIR/allegro"
start_app "$RUN" --midi-connect tw-midi-send "${SLOTS[@]}"
wait_window || e2e_die "no window"
check "one line says the port is in held mode" grep -q '^midi: PipeWire port tonewanderer-midi:midi_in, held mode' "$APP_OUT"
wait_until 5 _linked
grab w
hand_move 0 -4 50 4
send 9F 43 7F  # channel 16: any channel
sleep 0.3
key_up w
hear held 1.2
check "held mode: the held slot 2 plays the note, 247 Hz ($W_pitch_hz Hz, $W_rms_dbfs dBFS)" near "$W_pitch_hz" 247.5
send 8F 43 00

# At the desktop's usual cycle of 1024 frames a flood of 10,000 note events a second (on channel 16, with no key
# held: nothing plays) brings over 200 a cycle.
pipewire_force_quantum 1024
sleep 0.5
floods=$(grep -c '^flood sent' "$E2E_DIR/sent.txt")
send flood 1 10000 notes16
_flood_sent() { [ "$(grep -c '^flood sent' "$E2E_DIR/sent.txt")" -gt "$floods" ]; }
wait_until 5 _flood_sent
sleep 0.5
pipewire_force_quantum 0
check "Escape ends it at once with exit code 0" quit_app 2
received=$(sed -n 's/^midi: \([0-9]*\) messages.*/\1/p' "$APP_OUT")
# A cycle the busy graph skips drops its MIDI (some 200 events here): nine in ten must arrive, where a port whose
# buffers do not hold a cycle's flood got one message a cycle (under 50).
check "at a cycle of 1024 frames the flood arrived ($received messages, 10,000 of them the flood's)" \
    num_lt 9000 "${received:-0}"
stop_sender

#!/usr/bin/env bash
# The sound drivers as a player meets them. The program's own driver is the default; Allegro's own ALSA driver
# plays when allegro.cfg asks for it ("digi_card = ALSA" in [sound]). With each, one line on standard output says
# which plays, and a sample slot (1), the endless-scale slot (7) and a module slot (8) are each raised from
# silence and heard at the sink (the sample at its own pitch, the two stream slots at the same pitch through
# either driver: the own driver's refill renders what the audio stream did), then lowered to silence again. With the program's
# own driver the sound server's stream is also watched: corked (nothing fed) while every slot is silent, at
# start-up and after the slots went quiet again, and playing while a slot sounds.
HARNESS="$(dirname "$0")/../../harness"
source "$HARNESS/session.sh"
source "$HARNESS/input.sh"
source "$HARNESS/sound.sh"
e2e_begin "$@"
start_xvfb 24 640x480
start_pulse
RUN="$E2E_DIR/run"
make_instruments "$RUN"
"$E2E_BUILD/twwritesong" "$RUN/data/song.mod" || e2e_die "twwritesong failed"
SLOTS=(data/s1.wav data/s2.wav data/s3.wav data/s4.wav data/s5.wav data/s6.wav '$inf$' data/song.mod)

# use_sound_config LINE...: an allegro.cfg of these lines under [sound], found through the ALLEGRO variable.
use_sound_config()
{
    mkdir -p "$E2E_DIR/allegro"
    { echo "[sound]"; printf '%s\n' "$@"; } >"$E2E_DIR/allegro/allegro.cfg"
    export ALLEGRO="$E2E_DIR/allegro"
}

# program_stream_corked: "yes" or "no" for the program's stream at the sound server, nothing when it has none.
program_stream_corked()
{
    pactl list sink-inputs 2>/dev/null | awk '
        /^Sink Input/ { corked = "" }
        /Corked:/ { corked = $2 }
        /application.name = .*tonewanderer/ { print corked; exit }'
}
stream_is() { [ "$(program_stream_corked)" = "$1" ]; }

# best_window FILE [OPTIONS]: over windows of 0.25 s, 0.1 s apart, from 0.2 s into the recording, R_RMS is the
# loudest window's level and R_HZ the pitch of the clearest window with a pitch. On a busy machine the way from
# the program through the sound server drops stretches of sound now and then, whichever driver plays; a player
# still hears the tone, and so does this.
best_window()
{
    local file=$1 seconds t best_clarity=0
    shift
    R_RMS=-200 R_HZ=0
    seconds=$(awk -v b="$(stat -c %s "$file")" 'BEGIN { printf "%.3f", (b - 44) / 176400 }')
    for t in $(awk -v s="$seconds" 'BEGIN { for (t = 0.2; t + 0.25 <= s; t += 0.1) printf "%.2f ", t }'); do
        wav_measure "$file" "$t" "$(awk -v t="$t" 'BEGIN { print t + 0.25 }')" "$@" || continue
        num_lt "$R_RMS" "$W_rms_dbfs" && R_RMS=$W_rms_dbfs
        if num_lt 0 "$W_pitch_hz" && num_lt "$best_clarity" "$W_clarity"; then
            best_clarity=$W_clarity
            R_HZ=$W_pitch_hz
        fi
    done
}

# hear NAME KEY: raises KEY's slot from silence to volume 200 and records the sink meanwhile (best_window sets
# R_RMS and R_HZ from that recording; R_CORKED is whether the program's stream was corked at its end). Then the
# slot goes back to silence and Q_RMS is the level of the last 0.4 s after.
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
    best_window "$E2E_DIR/$name-up.wav" --min-hz 100 --max-hz 700
    e2e_log "$name raised: loudest RMS $R_RMS dBFS, pitch $R_HZ Hz"
    grab "$key"
    hand_move 0 4 60 4
    key_up "$key"
    start_capture "$E2E_DIR/$name-down.wav"
    sleep 0.8
    stop_capture
    Q_RMS=-200
    wav_measure_tail "$E2E_DIR/$name-down.wav" 0.4 && Q_RMS=$W_rms_dbfs
    e2e_log "$name lowered: RMS $Q_RMS dBFS"
}

declare -A HZ
for driver in own allegro; do
    if [ "$driver" = own ]; then
        use_sound_config
        LINE="sound: own ALSA driver on default (ALSA <-> PulseAudio PCM I/O Plugin), ring 3 x 128 frames (8.7 ms) at 44100 Hz, "
    else
        use_sound_config "digi_card = ALSA"
        LINE="sound: Allegro's driver ALSA"
    fi
    start_app "$RUN" "${SLOTS[@]}"
    wait_window || e2e_die "$driver: no window"
    check "$driver: one line says which driver plays" \
        test "$(grep -c '^sound: ' "$APP_OUT")" -eq 1 -a "$(grep '^sound: ' "$APP_OUT" | cut -c1-${#LINE})" = "$LINE" ||
        show_output "$APP_OUT"
    if [ "$driver" = own ]; then
        check "own: nothing is fed while every slot is silent (the stream is corked)" wait_until 3 stream_is yes
    fi
    for slot in q:sample d:endless f:module; do
        kind=${slot#*:}
        hear "$driver-$kind" "${slot%%:*}"
        check "$driver, $kind slot: heard when raised (RMS $R_RMS dBFS)" num_lt -40 "$R_RMS"
        HZ[$driver-$kind]=$R_HZ
        [ "$driver" = own ] && check "own, $kind slot: the stream plays while it sounds" test "$R_CORKED" = no
        [ "$kind" = sample ] && check "$driver, sample slot: at its own pitch, 132 Hz (got $R_HZ)" num_between "$R_HZ" 129 135
        check "$driver, $kind slot: silent when lowered (RMS $Q_RMS dBFS)" num_lt "$Q_RMS" -70
    done
    if [ "$driver" = own ]; then
        check "own: the stream is corked again once every slot is silent" wait_until 3 stream_is yes
    fi
    check "$driver: Escape ends it with exit code 0" quit_app 5
done

# same_pitch A B: within 2% of each other, both measured.
same_pitch() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > 0 && b > 0 && a / b > 0.98 && a / b < 1.02) }'; }
for kind in endless module; do
    check "$kind slot: the same pitch through both drivers (${HZ[own-$kind]} and ${HZ[allegro-$kind]} Hz)" \
        same_pitch "${HZ[own-$kind]}" "${HZ[allegro-$kind]}"
done

e2e_end

#!/usr/bin/env bash
# Playing the instrument as a player would, on the default instruments (slot 1: a soft flute at 132 Hz when
# played at its own rate), listening to what the sound server plays and reading slot 1's panel:
#   - hold Q and move the mouse up: slot 1 rises from silence to full volume, at its own pitch;
#   - one step to the right raises the pitch by the ratio the panel shows; far to the right it stops an octave up;
#   - with Left Control held the pitch lands on a semitone of the grid, and goes back when it is released;
#   - Space fades the slot out while held; with Q released the slot keeps its pitch and volume, whatever the
#     mouse does;
#   - 3 and the mouse up raise every slot at once: the chord.
#
# How it measures: each state is held steady for 1.5 s and the sink is recorded meanwhile, each state into a
# recording of its own. Pitch, peak level and the level of single partials are measured from 0.45 s into that
# recording to 0.1 s before its end (the sound reaches the sink about 0.15 s after the key or the mouse, a fade
# takes 13 frames more). On a loaded machine the way from Allegro through ALSA into PulseAudio now and then
# drops up to half a second of sound, which leaves enough of such a stretch for the pitch; levels are therefore
# compared by their peaks, and partials taken as present or absent with a wide margin. Which frequency the
# program plays is read from the panel's text in screenshots, taken only between the recordings; pitch ratios
# are held to that frequency within 1% (Allegro's mixer steps through a sample in 1/256ths, which alone can be
# 0.4% off).
HARNESS="$(dirname "$0")/../../harness"
source "$HARNESS/session.sh"
source "$HARNESS/input.sh"
source "$HARNESS/sound.sh"
source "$HARNESS/screen.sh"
e2e_begin "$@"
# A screen no larger than the window keeps the pointer inside it, however far the mouse is moved.
start_xvfb 24 640x480
start_pulse
make_instruments "$E2E_DIR/run"

STEADY=1.5
CHORD_NOTES="165 198 330 396 495 594"  # slots 2, 3, 5, 6, 7 and 8 at their own rates
declare -A HZ PEAK RMS LINE

# listen NAME: keeps the present state for STEADY seconds while the sink is recorded into NAME.wav. Each state
# has a recording of its own, so a stretch that the recorder or the sound path drops shifts nothing else.
listen()
{
    start_capture "$E2E_DIR/$1.wav"
    sleep "$STEADY"
    stop_capture
    LISTENED+=("$1")
}

# measure: fills HZ[NAME], PEAK[NAME], RMS[NAME] (dBFS) and LINE[NAME,F], the level of the partial at F Hz
# (dBFS), for every listened state, from 0.45 s into its recording to 0.1 s before STEADY; -200 (nothing) where
# it cannot be measured.
measure()
{
    local name to hz var
    to=$(awk -v s="$STEADY" 'BEGIN { print s - 0.1 }')
    for name in "${LISTENED[@]}"; do
        HZ[$name]=0 PEAK[$name]=-200 RMS[$name]=-200
        for hz in $CHORD_NOTES; do LINE[$name,$hz]=-200; done
        if ! wav_measure "$E2E_DIR/$name.wav" 0.45 "$to" --min-hz 100 --max-hz 700 --tones "${CHORD_NOTES// /,}"
        then
            e2e_log "$name: nothing to measure"
            continue
        fi
        HZ[$name]=$W_pitch_hz PEAK[$name]=$W_peak_dbfs RMS[$name]=$W_rms_dbfs
        for hz in $CHORD_NOTES; do
            var="W_tone_$hz"
            LINE[$name,$hz]=${!var}
        done
        e2e_log "$name (${W_window_seconds}s of ${W_seconds}s): pitch $W_pitch_hz Hz, peak $W_peak_dbfs dBFS," \
            "RMS $W_rms_dbfs dBFS; partials $CHORD_NOTES Hz: $(for hz in $CHORD_NOTES; do
                printf '%s ' "${LINE[$name,$hz]}"; done)dBFS"
    done
}

# look NAME: a screenshot; SHOT is its file. TEXT[NAME] and DOT[NAME] keep what slot 1's panel showed.
declare -A TEXT DOT
look()
{
    SHOT="$E2E_DIR/$1.ppm"
    screenshot "$SHOT"
    TEXT[$1]=$(panel_text "$SHOT" 1)
    DOT[$1]=$(panel_dot "$SHOT" 1)
    e2e_log "$1: panel 1 shows '${TEXT[$1]}', pitch dot at ${DOT[$1]:-none}"
}

# raise KEY: moves the mouse up by 400 pixels with KEY held, in two glides: far more than the volume's range.
raise()
{
    glide "$1" 0 -40 5
    glide "$1" 0 -40 5
}

# ratio A B: A / B with four decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", (b > 0 ? a / b : 0) }'; }
# near VALUE WANT TOLERANCE: |VALUE - WANT| <= TOLERANCE * WANT.
near() { awk -v v="$1" -v w="$2" -v t="$3" 'BEGIN { d = v - w; if (d < 0) d = -d; exit !(d <= t * w) }'; }
# dot_at NAME FREQUENCY TOP|BOTTOM: slot 1's dot stood, in screenshot NAME, where that frequency and a volume
# of 255 (top edge) or 0 (bottom edge) put it, give or take a pixel.
dot_at()
{
    local x y want_x want_y
    read -r x y <<<"${DOT[$1]:-}"
    [ -n "${x:-}" ] || { echo "  no pitch dot" >&2; return 1; }
    want_x=$(dot_x "$2")
    want_y=$(panel_top 1)
    [ "$3" = TOP ] || want_y=$((want_y + 45))
    [ $((x - want_x)) -ge -1 ] && [ $((x - want_x)) -le 1 ] && [ "$y" -eq "$want_y" ] ||
        { echo "  dot at ($x, $y), expected ($want_x, $want_y)" >&2; return 1; }
}

LISTENED=()
start_app "$E2E_DIR/run"
wait_window || e2e_die "no window"

look start
listen silent
raise q
listen up
look up

# One step of 60 pixels right: pitch 3 + 60 / 4000, frequency round(10^3.015) = 1035. A motion that reaches
# the program just as it re-centres the pointer is lost (on a loaded machine now and then); the panel tells,
# and the step is sent again then.
grab q
for attempt in 1 2 3; do
    mouse_step 60 0
    sleep 0.2
    look "step-$attempt"
    [ "${TEXT[step-$attempt]}" = "freq 100.0% / vol 100%" ] || break
done
key_up q
listen step
look step

# Left Control: the nearest semitone to 1035 is 1059.
grab q
key_down Control_L
sleep 0.2
listen snap
look snap
SNAP_MARK=$(image_check "$SHOT" box 220 64 0 0 "$(panel_top 1)" 640 "$(($(panel_top 1) + 46))")
key_up Control_L
sleep 0.2
look unsnapped
key_up q

# Far to the right, in glides until the panel shows the upper bound: 1144 pixels from 1035.
for round in 1 2 3 4 5 6 7 8; do
    glide q 40 0 6
    look "right-$round"
    [ "${TEXT[right-$round]}" = "freq 200.0% / vol 100%" ] && break
done
listen octave
look octave

# Space held: the slot fades out; released (Q still held), it is back at full volume.
grab q
key_down space
sleep 0.3
listen faded
look faded
FADED_DIM=$(image_check "$SHOT" count 0 196 0 0 "$(panel_top 1)" 640 "$(($(panel_top 1) + 46))")
key_up space
sleep 0.2
key_up q
sleep 0.1

# Q released: the mouse moves the pointer only.
for step in "0 -100" "150 0" "0 200" "-200 -100"; do
    mouse_step $step
    sleep 0.1
done
listen kept
look kept

raise 3
listen chord
look chord
CHORD_PANELS=""
for n in 1 2 3 4 5 6 7 8; do CHORD_PANELS+="$(panel_vol "$SHOT" "$n") "; done

check "Escape ends the program with exit code 0" quit_app
measure

# Rising from silence.
check "before any key: panel 'freq 100.0% / vol   0%' (${TEXT[start]})" test "${TEXT[start]}" = "freq 100.0% / vol   0%"
check "before any key: silence (RMS ${RMS[silent]} dBFS)" num_lt "${RMS[silent]}" -60
check "Q and the mouse up: panel 'freq 100.0% / vol 100%' (${TEXT[up]})" test "${TEXT[up]}" = "freq 100.0% / vol 100%"
check "... the pitch dot moved from the bottom to the top edge" dot_at up 1000 TOP
check "... slot 1 sounds (peak ${PEAK[up]} dBFS)" num_between "${PEAK[up]}" -20 -1
check "... at its own pitch, 132 Hz (${HZ[up]} Hz)" near "${HZ[up]}" 132 0.01

# Pitch.
check "a step of 60 pixels right: panel 'freq 103.5%' (${TEXT[step]})" test "${TEXT[step]}" = "freq 103.5% / vol 100%"
check "... the pitch dot moved right with it" dot_at step 1035 TOP
check "... the pitch rose by 1.035 ($(ratio "${HZ[step]}" "${HZ[up]}"))" near "${HZ[step]}" "$(awk -v h="${HZ[up]}" 'BEGIN { print h * 1.035 }')" 0.01
check "Left Control: panel 'freq 105.9%', the nearest semitone (${TEXT[snap]})" test "${TEXT[snap]}" = "freq 105.9% / vol 100%"
check "... the pitch lies on that semitone, 1.059 ($(ratio "${HZ[snap]}" "${HZ[up]}"))" near "${HZ[snap]}" "$(awk -v h="${HZ[up]}" 'BEGIN { print h * 1.059 }')" 0.01
# The 13th semitone above 500, drawn as a bright line down the whole panel.
MARK_X=$(pitch_x "$(awk -v lo="$PANEL_LOWEST_PITCH" 'BEGIN { printf "%.15f", lo + 13 * 0.025085832972 }')")
check "... the bright snap marker stands on that semitone (at x $MARK_X: $SNAP_MARK)" \
    test "$SNAP_MARK" = "$MARK_X $(panel_top 1) $MARK_X $(($(panel_top 1) + 45)) 46"
check "... dot unmoved" dot_at snap 1035 TOP
check "Control released: back to 'freq 103.5%' (${TEXT[unsnapped]})" test "${TEXT[unsnapped]}" = "freq 103.5% / vol 100%"
check "far to the right: panel 'freq 200.0%', the upper bound (${TEXT[octave]})" test "${TEXT[octave]}" = "freq 200.0% / vol 100%"
check "... the pitch dot at the right edge" dot_at octave 2000 TOP
check "... exactly an octave up ($(ratio "${HZ[octave]}" "${HZ[up]}"))" near "${HZ[octave]}" "$(awk -v h="${HZ[up]}" 'BEGIN { print h * 2 }')" 0.01

# Fade and release.
check "Space held: silence (RMS ${RMS[faded]} dBFS)" num_lt "${RMS[faded]}" -60
check "... the panel shows the small dim dot ($FADED_DIM pixels) instead of the bright one (${DOT[faded]:-none})" \
    test "$FADED_DIM" -gt 0 -a -z "${DOT[faded]}"
check "Q released: the mouse changes nothing on the panel (${TEXT[kept]})" test "${TEXT[kept]}" = "${TEXT[octave]}"
check "... the slot keeps its pitch ($(ratio "${HZ[kept]}" "${HZ[octave]}") of before)" near "${HZ[kept]}" "${HZ[octave]}" 0.003
check "... and its volume (peak ${PEAK[kept]} dBFS, before ${PEAK[octave]})" \
    num_between "${PEAK[kept]}" "$(awk -v p="${PEAK[octave]}" 'BEGIN { print p - 1 }')" "$(awk -v p="${PEAK[octave]}" 'BEGIN { print p + 1 }')"

# The chord.
check "3 and the mouse up: every panel at 'vol 100%' ($CHORD_PANELS)" test "$CHORD_PANELS" = "100 100 100 100 100 100 100 100 "
check "... slot 1 keeps its pitch (${TEXT[chord]})" test "${TEXT[chord]}" = "freq 200.0% / vol 100%"
check "... louder than slot 1 alone (RMS ${RMS[chord]} dBFS, alone ${RMS[kept]})" \
    num_lt "$(awk -v r="${RMS[kept]}" 'BEGIN { print r + 3 }')" "${RMS[chord]}"
# A note counts as there when it is loud in the chord and stands well above what slot 1 alone leaves at its
# frequency. That floor is not a fixed figure: a dropped stretch of sound is a click, whose spread lifts the floor
# of slot 1's recording to about -58 dBFS now and then.
for hz in $CHORD_NOTES; do
    check "... the note at $hz Hz is there (${LINE[chord,$hz]} dBFS; with slot 1 alone ${LINE[kept,$hz]})" \
        bash -c 'awk -v c="$1" -v k="$2" "BEGIN { exit !(c >= -40 && c - k >= 25) }"' _ "${LINE[chord,$hz]}" "${LINE[kept,$hz]}"
done

e2e_end

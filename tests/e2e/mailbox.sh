#!/usr/bin/env bash
# Modules in slots and the mailbox, as a player (and a program beside it) would use them:
#   - a .xm name on the command line gives slot 3 the song, and holding E with the mouse up makes it heard;
#   - "2 song.mod" written into ./temp/for_tonewanderer.dat loads the MOD into slot 2 about a second later: the
#     file is gone, panel 2 shows "song.mod" at volume 0, and holding W with the mouse up plays it;
#   - malformed commands and a missing file are dropped silently (the file is still deleted) and change nothing;
#   - a .s3m name on the command line gives slot 4 an S3M song (a steady 130.7 Hz tone): holding R with the
#     mouse up makes it heard, and 600 pixels right raise its pitch by 10^(600/4000) = 1.4125, as for a MOD;
#   - "2 song.S3M" (any letter case) loads an S3M through the mailbox; "1 song.it", a file the engine cannot
#     play, says so and leaves slot 1 as it was.
HARNESS="$(dirname "$0")/../../harness"
source "$HARNESS/session.sh"
source "$HARNESS/input.sh"
source "$HARNESS/sound.sh"
source "$HARNESS/screen.sh"
e2e_begin "$@"
start_xvfb 24 640x480
start_pulse
RUN="$E2E_DIR/run"
make_instruments "$RUN"
"$E2E_BUILD/twwritesong" "$RUN/song.xm" || e2e_die "cannot write the test songs"
"$E2E_BUILD/twwritesong" "$RUN/song.mod" || e2e_die "cannot write the test songs"
"$E2E_BUILD/twwritesong" "$RUN/song.s3m" || e2e_die "cannot write the test songs"
cp "$RUN/song.s3m" "$RUN/song.S3M"
printf 'IMPM not a song the engine plays' >"$RUN/song.it"
mkdir -p "$RUN/temp"
MAILBOX="$RUN/temp/for_tonewanderer.dat"

# post TEXT: drops a command and waits until the program has taken (and deleted) it.
post()
{
    printf '%s' "$1" >"$MAILBOX"
    wait_until 4 test ! -e "$MAILBOX"
}
# level_of KEY FILE: holds KEY with the mouse moved well up (full volume), then records 1.5 s with the key
# released, and leaves the RMS in W_rms_dbfs.
level_of()
{
    grab "$1"
    for i in 1 2 3 4 5 6 7 8 9 10; do
        mouse_step 0 -30
        sleep 0.04
    done
    sleep 0.1
    key_up "$1"
    start_capture "$2"
    sleep 1.5
    stop_capture
    wav_measure "$2" 0.45 1.4 || W_rms_dbfs=unmeasured
}

start_app "$RUN" data/s1.wav data/s2.wav song.xm song.s3m
wait_window || e2e_die "no window"
check "the song is loaded at start-up like any instrument" lines_in_order "$APP_OUT" "data/s2.wav " "song.xm " ||
    show_output "$APP_OUT"
check "... the S3M too" lines_in_order "$APP_OUT" "song.xm " "song.s3m "
check "... and nothing failed" test "$(grep -c 'failed' "$APP_OUT")" -eq 0

start_capture "$E2E_DIR/quiet.wav"
sleep 1.2
stop_capture
wav_measure "$E2E_DIR/quiet.wav" 0.3 1.1 || W_rms_dbfs=unmeasured
check "all slots start silent (RMS $W_rms_dbfs dBFS)" num_lt "$W_rms_dbfs" -60

level_of e "$E2E_DIR/xm.wav"
check "E held with the mouse up makes the XM song heard (RMS $W_rms_dbfs dBFS)" num_between "$W_rms_dbfs" -55 0

check "a command in the mailbox is taken and its file deleted" post "2 song.mod"
sleep 0.3
SHOT="$E2E_DIR/reloaded.ppm"
screenshot "$SHOT"
check "panel 2 now shows the song's name" test "$(panel_name "$SHOT" 2)" = "song.mod"
check "... at volume 0" test "$(panel_vol "$SHOT" 2)" = "0"
check "panel 1 is unchanged" test "$(panel_name "$SHOT" 1)" = "s1.wav"

for bad in "9 song.mod" "0 song.mod" "12 song.mod" "1xsong.mod" "1 song.mod
" "1 missing.mod" ""; do
    check "malformed or unloadable command '${bad//$'\n'/\\n}' is taken and deleted" post "$bad"
done
sleep 0.3
SHOT="$E2E_DIR/after-bad.ppm"
screenshot "$SHOT"
check "... and changed no slot" test "$(panel_name "$SHOT" 1)$(panel_name "$SHOT" 2)$(panel_name "$SHOT" 3)" = \
    "s1.wavsong.modsong.xm"
check "a module that cannot be opened says so" grep -q 'ERROR: NULL returned @ fopen(fn, "rb")' "$APP_OUT"

level_of w "$E2E_DIR/mod.wav"
check "W held with the mouse up makes the MOD loaded by the mailbox heard (RMS $W_rms_dbfs dBFS)" \
    num_between "$W_rms_dbfs" -55 0

# pitch_of FILE: the pitch of a recording's steady stretch, in W_pitch_hz (0 when it has none).
pitch_of()
{
    wav_measure "$1" 0.45 1.4 --min-hz 50 --max-hz 700 || W_pitch_hz=0
    e2e_log "$1: pitch $W_pitch_hz Hz"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", (b > 0 ? a / b : 0) }'; }
near() { awk -v v="$1" -v w="$2" -v t="$3" 'BEGIN { d = v - w; if (d < 0) d = -d; exit !(w > 0 && d <= t * w) }'; }

# silence KEY: holds KEY with the mouse moved well down, to volume 0.
silence()
{
    grab "$1"
    hand_move 0 5 70 2
    key_up "$1"
}
silence e
silence w
level_of r "$E2E_DIR/s3m.wav"
check "R held with the mouse up makes the S3M song heard (RMS $W_rms_dbfs dBFS)" num_between "$W_rms_dbfs" -55 0
pitch_of "$E2E_DIR/s3m.wav"
S3M_HZ=$W_pitch_hz
check "... at its C4 speed's pitch, 130.7 Hz ($S3M_HZ Hz)" near "$S3M_HZ" 130.67 0.02
grab r
hand_move 5 0 120 8
key_up r
start_capture "$E2E_DIR/s3m-right.wav"
sleep 1.5
stop_capture
pitch_of "$E2E_DIR/s3m-right.wav"
check "600 pixels right raise the S3M song's pitch by 1.4125 ($(ratio "$W_pitch_hz" "$S3M_HZ"))" \
    near "$(ratio "$W_pitch_hz" "$S3M_HZ")" 1.4125 0.02
silence r

check "an S3M name in any letter case is taken from the mailbox" post "2 song.S3M"
check "an IT file the engine cannot play is taken from the mailbox" post "1 song.it"
sleep 0.3
SHOT="$E2E_DIR/s3m-it.ppm"
screenshot "$SHOT"
check "panel 2 now shows the S3M song" test "$(panel_name "$SHOT" 2)" = "song.S3M"
check "panel 1 is unchanged by the IT file" test "$(panel_name "$SHOT" 1)" = "s1.wav"
check "... which says why" grep -q 'ERROR: not a MOD, XM, S3M or IT song the engine plays: song.it' "$APP_OUT"
level_of w "$E2E_DIR/s3m-mailbox.wav"
check "W held with the mouse up makes the S3M loaded by the mailbox heard (RMS $W_rms_dbfs dBFS)" \
    num_between "$W_rms_dbfs" -55 0

check "Escape ends the program with exit code 0" quit_app
e2e_end

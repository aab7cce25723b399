# Library for the headless end-to-end scenarios: each scenario sources this file and runs the real program on its
# own X server (Xvfb) and its own PulseAudio null sink, drives it with xdotool, looks at screenshots and recorded
# sound, and leaves nothing running.
#
#   source "$(dirname "$0")/lib.sh"
#   e2e_begin "$@"            # first argument: the build folder (default: build/ beside tests/)
#   start_xvfb 24; start_pulse
#   start_app "$E2E_DIR" -NB; wait_window
#   ...
#   e2e_end                   # exit status: 0 when every check passed
#
# Every helper process is started in the background with its PID recorded, and the EXIT trap stops exactly those
# PIDs (TERM, then KILL) and waits for them. Every wait has a timeout, so a scenario cannot hang.

E2E_LIB_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
E2E_PIDS=()
E2E_FAILS=0
E2E_CHECKS=0
APP_PID=""
APP_EXIT=""
CAPTURE_PID=""
WID=""

# --- bookkeeping ------------------------------------------------------------------------------------------------

e2e_log() { echo "[$(date +%H:%M:%S.%3N)] $*"; }

# Stops the scenario at once (for set-up failures after which no check means anything).
e2e_die()
{
    echo "FATAL: $*" >&2
    E2E_FAILS=$((E2E_FAILS + 1))
    exit 1
}

# check DESCRIPTION COMMAND...: runs the command, counts and reports the outcome and returns it; the scenario goes
# on either way (scenarios do not use set -e).
check()
{
    local what=$1
    shift
    E2E_CHECKS=$((E2E_CHECKS + 1))
    if "$@"; then
        echo "ok:   $what"
    else
        echo "FAIL: $what"
        E2E_FAILS=$((E2E_FAILS + 1))
        return 1
    fi
}

# Floating-point comparisons for checks: num_between VALUE LOW HIGH, num_lt A B.
num_between() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v + 0 >= lo + 0 && v + 0 <= hi + 0) }'; }
num_lt() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 < b + 0) }'; }

now() { date +%s.%N; }
elapsed_since() { awk -v t0="$1" -v t1="$(now)" 'BEGIN { printf "%.3f", t1 - t0 }'; }

# Alive and not a zombie: an exited child stays in the process table until it is waited for.
e2e_alive()
{
    local pid=$1 state
    [ -n "$pid" ] && [ -r "/proc/$pid/stat" ] || return 1
    state=$(sed -E 's/^[0-9]+ \(.*\) ([A-Za-z]).*/\1/' "/proc/$pid/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

e2e_track() { E2E_PIDS+=("$1"); }

# Drops a reaped PID from the list, so the clean-up never signals a later process that got the same number.
e2e_forget()
{
    local pid kept=()
    for pid in "${E2E_PIDS[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
    E2E_PIDS=("${kept[@]}")
}

# Ours: a child of this shell (every helper is started directly from it).
e2e_ours()
{
    local ppid
    ppid=$(sed -E 's/^[0-9]+ \(.*\) [A-Za-z] ([0-9]+).*/\1/' "/proc/$1/stat" 2>/dev/null) && [ "$ppid" = "$BASHPID" ]
}

# stop_pid PID: TERM, up to 2 s, then KILL; always reaps it.
stop_pid()
{
    local pid=$1 i
    [ -n "$pid" ] || return 0
    if e2e_alive "$pid" && e2e_ours "$pid"; then
        kill -TERM "$pid" 2>/dev/null
        for ((i = 0; i < 100; i++)); do
            e2e_alive "$pid" || break
            sleep 0.02
        done
        if e2e_alive "$pid"; then
            echo "note: PID $pid ignored TERM, killing it" >&2
            kill -KILL "$pid" 2>/dev/null
        fi
    fi
    wait "$pid" 2>/dev/null
    e2e_forget "$pid"
    return 0
}

e2e_cleanup()
{
    local status=$? i pid leftover="" started=("${E2E_PIDS[@]}")
    trap - EXIT INT TERM
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do stop_pid "${started[i]}"; done
    for pid in "${started[@]}"; do e2e_alive "$pid" && e2e_ours "$pid" && leftover+=" $pid"; done
    if [ -n "$leftover" ]; then
        echo "FAIL: processes left running:$leftover" >&2
        status=1
    fi
    [ "$E2E_FAILS" -eq 0 ] || status=1
    if [ -n "${E2E_DIR:-}" ] && [ -d "$E2E_DIR" ]; then
        if [ "$status" -ne 0 ] || [ -n "${TW_E2E_KEEP:-}" ]; then
            echo "files kept in $E2E_DIR" >&2
        else
            rm -rf "$E2E_DIR"
        fi
    fi
    exit "$status"
}

# e2e_begin [BUILD_DIR]: a fresh temporary folder (E2E_DIR, also HOME so nothing of the user's is read or
# written), the build folder (E2E_BUILD) and the clean-up trap.
e2e_begin()
{
    set -u -o pipefail
    E2E_BUILD="$(cd "${1:-${TW_BUILD:-$E2E_LIB_DIR/../../build}}" && pwd)" || e2e_die "no build folder"
    [ -x "$E2E_BUILD/twclosewindow" ] || e2e_die "$E2E_BUILD/twclosewindow missing: build the project first"
    E2E_DIR="$(mktemp -d "${TMPDIR:-/tmp}/tw-e2e.XXXXXX")" || e2e_die "mktemp failed"
    trap e2e_cleanup EXIT
    trap 'exit 130' INT TERM
    mkdir -p "$E2E_DIR/home"
    export HOME="$E2E_DIR/home"
    unset ALLEGRO
    e2e_log "scenario $(basename "$0") in $E2E_DIR"
}

e2e_end()
{
    if [ "$E2E_FAILS" -eq 0 ]; then
        echo "PASS: $E2E_CHECKS checks"
        exit 0
    fi
    echo "FAILED: $E2E_FAILS of $E2E_CHECKS checks"
    exit 1
}

# wait_until TIMEOUT COMMAND...: polls every 20 ms until the command succeeds; false on timeout.
wait_until()
{
    local deadline
    deadline=$(awk -v t="$(now)" -v d="$1" 'BEGIN { printf "%.3f", t + d }')
    shift
    until "$@"; do
        awk -v t="$(now)" -v d="$deadline" 'BEGIN { exit !(t > d) }' && return 1
        sleep 0.02
    done
    return 0
}

# --- X server ---------------------------------------------------------------------------------------------------

# start_xvfb DEPTH [WIDTHxHEIGHT]: a private Xvfb on a free display; exports DISPLAY. Depth 24 gives the program
# a 32-bit desktop, 16 a 16-bit one. Key auto-repeat is off (-r): the server would otherwise send a release and
# a press 25 times a second for a held key, which Allegro folds back into "still held"; once in a few dozen runs
# on a busy machine a held Space was seen released for a frame, restarting its fade, and this is the one way
# found for that to happen.
start_xvfb()
{
    local depth=${1:-24} size=${2:-1024x768} fdfile="$E2E_DIR/xvfb.display"
    : >"$fdfile"
    Xvfb -displayfd 3 -screen 0 "${size}x${depth}" -nolisten tcp -noreset -r 3>"$fdfile" \
        >"$E2E_DIR/xvfb.log" 2>&1 &
    XVFB_PID=$!
    e2e_track "$XVFB_PID"
    _xvfb_ready() { grep -q '^[0-9][0-9]*$' "$fdfile" || { e2e_alive "$XVFB_PID" || return 0; return 1; }; }
    wait_until 10 _xvfb_ready || e2e_die "Xvfb did not report a display within 10 s"
    e2e_alive "$XVFB_PID" || e2e_die "Xvfb exited: $(tail -3 "$E2E_DIR/xvfb.log")"
    export DISPLAY=":$(head -1 "$fdfile")"
    e2e_log "Xvfb $DISPLAY depth $depth (PID $XVFB_PID)"
}

stop_xvfb()
{
    stop_pid "$XVFB_PID"
    unset DISPLAY
}

# --- sound ------------------------------------------------------------------------------------------------------

# start_pulse: a private PulseAudio server with one null sink "cap" (44100 Hz stereo) whose monitor can be
# recorded; exports XDG_RUNTIME_DIR and PULSE_SERVER so the program's ALSA output goes there. An idle null sink
# renders far ahead and stalls a new stream by about a second, so a silent stream keeps it running and a
# suspend/resume empties it just before the program starts.
start_pulse()
{
    local dir="$E2E_DIR/pulse"
    mkdir -p "$dir" && chmod 700 "$dir"
    export XDG_RUNTIME_DIR="$dir"
    export PULSE_SERVER="unix:$dir/pulse.sock"
    unset PULSE_LATENCY_MSEC
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes --use-pid-file=no \
        -L "module-null-sink sink_name=cap rate=44100 channels=2" \
        -L "module-native-protocol-unix socket=$dir/pulse.sock auth-anonymous=1" \
        >"$E2E_DIR/pulse.log" 2>&1 &
    PULSE_PID=$!
    e2e_track "$PULSE_PID"
    _pulse_ready() { pactl info >/dev/null 2>&1 || { e2e_alive "$PULSE_PID" || return 0; return 1; }; }
    wait_until 10 _pulse_ready || e2e_die "PulseAudio did not answer within 10 s"
    e2e_alive "$PULSE_PID" || e2e_die "PulseAudio exited: $(tail -3 "$E2E_DIR/pulse.log")"
    pacat --playback --raw --format=s16le --rate=44100 --channels=2 --latency-msec=20 /dev/zero \
        >"$E2E_DIR/keepalive.log" 2>&1 &
    KEEPALIVE_PID=$!
    e2e_track "$KEEPALIVE_PID"
    _keepalive_playing() { pactl list short sink-inputs 2>/dev/null | grep -q .; }
    wait_until 5 _keepalive_playing || e2e_die "the keep-alive stream did not start"
    pulse_flush
    e2e_log "PulseAudio $PULSE_SERVER (PID $PULSE_PID)"
}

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
    wait_until 5 _capture_running || e2e_die "parecord did not start recording"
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

# --- the program ------------------------------------------------------------------------------------------------

# start_app DIR [ARGS...]: runs build/tonewanderer in DIR with standard output in DIR/stdout.txt (APP_OUT) and
# standard error in DIR/stderr.txt; APP_PID is its PID. The pointer is put in the window's middle first, because
# Allegro reads early pointer motion as relative.
start_app()
{
    local dir=$1
    shift
    mkdir -p "$dir"
    APP_OUT="$dir/stdout.txt"
    APP_EXIT=""
    WID=""
    xdotool mousemove 320 240 >/dev/null 2>&1
    (cd "$dir" && exec "$E2E_BUILD/tonewanderer" "$@") >"$APP_OUT" 2>"$dir/stderr.txt" </dev/null &
    APP_PID=$!
    e2e_track "$APP_PID"
    e2e_log "started tonewanderer $* (PID $APP_PID)"
}

# make_instruments DIR: the default instruments in DIR/data, made by the project's generator.
make_instruments()
{
    mkdir -p "$1" && "$E2E_BUILD/twgeninstr" "$1/data" >/dev/null || e2e_die "twgeninstr failed"
}

# wait_window [TIMEOUT]: waits until the program's window is mapped, focuses it and lets Allegro settle
# (pointer motion counts as relative for about 0.25 s after the mode is set). Sets WID and WIN_X/Y/W/H.
# False if the program ended or no window came.
wait_window()
{
    local timeout=${1:-10} geometry
    _window_found()
    {
        WID=$(xdotool search --onlyvisible --name '^tonewanderer$' 2>/dev/null | head -1)
        [ -n "$WID" ] || { e2e_alive "$APP_PID" || return 0; return 1; }
    }
    WID=""
    wait_until "$timeout" _window_found
    [ -n "$WID" ] || return 1
    geometry=$(xdotool getwindowgeometry --shell "$WID") || return 1
    WIN_X=$(sed -n 's/^X=//p' <<<"$geometry")
    WIN_Y=$(sed -n 's/^Y=//p' <<<"$geometry")
    WIN_W=$(sed -n 's/^WIDTH=//p' <<<"$geometry")
    WIN_H=$(sed -n 's/^HEIGHT=//p' <<<"$geometry")
    timeout 5 xdotool windowfocus --sync "$WID" >/dev/null 2>&1
    sleep 0.5
    e2e_log "window $WID at $WIN_X,$WIN_Y size ${WIN_W}x$WIN_H"
}

# wait_exit PID TIMEOUT: waits for the process to end and returns its exit code, or 124 when it is still running
# after TIMEOUT seconds (it is then left to the clean-up). Also sets EXIT_CODE (empty on timeout), APP_EXIT when
# PID is the program's, and EXIT_SECONDS, the time waited.
wait_exit()
{
    local pid=$1 timeout=$2 t0
    t0=$(now)
    _ended() { ! e2e_alive "$pid"; }
    EXIT_CODE=""
    if ! wait_until "$timeout" _ended; then
        EXIT_SECONDS=$(elapsed_since "$t0")
        return 124
    fi
    EXIT_SECONDS=$(elapsed_since "$t0")
    wait "$pid" 2>/dev/null
    EXIT_CODE=$?
    e2e_forget "$pid"
    [ "$pid" = "$APP_PID" ] && APP_EXIT=$EXIT_CODE
    return "$EXIT_CODE"
}

# --- input ------------------------------------------------------------------------------------------------------

# key_hold KEY SECONDS: holds a key (xdotool key names: q, 3, space, Escape, Control_L, ...). A plain tap is
# released before the program's next frame sees it, so keys are always held for a while.
key_hold()
{
    xdotool keydown "$1" && sleep "$2" && xdotool keyup "$1"
}
key_down() { xdotool keydown "$1"; }
key_up() { xdotool keyup "$1"; }

# grab KEY: holds a slot key (or 3) the way the scenarios play: the free pointer is first put at the window's
# centre, then the key goes down, and after 0.2 s the program has captured the mouse. Allegro's X11 driver puts
# the X pointer back to the centre only now and then, when motion comes; a pointer left at the edge of the
# screen gets no motion toward that edge and stays there, so a scenario never starts playing from an edge.
grab()
{
    mouse_move "$((WIN_W / 2))" "$((WIN_H / 2))"
    key_down "$1"
    sleep 0.2
}

# glide KEY DX DY COUNT: grabs with KEY, moves the mouse COUNT times by (DX, DY), a few frames apart, and lets
# go of KEY. Kept within 300 pixels across and 200 up or down, the pointer cannot reach an edge of the window
# even if the driver does not put it back to the centre in between.
glide()
{
    local i
    grab "$1"
    for ((i = 0; i < $4; i++)); do
        mouse_step "$2" "$3"
        sleep 0.05
    done
    sleep 0.1
    key_up "$1"
    sleep 0.05
}

# mouse_move X Y: puts the pointer at (X, Y) in window coordinates. (--sync waits for the pointer to move, so it
# is not asked to go where it already is.)
mouse_move()
{
    local x=$((WIN_X + $1)) y=$((WIN_Y + $2))
    [ "$(xdotool getmouselocation --shell 2>/dev/null | sed -n 's/^[XY]=//p' | tr '\n' ' ')" = "$x $y " ] && return 0
    timeout 3 xdotool mousemove --sync "$x" "$y" >/dev/null 2>&1 || xdotool mousemove "$x" "$y"
}
# mouse_step DX DY: moves the pointer relative to where it is.
mouse_step() { xdotool mousemove_relative -- "$1" "$2"; }
mouse_down() { xdotool mousedown "$1"; }
mouse_up() { xdotool mouseup "$1"; }

# quit_app [TIMEOUT]: holds Escape until the program has ended (at most TIMEOUT s, default 3); returns like
# wait_exit (the exit code, 124 if it did not end in time).
quit_app()
{
    local code=0
    xdotool keydown Escape
    wait_exit "$APP_PID" "${1:-3}" || code=$?
    xdotool keyup Escape
    [ "$code" -eq 0 ] || echo "  $([ "$code" -eq 124 ] && echo "still running" || echo "exit code $code")" >&2
    return $code
}

# no_process_in DIR: no process runs with its working folder in DIR (the program started none that outlived it).
no_process_in()
{
    local dir proc cwd found=""
    dir=$(cd "$1" && pwd -P)
    for proc in /proc/[0-9]*; do
        cwd=$(readlink "$proc/cwd" 2>/dev/null) || continue
        case "$cwd" in "$dir" | "$dir"/*) found+=" ${proc#/proc/}" ;; esac
    done
    [ -z "$found" ] || { echo "  still running in $1:$found" >&2; return 1; }
}

# close_window [WID]: what a window manager's close button does.
close_window() { "$E2E_BUILD/twclosewindow" "${1:-$WID}"; }

# --- looking at the window --------------------------------------------------------------------------------------

# screenshot FILE [WID]: the window's contents; the format follows FILE's extension (.png, .ppm for
# twimagecheck). Taking one can stall the program for a frame: never while measuring sound.
screenshot()
{
    local file=$1 id=${2:-$WID}
    xwd -silent -id "$id" | /usr/bin/convert xwd:- -depth 8 "$file"
}

# image_check ARGS...: runs twimagecheck (see tests/e2e/imagecheck.cpp).
image_check() { "$E2E_BUILD/twimagecheck" "$@"; }

# image_stats FILE [X0 Y0 X1 Y1]: twimagecheck's counts as shell variables prefixed I_ (I_green, I_green_shades,
# I_white, ...).
image_stats()
{
    local out name value
    out=$("$E2E_BUILD/twimagecheck" "$1" stats "${@:2}") || return 1
    while read -r name value; do
        printf -v "I_$name" '%s' "$value"
    done <<<"$out"
}

# --- the slot panels -------------------------------------------------------------------------------------------
# In the default 640x480 window with one panel a row, slot N (1..8) has its cell at y = 8 + 59 (N - 1) of the
# drawing buffer, its panel 628 by 45 pixels from (10, y + 12), and the window shows the buffer from (4, 4) on.
# The helpers read a screenshot in PPM and answer in window coordinates.

panel_top() { echo $((16 + 59 * ($1 - 1))); }

# panel_text SHOT N: the panel's first text line, "freq 103.5% / vol 100%" (22 characters; '?' where something
# was drawn over a letter).
panel_text() { image_check "$1" text 16 $(($(panel_top "$2") + 10)) 170 64 0 22; }
# panel_name SHOT N: the file name on its second line (up to 40 characters, trailing blanks removed).
panel_name() { image_check "$1" text 16 $(($(panel_top "$2") + 20)) 170 64 0 40 | sed 's/ *$//'; }
# panel_label SHOT N: the black text in the green label box above the panel, " 1 (key Q )".
panel_label() { image_check "$1" text 323 $(($(panel_top "$2") - 9)) 0 0 0 11; }
# panel_freq SHOT N: the frequency the panel shows, in thousandths of the instrument's own rate (1035 for
# "freq 103.5%"); nothing when the line cannot be read.
panel_freq() { panel_text "$1" "$2" | sed -n 's/^freq *\([0-9]*\)\.\([0-9]\)% .*/\1\2/p' | sed 's/^0*//'; }
# panel_vol SHOT N: the volume percentage the panel shows.
panel_vol() { panel_text "$1" "$2" | sed -n 's/.* vol *\([0-9]*\)%$/\1/p'; }
# panel_dot SHOT N: "X Y", the centre of the panel's bright pitch dot; nothing when the panel has none.
panel_dot()
{
    local top
    top=$(panel_top "$2")
    image_check "$1" box 0 255 0 0 $((top - 4)) 640 $((top + 50)) |
        awk 'NF == 5 { printf "%d %d\n", ($1 + $3) / 2, ($2 + $4) / 2 }'
}
# pitch_x PITCH: where a panel draws the pitch (log10 of the frequency; log10 500 at the panel's left edge,
# log10 2000 at its right edge). dot_x FREQUENCY: the same for log10 FREQUENCY; a panel's text shows the
# frequency rounded, so the dot may stand a pixel off that.
pitch_x()
{
    awk -v p="$1" 'BEGIN { span = 0.6020599913279598;
        printf "%d\n", 6 + int(((p - 2.69897000433602) * 1000.0 / span) * 628 / 1000.0) }'
}
dot_x() { pitch_x "$(awk -v f="$1" 'BEGIN { printf "%.15f", log(f) / log(10) }')"; }

# --- standard output --------------------------------------------------------------------------------------------

# lines_in_order FILE LINE...: every LINE appears in FILE as a whole line (trailing spaces count), in this order.
lines_in_order()
{
    local file=$1 line n=0 found
    shift
    for line in "$@"; do
        found=$(awk -v want="$line" -v from="$n" 'NR > from && $0 == want { print NR; exit }' "$file")
        if [ -z "$found" ]; then
            echo "  missing after line $n of $(basename "$file"): '$line'" >&2
            return 1
        fi
        n=$found
    done
}

# lines_start FILE LINE...: the file begins with exactly these lines (trailing spaces count).
lines_start()
{
    local file=$1 n=0 line actual
    shift
    for line in "$@"; do
        n=$((n + 1))
        actual=$(sed -n "${n}p" "$file")
        if [ "$actual" != "$line" ]; then
            echo "  line $n of $(basename "$file"): expected '$line', got '$actual'" >&2
            return 1
        fi
    done
}

# show_output FILE: the file, indented, with line ends marked, for the log of a failed scenario.
show_output() { sed -e 's/^/  | /' -e 's/$/$/' "$1" | head -60; }

# start_app_via DIR WRAPPER... -- [ARGS...]: as start_app, with the program run through a wrapper command that
# execs it in the same process (valgrind, say), so that APP_PID is still the program's.
start_app_via()
{
    local dir=$1 wrapper=()
    shift
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        wrapper+=("$1")
        shift
    done
    [ $# -gt 0 ] && shift
    mkdir -p "$dir"
    APP_OUT="$dir/stdout.txt"
    APP_EXIT=""
    WID=""
    xdotool mousemove 320 240 >/dev/null 2>&1
    (cd "$dir" && exec "${wrapper[@]}" "$E2E_BUILD/tonewanderer" "$@") >"$APP_OUT" 2>"$dir/stderr.txt" </dev/null &
    APP_PID=$!
    e2e_track "$APP_PID"
    e2e_log "started ${wrapper[*]} tonewanderer $* (PID $APP_PID)"
}

# --- files the program writes -----------------------------------------------------------------------------------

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

# --- moving the mouse as a hand does ----------------------------------------------------------------------------

# hand_move DX DY COUNT INTERVAL_MS: COUNT relative reports of (DX, DY) pixels, one every INTERVAL_MS ms (8 for
# a 125 Hz mouse, 1 for a 1000 Hz one), sent through the X test extension like a real device's reports.
hand_move() { "$E2E_BUILD/twmousehand" "$@" >/dev/null; }

# tap_seconds FILE: how many seconds of sound Allegro has written so far into the tap of use_allegro_tap
# (16-bit stereo at 44100 Hz after a 44-byte header). The file grows in steps of a few dozen milliseconds.
tap_seconds()
{
    local size
    size=$(stat -c %s "$1" 2>/dev/null) || size=44
    awk -v s="$size" 'BEGIN { v = (s - 44) / 4 / 44100; printf "%.4f\n", (v < 0 ? 0 : v) }'
}

# run_program_with_tools BUILD PROGRAM: the scenario runs PROGRAM (another build's, say) beside BUILD's own tools.
run_program_with_tools()
{
    local build=$1 program=$2 tool
    mkdir -p "$E2E_DIR/bin"
    for tool in "$build"/tw*; do ln -s "$tool" "$E2E_DIR/bin/"; done
    ln -sf "$(cd "$(dirname "$program")" && pwd)/$(basename "$program")" "$E2E_DIR/bin/tonewanderer"
    E2E_BUILD="$E2E_DIR/bin"
}

# The session of a headless run: each end-to-end scenario (tests/e2e) and playing-feel measurement (bench/)
# sources this file first, then the parts it uses beside it: input.sh (keys and the mouse), sound.sh (the sound
# server, recordings and their measures) and screen.sh (screenshots and the slot panels). It runs the real
# program on its own X server (Xvfb), keeps the checks' count, and leaves nothing running.
#
#   HARNESS="$(dirname "$0")/../../harness"
#   source "$HARNESS/session.sh"; source "$HARNESS/input.sh"
#   e2e_begin "$@"            # first argument: the build folder (default: build/ beside harness/)
#   start_xvfb 24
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
E2E_ENV_FAULT=""  # what e2e_env_fault said
E2E_ARGS=()
APP_PID=""
APP_EXIT=""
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
    if [ -n "$E2E_ENV_FAULT" ] && [ -z "${TW_E2E_RERUN:-}" ]; then
        echo "the scenario runs once more, from its start, after: $E2E_ENV_FAULT" >&2
        TW_E2E_RERUN=1 exec bash "$0" "${E2E_ARGS[@]}"
    fi
    exit "$status"
}

# e2e_env_fault MESSAGE: ends the scenario on a fault of the machine's own servers that the program did not cause
# (a crash of the sound server the harness records through, seen once in a few hundred recordings); it is said,
# the files are kept, and the scenario runs once more from its start. A second such fault fails it.
e2e_env_fault()
{
    E2E_ENV_FAULT="$*"
    echo "FAIL: $*" >&2
    exit 1
}

# e2e_begin [BUILD_DIR]: a fresh temporary folder (E2E_DIR, also HOME so nothing of the user's is read or
# written), the build folder (E2E_BUILD) and the clean-up trap.
e2e_begin()
{
    set -u -o pipefail
    E2E_ARGS=("$@")
    E2E_BUILD="$(cd "${1:-${TW_BUILD:-$E2E_LIB_DIR/../build}}" && pwd)" || e2e_die "no build folder"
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

# run_program_with_tools BUILD PROGRAM: the scenario runs PROGRAM (another build's, say) beside BUILD's own tools.
run_program_with_tools()
{
    local build=$1 program=$2 tool
    mkdir -p "$E2E_DIR/bin"
    for tool in "$build"/tw*; do ln -s "$tool" "$E2E_DIR/bin/"; done
    ln -sf "$(cd "$(dirname "$program")" && pwd)/$(basename "$program")" "$E2E_DIR/bin/tonewanderer"
    E2E_BUILD="$E2E_DIR/bin"
}

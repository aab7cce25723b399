#!/usr/bin/env bash
# Frame pacing and processor use of the running program, each case for SECONDS on a private X server and sound
# server (the end-to-end harness), while the frame times are noted by the preloaded libtwframeclock.so:
#   idle      the window with the animated background, no key held;
#   nb        the same with -NB;
#   eight     all eight slots sounding at full volume (six samples, the endless scale in slot 7 and a module in
#             slot 8 at frequency 2000).
# Prints per case: frames, the frame period's mean, 99th percentile and worst (ms), frames over 18 ms, and the
# program's processor use (% of one core) and that use by thread (threads in the order they were made: the main
# thread first, then Allegro's and the sound client's); then the machine's load, which the figures depend on.
#
#   bench/feel_measure.sh [BUILD_DIR] [SECONDS] [PROGRAM] [CASES]
#
# BUILD_DIR defaults to build/; PROGRAM (default BUILD_DIR/tonewanderer) lets an older build be measured with
# this build's tools; CASES defaults to "idle nb eight". FEEL_SOUND_CONFIG, when set, holds lines for the [sound]
# section of allegro.cfg (own_driver_periods = 4, say). FEEL_SERVER=pipewire runs a private PipeWire session
# instead of PulseAudio and plays through the program's native PipeWire output (driver = pipewire).
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/harness/session.sh"
source "$ROOT/harness/input.sh"
source "$ROOT/harness/sound.sh"
source "$ROOT/harness/screen.sh"
source "$ROOT/harness/pipewire_session.sh"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
SECONDS_PER_CASE=${2:-60}
PROGRAM=${3:-$BUILD/tonewanderer}
CASES=${4:-idle nb eight}
e2e_begin "$BUILD"
[ -f "$BUILD/libtwframeclock.so" ] || e2e_die "libtwframeclock.so missing: build the benchmarks"

# The program to measure beside this build's tools.
run_program_with_tools "$BUILD" "$PROGRAM"

start_xvfb 24
SOUND_CONFIG=${FEEL_SOUND_CONFIG:-}
if [ "${FEEL_SERVER:-pulseaudio}" = pipewire ]; then
    start_pipewire
    SOUND_CONFIG=$(printf 'driver = pipewire\n%s' "$SOUND_CONFIG")
else
    start_pulse
fi
make_instruments "$E2E_DIR/run"
if [ -n "$SOUND_CONFIG" ]; then
    mkdir -p "$E2E_DIR/allegro"
    printf '[sound]\n%s\n' "$SOUND_CONFIG" >"$E2E_DIR/allegro/allegro.cfg"
    export ALLEGRO="$E2E_DIR/allegro"
fi
"$BUILD/twwritesong" "$E2E_DIR/run/data/song.mod" || e2e_die "twwritesong failed"

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# "tid ticks" for every thread of the process. The name field may hold spaces: the counts follow its ")".
thread_ticks() {
    local f
    for f in /proc/"$1"/task/*/stat; do
        sed 's/.*) //' "$f" 2>/dev/null | awk -v tid="$(basename "$(dirname "$f")")" '{ print tid, $12 + $13 }'
    done | sort
}
# Busy share of the whole machine from /proc/stat: "busy total" in ticks.
machine_ticks() { awk '/^cpu / { t = 0; for (i = 2; i <= NF; i++) t += $i; print t - $5 - $6, t }' /proc/stat; }

printf '%-6s %7s %9s %9s %9s %8s %8s\n' case frames "mean ms" "p99 ms" "worst ms" ">18ms" "cpu %"
for name in $CASES; do
    args=()
    [ "$name" = nb ] && args=(-NB)
    [ "$name" = eight ] && args=(data/s1.wav data/s2.wav data/s3.wav data/s4.wav data/s5.wav data/s6.wav '$inf$' data/song.mod)
    times="$E2E_DIR/$name.frames"
    export LD_PRELOAD="$BUILD/libtwframeclock.so" TW_FRAME_TIMES="$times"
    start_app "$E2E_DIR/run" "${args[@]}"
    unset LD_PRELOAD TW_FRAME_TIMES
    wait_window || e2e_die "no window"
    if [ "$name" = eight ]; then
        grab 3
        hand_move 0 -5 60 8
        key_up 3
        grab f
        hand_move 5 0 520 2
        key_up f
        sleep 0.3
        screenshot "$E2E_DIR/eight.ppm"
        e2e_log "slot 8: $(panel_text "$E2E_DIR/eight.ppm" 8)"
    fi
    sleep 2
    read -r busy0 total0 < <(machine_ticks)
    load0=$(cut -d' ' -f1 /proc/loadavg)
    c0=$(cpu_ticks "$APP_PID")
    thread_ticks "$APP_PID" >"$E2E_DIR/$name.threads0"
    t0=$(now)
    sleep "$SECONDS_PER_CASE"
    c1=$(cpu_ticks "$APP_PID")
    thread_ticks "$APP_PID" >"$E2E_DIR/$name.threads1"
    t1=$(now)
    read -r busy1 total1 < <(machine_ticks)
    load1=$(cut -d' ' -f1 /proc/loadavg)
    quit_app 5 || e2e_log "the program did not end by Escape"
    # A grown cycle or ring wakes the sound less often, and changes what it costs.
    grep -E '^sound: .*(grown|cycles)' "$APP_OUT" | sed "s/^/$name   /"
    cpu=$(awk -v a="$c0" -v b="$c1" -v t0="$t0" -v t1="$t1" -v hz="$(getconf CLK_TCK)" \
        'BEGIN { printf "%.1f", (b - a) / hz / (t1 - t0) * 100 }')
    # Frame periods from 2 s after the start of the case's frames to 1 s before their end, sorted.
    sort -n "$times" | awk '{ t[NR] = $1 } END { first = t[1] + 2e9; last = t[NR] - 1e9
            for (i = 2; i <= NR; i++) if (t[i - 1] >= first && t[i] <= last) printf "%.4f\n", (t[i] - t[i - 1]) / 1e6 }' |
        sort -n | awk -v cpu="$cpu" -v name="$name" '
        { d[NR] = $1; s += $1; if ($1 > 18) over++ }
        END {
            if (NR == 0) { print name ": no frames"; exit }
            p = d[int(NR * 0.99)]; if (p == "") p = d[NR]
            printf "%-6s %7d %9.3f %9.3f %9.3f %8d %8s\n", name, NR, s / NR, p, d[NR], over + 0, cpu
        }'
    printf '%-6s threads (%% of one core, in the order made): %s\n' "" "$(join "$E2E_DIR/$name.threads0" \
        "$E2E_DIR/$name.threads1" | sort -n | awk -v s="$(awk -v t0="$t0" -v t1="$t1" 'BEGIN { print t1 - t0 }')" \
        -v hz="$(getconf CLK_TCK)" '{ printf "%.1f ", ($3 - $2) / hz / s * 100 }')"
    printf '%-6s machine busy %.0f%% of 2 cores, load average %s .. %s\n' "" \
        "$(awk -v a="$busy0" -v b="$busy1" -v c="$total0" -v d="$total1" 'BEGIN { print (b - a) / (d - c) * 100 }')" \
        "$load0" "$load1"
done
e2e_end

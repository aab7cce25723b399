#!/usr/bin/env bash
# The program's sound on each path a Debian 12 desktop offers, measured the same way, each beside the simplest
# ALSA client on the same path so that the machine's own noise shows. Paths:
#
#   pulseaudio     the own ALSA driver on "default" (the pulse plugin) against PulseAudio
#   pw-pulse       the own ALSA driver on "default" (the pulse plugin) against PipeWire's pipewire-pulse
#   pw-alsa        the own ALSA driver on "pipewire" (PipeWire's ALSA plugin) at the graph's own quantum
#   pw-alsa-N      the same with the graph's quantum forced to N frames (128, 256, 1024)
#   pw-native      the program's native PipeWire output ([sound] driver = pipewire), where the build has it
#
# Per path, one run of the program (slot 1, a sample, is the one played):
#   onset    from a mouse report that raises the silent slot to the first loud frame at the sink (the write's
#            time plus the device's delay, measured by libtwpcmprobe.so); median and worst of ONSET_TRIES tries
#   running  the same with another slot already sounding (the device running): median and worst
#   steady   the slot held loud for SECONDS with a gentle hand: the program's own underrun count (printed on exit),
#            the probe's count, and the silences and jumps in what the sink played (recorded from its monitor)
#   queue    the median device delay at a write while playing (what was written but not yet heard), in ms
#   idle     the program's share of one core over 10 s with every slot silent, with -NB and with the animation
#   plain    twplainwriter on the same device with the same period pattern for SECONDS: its underruns and the
#            sink's silences
#
#   bench/sound_paths.sh [BUILD_DIR] [SECONDS] [PATH...]      (default 120 s, every path above)
#
# SOUND_PATHS_CONFIG adds lines to allegro.cfg's [sound] (own_driver_period = 256, say), SOUND_PATHS_PROGRAM runs another build's program with this build's tools (a "before" figure), ONSET_TRIES sets
# the number of tries (default 10), SOUND_PATHS_PLAIN=0 leaves the plain writer out, SOUND_PATHS_IDLE=0 the idle
# figures. PIPEWIRE_ALSA_DIR is where pipewire-alsa was unpacked (tools/install-deps.sh test). The load average
# is printed beside every row: on a shared machine the figures move with it.
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/harness/session.sh"
source "$ROOT/harness/input.sh"
source "$ROOT/harness/sound.sh"
source "$ROOT/harness/pipewire_session.sh"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
SECONDS_PLAYED=${2:-120}
shift 2 2>/dev/null
PATHS=("$@")
[ ${#PATHS[@]} -gt 0 ] || PATHS=(pulseaudio pw-pulse pw-alsa pw-alsa-128 pw-alsa-256 pw-alsa-1024 pw-native)
TRIES=${ONSET_TRIES:-10}
PIPEWIRE_ALSA_DIR=${PIPEWIRE_ALSA_DIR:-/var/cache/tonewanderer-test/pipewire-alsa}
e2e_begin "$BUILD"
[ -f "$BUILD/libtwpcmprobe.so" ] && [ -x "$BUILD/twplainwriter" ] || e2e_die "build the benchmarks first"
[ -z "${SOUND_PATHS_PROGRAM:-}" ] || run_program_with_tools "$BUILD" "$SOUND_PATHS_PROGRAM"

start_xvfb 24
RUN="$E2E_DIR/run"
make_instruments "$RUN"
SLOTS=(data/s1.wav data/s2.wav data/s3.wav data/s4.wav data/s5.wav data/s6.wav data/s7.wav data/s8.wav)
load() { cut -d' ' -f1 /proc/loadavg; }

# --- the sound servers ------------------------------------------------------------------------------------------

stop_servers()
{
    if [ -n "${PULSE_PID:-}" ]; then
        stop_pid "$KEEPALIVE_PID"
        stop_pid "$PULSE_PID"
        PULSE_PID=""
    fi
    [ -z "$PW_DAEMON_PID" ] || kill_pipewire TERM >/dev/null
}

# use_path NAME: the server for NAME runs (alone), and DEVICE, DRIVER_LINE say how the program reaches it.
use_path()
{
    stop_servers
    DEVICE=default DRIVER_LINE="driver = alsa"
    case "$1" in
    pulseaudio) start_pulse >/dev/null ;;
    pw-pulse) TW_PW_QUANTUM="" start_pipewire >/dev/null ;;
    pw-alsa | pw-alsa-*)
        TW_PW_QUANTUM="" start_pipewire >/dev/null
        pipewire_alsa_config "$PIPEWIRE_ALSA_DIR"
        DEVICE=pipewire
        [ "$1" = pw-alsa ] || pipewire_force_quantum "${1#pw-alsa-}" >/dev/null
        ;;
    pw-native)
        TW_PW_QUANTUM="" start_pipewire >/dev/null
        DRIVER_LINE="driver = pipewire"
        ;;
    *) e2e_die "unknown path $1" ;;
    esac
    # The graph's quantum as forced; a forced one stays for the session, so each path starts a new one.
    mkdir -p "$E2E_DIR/allegro"
    printf '[sound]\nalsa_device = %s\n%s\n%s\n' "$DEVICE" "$DRIVER_LINE" "${SOUND_PATHS_CONFIG:-}" \
        >"$E2E_DIR/allegro/allegro.cfg"
    export ALLEGRO="$E2E_DIR/allegro"
}

# --- measures ---------------------------------------------------------------------------------------------------

# stats: the numbers on standard input as "median worst" (or "- -").
stats() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "- -"; else printf "%.1f %.1f\n", v[int((NR + 1) / 2)], v[NR] }'; }

# onsets PROBE TIME...: per report time, report-to-sink ms of the first loud frame written after it (as in
# bench/feel_latency.sh); nothing for a try whose write before it was already loud.
onsets()
{
    local probe=$1
    shift
    awk -v times="$*" 'BEGIN { n = split(times, t, " ") }
        $2 != "xrun" { w++; at[w] = $1; frames[w] = $2; delay[w] = $3; loud[w] = $4; rate[w] = $5 }
        END {
            for (i = 1; i <= n; i++) {
                j = 1
                while (j <= w && at[j] < t[i]) j++
                if (j > 1 && loud[j - 1] >= 0) continue
                while (j <= w && loud[j] < 0) j++
                if (j > w) continue
                printf "%.1f\n", (at[j] + (delay[j] - frames[j] + loud[j]) / rate[j] - t[i]) * 1000
            }
        }' "$probe"
}

# raise_tries KEY: TRIES reports raising KEY's silent slot and lowering it again; prints the reports' times.
raise_tries()
{
    local key=$1 t marks=()
    grab "$key"
    for ((t = 0; t < TRIES; t++)); do
        marks+=($("$E2E_BUILD/twmousehand" 0 -100 1 0 - | head -1))
        sleep 0.4
        hand_move 0 100 1 0
        sleep "$(awk -v r="$RANDOM" 'BEGIN { printf "%.3f", 0.5 + r / 32768 * 0.3 }')"
    done
    key_up "$key"
    echo "${marks[*]}"
}

# cpu_share PID SECONDS: the process's share of one core (percent) over SECONDS.
cpu_share()
{
    local pid=$1 s=$2 a b hz
    hz=$(getconf CLK_TCK)
    a=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
    sleep "$s"
    b=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
    awk -v a="$a" -v b="$b" -v hz="$hz" -v s="$s" 'BEGIN { printf "%.1f", (b - a) / hz / s * 100 }'
}

# sink_silences FILE: "silent_runs steps" in the recording of a steady tone, from 1 s in to 0.5 s before its end.
sink_silences()
{
    local seconds
    seconds=$(awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.3f", (b - 44) / 176400 - 0.5 }')
    wav_measure "$1" 1 "$seconds" || { echo "- -"; return; }
    echo "$W_silent_runs $W_steps"
}

measure_program()
{
    local name=$1 probe="$E2E_DIR/$1-probe.txt" t0 marks line underruns probe_xruns queue hand
    export LD_PRELOAD="$BUILD/libtwpcmprobe.so" TW_PCM_PROBE="$probe"
    start_app "$RUN" -NB "${SLOTS[@]}" >/dev/null
    unset LD_PRELOAD TW_PCM_PROBE
    wait_window >/dev/null || { echo "$name: no window: $(tail -3 "$APP_OUT")"; return 1; }
    sleep 1
    line=$(grep -m1 '^sound:' "$APP_OUT")
    marks=$(raise_tries q)
    # The device running: slot 2 sounds all along, below the onset's threshold (volume 2 of 255).
    grab w
    hand_move 0 -1 2 2
    key_up w
    sleep 0.5
    RUNNING_MARKS=$(raise_tries q)
    grab w
    hand_move 0 50 10 2
    key_up w
    sleep 0.5
    # Steady play: slot 1 loud, a gentle hand on it (small moves sideways, 125 reports a second).
    grab q
    hand_move 0 -100 1 0
    sleep 0.5
    start_capture "$E2E_DIR/$name-steady.wav"
    t0=$(now)
    while num_lt "$(elapsed_since "$t0")" "$SECONDS_PLAYED"; do
        hand_move 1 0 125 8
        hand_move -1 0 125 8
    done
    stop_capture
    key_up q
    hand=$(sink_silences "$E2E_DIR/$name-steady.wav")
    if [ "${SOUND_PATHS_IDLE:-1}" != 0 ]; then
        grab q
        hand_move 0 100 1 0
        key_up q
        sleep 1
        IDLE_NB=$(cpu_share "$APP_PID" 10)
    fi
    quit_app 5 >/dev/null || echo "$name: the program did not end by Escape"
    cp "$APP_OUT" "$E2E_DIR/$name-stdout.txt"
    underruns=$(sed -n -e 's/^sound: \([0-9]*\) underruns$/\1/p' \
        -e 's/^sound: \([0-9]*\) cycles the program did not fill, \([0-9]*\) cycles the graph skipped$/\1+\2/p' \
        "$APP_OUT" | tail -1)
    probe_xruns=$(grep -c xrun "$probe")
    queue=$(awk -v from="$(awk '$2 != "xrun" { print $1; exit }' "$probe")" \
        '$2 != "xrun" && $4 >= 0 { print ($3 / $5) * 1000 }' "$probe" | stats | cut -d' ' -f1)
    echo "$name: $line"
    grep '^sound: \(lost\|the device\|ring grown\|PipeWire cycle grown\)' "$APP_OUT" | sed "s/^/$name:   /"
    printf '%-13s onset %s / %s ms   running %s / %s ms   (median / worst, load %s)\n' "$name" \
        $(onsets "$probe" $marks | stats) $(onsets "$probe" $RUNNING_MARKS | stats) "$(load)"
    printf '%-13s steady %s s: underruns %s (probe %s), sink silences %s, jumps %s; queue %s ms   (load %s)\n' \
        "$name" "$SECONDS_PLAYED" "${underruns:-?}" "$probe_xruns" $hand "$queue" "$(load)"
    if [ "${SOUND_PATHS_IDLE:-1}" != 0 ]; then
        start_app "$RUN" "${SLOTS[@]}" >/dev/null
        wait_window >/dev/null && sleep 2
        printf '%-13s idle: %s%% of a core with -NB, %s%% with the animation   (load %s)\n' "$name" "$IDLE_NB" \
            "$(cpu_share "$APP_PID" 10)" "$(load)"
        quit_app 5 >/dev/null
    fi
}

measure_plain()
{
    local name=$1 out
    start_capture "$E2E_DIR/$name-plain.wav"
    out=$("$BUILD/twplainwriter" "$DEVICE" 128 3 "$SECONDS_PLAYED" 2>&1 | tail -1)
    stop_capture
    printf '%-13s plain writer 3 x 128, %s s: %s, sink silences %s, jumps %s   (load %s)\n' "$name" \
        "$SECONDS_PLAYED" "$out" $(sink_silences "$E2E_DIR/$name-plain.wav") "$(load)"
}

for path in "${PATHS[@]}"; do
    use_path "$path"
    measure_program "$path"
    [ "${SOUND_PATHS_PLAIN:-1}" = 0 ] || [ "$path" = pw-native ] || measure_plain "$path"
done
stop_servers
e2e_end

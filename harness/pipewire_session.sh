# A private PipeWire session for a headless run (source session.sh and sound.sh first): the sound server of a
# Debian 12 desktop, run as separate processes in a folder of its own, with one null sink "cap" as the default
# sink. It exports what start_pulse exports (XDG_RUNTIME_DIR, PULSE_SERVER), so start_capture records the sink's
# monitor through pipewire-pulse as it does on PulseAudio, and the program's own clients find the daemon.
#
#   start_pipewire            # dbus, pipewire, wireplumber, pipewire-pulse, the sink "cap"
#   pipewire_force_quantum 1024   # the graph runs at 1024 frames a cycle (0: back to its own choice)
#   kill_pipewire; start_pipewire # the server lost and back mid-play
#
# TW_PW_QUANTUM, when set, forces that quantum as soon as the session is up (benches choose it this way).
# pipewire_alsa_config DIR makes ALSA's device "pipewire" reach this session through the pipewire-alsa plugin
# unpacked into DIR (apt-get download pipewire-alsa; dpkg-deb -x ... DIR): that package conflicts with
# pulseaudio, so it is never installed.

PW_DBUS_PID=""
PW_DAEMON_PID=""
PW_SESSION_PID=""
PW_PULSE_PID=""

# The configuration is written once per scenario: the machines that run it have no DMI data, which PipeWire takes
# for a virtual machine, and it would then run a larger quantum than a desktop does. Dropping the overrides gives
# the desktop's graph.
_pipewire_config()
{
    local conf="$E2E_DIR/pw/config/pipewire"
    mkdir -p "$conf/pipewire.conf.d" "$conf/pipewire-pulse.conf.d" "$E2E_DIR/pw/state"
    echo 'context.properties = { vm.overrides = { } }' >"$conf/pipewire.conf.d/90-no-vm-overrides.conf"
    echo 'pulse.properties = { vm.overrides = { } }' >"$conf/pipewire-pulse.conf.d/90-no-vm-overrides.conf"
}

# start_pipewire: starts the session (or starts it again after kill_pipewire, keeping the bus) and waits until
# pipewire-pulse answers and "cap" is the default sink.
start_pipewire()
{
    local run="$E2E_DIR/pw/run"
    mkdir -p "$run" && chmod 700 "$run"
    [ -d "$E2E_DIR/pw/config" ] || _pipewire_config
    export XDG_RUNTIME_DIR="$run" XDG_CONFIG_HOME="$E2E_DIR/pw/config" XDG_STATE_HOME="$E2E_DIR/pw/state"
    export PULSE_SERVER="unix:$run/pulse/native"
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$run/bus"
    unset PULSE_LATENCY_MSEC PIPEWIRE_LATENCY PIPEWIRE_QUANTUM
    if ! e2e_alive "$PW_DBUS_PID"; then
        dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" \
            >"$E2E_DIR/pw/dbus.log" 2>&1 &
        PW_DBUS_PID=$!
        e2e_track "$PW_DBUS_PID"
        _bus_ready() { [ -S "$run/bus" ] || { e2e_alive "$PW_DBUS_PID" || return 0; return 1; }; }
        wait_until 5 _bus_ready && e2e_alive "$PW_DBUS_PID" || e2e_die "dbus-daemon did not start"
    fi

    pipewire >>"$E2E_DIR/pw/pipewire.log" 2>&1 &
    PW_DAEMON_PID=$!
    e2e_track "$PW_DAEMON_PID"
    _pw_ready() { [ -S "$run/pipewire-0" ] || { e2e_alive "$PW_DAEMON_PID" || return 0; return 1; }; }
    wait_until 10 _pw_ready && e2e_alive "$PW_DAEMON_PID" ||
        e2e_die "pipewire did not start: $(tail -3 "$E2E_DIR/pw/pipewire.log")"

    wireplumber >>"$E2E_DIR/pw/wireplumber.log" 2>&1 &
    PW_SESSION_PID=$!
    e2e_track "$PW_SESSION_PID"
    pipewire-pulse >>"$E2E_DIR/pw/pipewire-pulse.log" 2>&1 &
    PW_PULSE_PID=$!
    e2e_track "$PW_PULSE_PID"
    _pw_pulse_ready() { pactl info >/dev/null 2>&1 || { e2e_alive "$PW_PULSE_PID" || return 0; return 1; }; }
    wait_until 10 _pw_pulse_ready && e2e_alive "$PW_PULSE_PID" ||
        e2e_die "pipewire-pulse did not answer: $(tail -3 "$E2E_DIR/pw/pipewire-pulse.log")"

    pactl load-module module-null-sink sink_name=cap channels=2 >/dev/null ||
        e2e_die "the null sink could not be made"
    _cap_default() { pactl set-default-sink cap 2>/dev/null; [ "$(pactl get-default-sink 2>/dev/null)" = cap ]; }
    wait_until 10 _cap_default || e2e_die "wireplumber did not make \"cap\" the default sink"
    [ -z "${TW_PW_QUANTUM:-}" ] || pipewire_force_quantum "$TW_PW_QUANTUM"
    e2e_log "PipeWire in $run (pipewire $PW_DAEMON_PID, wireplumber $PW_SESSION_PID, pulse $PW_PULSE_PID)"
}

# pipewire_force_quantum FRAMES: the graph runs at FRAMES a cycle from now on; 0 gives it back its own choice.
pipewire_force_quantum()
{
    pw-metadata -n settings 0 clock.force-quantum "$1" >/dev/null ||
        e2e_die "the quantum could not be forced to $1"
    e2e_log "PipeWire quantum forced to $1"
}

# pipewire_quantum: the quantum the graph is set to run at (the forced one, or the configured one).
pipewire_quantum()
{
    local forced
    forced=$(pw-metadata -n settings 0 clock.force-quantum 2>/dev/null | sed -n "s/.*value:'\([0-9]*\)'.*/\1/p")
    if [ -n "$forced" ] && [ "$forced" != 0 ]; then
        echo "$forced"
    else
        pw-metadata -n settings 0 clock.quantum 2>/dev/null | sed -n "s/.*value:'\([0-9]*\)'.*/\1/p"
    fi
}

# kill_pipewire [SIGNAL]: the server goes away as a crash takes it (KILL by default), with its session manager and
# its pulse server; the bus stays. start_pipewire brings all of it back.
kill_pipewire()
{
    local signal=${1:-KILL} pid
    for pid in "$PW_PULSE_PID" "$PW_SESSION_PID" "$PW_DAEMON_PID"; do
        e2e_alive "$pid" && e2e_ours "$pid" && kill "-$signal" "$pid" 2>/dev/null
    done
    for pid in "$PW_PULSE_PID" "$PW_SESSION_PID" "$PW_DAEMON_PID"; do stop_pid "$pid"; done
    rm -f "$E2E_DIR/pw/run/pipewire-0" "$E2E_DIR/pw/run/pipewire-0.lock"
    PW_DAEMON_PID="" PW_SESSION_PID="" PW_PULSE_PID=""
    e2e_log "PipeWire killed ($signal)"
}

# pipewire_alsa_config DIR: ALSA's device "pipewire" becomes the pipewire-alsa plugin unpacked into DIR, talking to
# this session, through the private configuration the system's alsa.conf reads ($XDG_CONFIG_HOME/alsa/asoundrc).
# Call after start_pipewire. ALSA's "default" stays what the system makes it (the pulse plugin when
# libasound2-plugins is installed).
pipewire_alsa_config()
{
    local root=$1 plugin conf
    plugin=$(find "$root" -name libasound_module_pcm_pipewire.so 2>/dev/null | head -1)
    conf=$(find "$root" -name 50-pipewire.conf -type f 2>/dev/null | head -1)
    [ -n "$plugin" ] && [ -n "$conf" ] || e2e_die "no pipewire-alsa plugin under $root"
    mkdir -p "$XDG_CONFIG_HOME/alsa"
    {
        printf 'pcm_type.pipewire { lib "%s" }\n' "$plugin"
        printf 'ctl_type.pipewire { lib "%s" }\n' "$(dirname "$plugin")/libasound_module_ctl_pipewire.so"
        cat "$conf"
    } >"$XDG_CONFIG_HOME/alsa/asoundrc"
}

# --- measures on the sink ---------------------------------------------------------------------------------------

# program_stream_corked: "yes" or "no" for the program's stream as the pulse server shows it (an inactive
# PipeWire stream, a corked pulse one), nothing when it has none.
program_stream_corked()
{
    pactl list sink-inputs 2>/dev/null | awk '
        /^Sink Input/ { corked = "" }
        /Corked:/ { corked = $2 }
        /application.name = .*tonewanderer/ { print corked; exit }'
}
program_stream_is() { [ "$(program_stream_corked)" = "$1" ]; }

# start_sink_tap: twsinkonsets (the harness's) listens at the sink "cap" and writes each onset above -40 dBFS,
# stamped with the graph's time at which the sink took it, to $E2E_DIR/tap.txt; stop_sink_tap ends it.
# tap_onset_after NSEC prints the milliseconds from NSEC (CLOCK_MONOTONIC, the graph's clock) to the first onset
# after it, or "none". No recorder's lag is in these: they time the sound where the sink takes it.
start_sink_tap()
{
    "$E2E_BUILD/twsinkonsets" cap -40 >"$E2E_DIR/tap.txt" 2>&1 &
    TAP_PID=$!
    e2e_track "$TAP_PID"
    _tap_ready() { grep -q '^ready' "$E2E_DIR/tap.txt" || ! e2e_alive "$TAP_PID"; }
    wait_until 5 _tap_ready && e2e_alive "$TAP_PID" || e2e_die "twsinkonsets did not start: $(cat "$E2E_DIR/tap.txt")"
}
stop_sink_tap() { stop_pid "$TAP_PID"; }
tap_onset_after()
{
    awk -v t="$1" '$1 == "onset" && $2 >= t { printf "%.1f\n", ($2 - t) / 1e6; found = 1; exit }
        END { if (!found) print "none" }' "$E2E_DIR/tap.txt"
}

# tap_hand_onsets KEY TRIES [GATED]: as sink_onsets, timed by the sink tap (start_sink_tap first): per try the
# milliseconds from the mouse report to the sound where the sink takes it.
tap_hand_onsets()
{
    local key=$1 tries=$2 gated=${3:-yes} t sent
    grab "$key"
    for ((t = 0; t < tries; t++)); do
        [ "$gated" = yes ] && { wait_until 3 program_stream_is yes || e2e_log "try $t: the stream stayed uncorked"; }
        sent=$("$E2E_BUILD/twmousehand" 0 -100 1 0 - | awk 'NR == 1 { printf "%.0f", $1 * 1e9 }')
        sleep 0.3
        "$E2E_BUILD/twmousehand" 0 100 1 0 >/dev/null
        tap_onset_after "$sent"
        sleep "$(awk -v r="$RANDOM" 'BEGIN { printf "%.3f", 0.2 + r / 32768 * 0.05 }')"
    done
    key_up "$key"
}

# sink_onsets KEY TRIES [GATED]: raises KEY's slot from silence with one report of 100 pixels up, TRIES times
# (each held 0.3 s, then lowered again), and prints per try the milliseconds from the report to sound in the
# sink's recording, measured from where that recording stood at the report: the recorder's own lag (a few tens of
# milliseconds) is included. With GATED "yes" each try waits first until the program's stream is corked (the
# silence gate closed), so every try starts the stream from its inactive state. Needs twfeelonsets (bench).
sink_onsets()
{
    local key=$1 tries=$2 gated=${3:-yes} t marks=()
    start_capture "$E2E_DIR/onsets-$key.wav"
    sleep 0.3
    grab "$key"
    for ((t = 0; t < tries; t++)); do
        [ "$gated" = yes ] && { wait_until 3 program_stream_is yes || e2e_log "try $t: the stream stayed uncorked"; }
        marks+=($((($("$E2E_BUILD/twmousehand" 0 -100 1 0 "$CAPTURE_FILE" | head -1) - 44) / 4)))
        sleep 0.3
        "$E2E_BUILD/twmousehand" 0 100 1 0 >/dev/null
        sleep "$(awk -v r="$RANDOM" 'BEGIN { printf "%.3f", 0.2 + r / 32768 * 0.05 }')"
    done
    key_up "$key"
    sleep 0.2
    stop_capture
    "$E2E_BUILD/twfeelonsets" "$E2E_DIR/onsets-$key.wav" 0.01 "${marks[@]}" |
        awk '$2 != "none" && $2 != "loud" { print $3 } $2 == "none" { print "none" }'
}

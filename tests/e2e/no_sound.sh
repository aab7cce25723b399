#!/usr/bin/env bash
# A machine without sound: no sound server configured, or one that does not answer. The program says that
# install_sound failed and that the voice bank could not be made, loads no instrument, says on standard error
# what is missing, and ends by itself with its own exit status (4): nothing played.
HARNESS="$(dirname "$0")/../../harness"
source "$HARNESS/session.sh"
e2e_begin "$@"
start_xvfb 24 640x480
RUN="$E2E_DIR/run"
make_instruments "$RUN"
BIN="$E2E_BUILD/tonewanderer"
mkdir -p "$E2E_DIR/runtime" && chmod 700 "$E2E_DIR/runtime"
export XDG_RUNTIME_DIR="$E2E_DIR/runtime"

# lines_exactly FILE LINE...: the file holds exactly these lines.
lines_exactly()
{
    local file=$1
    shift
    lines_start "$file" "$@" && [ "$(wc -l <"$file")" -eq $# ]
}

for server in "" "unix:$E2E_DIR/runtime/gone.sock"; do
    name=${server:+"a server that does not answer"}
    name=${name:-"no server"}
    if [ -n "$server" ]; then export PULSE_SERVER=$server; else unset PULSE_SERVER; fi
    start_app "$RUN"
    wait_exit "$APP_PID" 10
    check "$name: ends by itself with exit status 4, no sound (got ${APP_EXIT:-still running after 10 s})" \
        test "${APP_EXIT:-}" = 4
    check "$name: the failed install_sound and the missing voice bank, and nothing after them" \
        lines_exactly "$APP_OUT" "1 args " "$BIN: " "color_depth = 32 " "fgx_mode width = 640, height = 480 " \
        "ERROR: -1 returned @ install_sound(DIGI_AUTODETECT, MIDI_NONE, NULL)" \
        "ERROR: NULL returned @ GSound::createN()" || show_output "$APP_OUT"
    # (ALSA's library writes its own complaints there too.)
    check "$name: standard error says what is missing" grep -Fxq \
        "tonewanderer: no sound device: no PipeWire, PulseAudio or ALSA device answered" "$RUN/stderr.txt" ||
        show_output "$RUN/stderr.txt"
    check "$name: nothing left running" no_process_in "$RUN"
done

e2e_end

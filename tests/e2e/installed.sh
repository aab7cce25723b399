#!/usr/bin/env bash
# The Debian package, as a user gets it: built with CPack from the build folder, it holds exactly the programs,
# the data, the menu entry, the icon and the manual pages, and declares its libraries. Unpacked into a folder of
# its own (not /usr: a relocated installation), the program started from an empty folder finds the default
# instruments and the demo song beside itself and plays them, and the menu entry starts it in
# ~/.local/share/tonewanderer, where its mailbox lives.
HARNESS="$(dirname "$0")/../../harness"
source "$HARNESS/session.sh"
source "$HARNESS/input.sh"
source "$HARNESS/sound.sh"
e2e_begin "$@"

PKG="$E2E_DIR/pkg"
ROOT="$E2E_DIR/root"
(cd "$E2E_BUILD" && cpack -G DEB -B "$PKG") >"$E2E_DIR/cpack.log" 2>&1 || e2e_die "cpack failed: $(tail -5 "$E2E_DIR/cpack.log")"
DEB=$(ls "$PKG"/tonewanderer_*.deb 2>/dev/null | head -1)
[ -n "$DEB" ] || e2e_die "no package was made"
e2e_log "package $(basename "$DEB"), $(stat -c %s "$DEB") bytes"

EXPECTED_FILES="/usr/bin/tonewanderer
/usr/bin/twrender
/usr/share/applications/tonewanderer.desktop
/usr/share/icons/hicolor/scalable/apps/tonewanderer.svg
/usr/share/man/man1/tonewanderer.1.gz
/usr/share/man/man1/twrender.1.gz
/usr/share/tonewanderer/demo.xm
$(for n in 1 2 3 4 5 6 7 8; do echo "/usr/share/tonewanderer/s$n.wav"; done)"
files_are() { diff <(echo "$EXPECTED_FILES") <(dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort); }
check "the package holds the programs, the data, the menu entry, the icon and the manual pages" files_are
DEPENDS=$(dpkg-deb -f "$DEB" Depends)
e2e_log "Depends: $DEPENDS"
check "it declares Allegro and the C++ runtime" grep -q 'liballegro4.4 .*libc6 .*libstdc++6' <<<"$DEPENDS"
check "... and libsndfile, which reads the samples" grep -qE '(^|, )libsndfile1( |,|$)' <<<"$DEPENDS"
check "... and libpipewire, which its PipeWire output links" grep -qE '(^|, )libpipewire-0.3-0( |,|$)' <<<"$DEPENDS"
# What it depends on is what this machine has, so the program below runs on exactly that.
installed() { local p; for p in $(sed 's/([^)]*)//g; s/,/ /g; s/|/ /g' <<<"$DEPENDS"); do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || { echo "  $p missing" >&2; return 1; }; done; }
check "every package it depends on exists" installed

dpkg -x "$DEB" "$ROOT" || e2e_die "dpkg -x failed"
check "the menu entry is valid" desktop-file-validate "$ROOT/usr/share/applications/tonewanderer.desktop"
man_page_ok() { gzip -dc "$1" | head -1 | grep -q '^\.TH '; }
check "the manual pages are compressed troff" man_page_ok "$ROOT/usr/share/man/man1/tonewanderer.1.gz"
check "  and twrender's too" man_page_ok "$ROOT/usr/share/man/man1/twrender.1.gz"
no_missing_libraries() { ! ldd "$ROOT/usr/bin/tonewanderer" "$ROOT/usr/bin/twrender" | grep -q 'not found'; }
check "every library the programs need is found" no_missing_libraries
check "the installed twrender reads the installed demo song" \
    grep -qx "name: tonewanderer demo" <("$ROOT/usr/bin/twrender" "$ROOT/usr/share/tonewanderer/demo.xm")

start_xvfb 24 640x480
start_pulse
BIN="$ROOT/usr/bin/tonewanderer"
DATA="$ROOT/usr/share/tonewanderer"

# start_installed DIR [ARGS...]: the unpacked program, started in DIR.
start_installed()
{
    local dir=$1
    shift
    mkdir -p "$dir"
    APP_OUT="$dir/stdout.txt"
    (cd "$dir" && exec "$BIN" "$@") >"$APP_OUT" 2>"$dir/stderr.txt" </dev/null &
    APP_PID=$!
    e2e_track "$APP_PID"
}
# loud_after_raise KEY NAME: raises the slot of KEY to full volume and records 2.5 s; W_rms_dbfs and W_pitch_hz
# of its last second.
loud_after_raise()
{
    glide "$1" 0 -40 5
    glide "$1" 0 -40 5
    start_capture "$E2E_DIR/$2.wav"
    sleep 2.5
    stop_capture
    W_rms_dbfs=-200 W_pitch_hz=0
    wav_measure_tail "$E2E_DIR/$2.wav" 1.0 --min-hz 100 --max-hz 700 || true
    e2e_log "$2: RMS $W_rms_dbfs dBFS, pitch $W_pitch_hz Hz"
}

# From an empty folder: the eight installed instruments.
start_installed "$E2E_DIR/anywhere"
check "from an empty folder: a window appears" wait_window
check "from an empty folder: the installed instruments are loaded" lines_in_order "$APP_OUT" \
    "$DATA/s1.wav " "$DATA/s2.wav " "$DATA/s3.wav " "$DATA/s4.wav " \
    "$DATA/s5.wav " "$DATA/s6.wav " "$DATA/s7.wav " "$DATA/s8.wav " || show_output "$APP_OUT"
loud_after_raise q default
check "from an empty folder: slot 1 plays its flute (132 Hz, got $W_pitch_hz)" num_between "$W_pitch_hz" 130 134
check "from an empty folder: Escape ends it" quit_app

# The demo song by the name the README gives, from the same empty folder.
start_installed "$E2E_DIR/anywhere" data/demo.xm
check "demo song: a window appears" wait_window
check "demo song: slot 1 holds the installed song" lines_in_order "$APP_OUT" "$DATA/demo.xm " "$DATA/s2.wav " ||
    show_output "$APP_OUT"
loud_after_raise q demo
check "demo song: it is heard (RMS $W_rms_dbfs dBFS)" num_between "$W_rms_dbfs" -40 0
check "demo song: Escape ends it" quit_app

# The menu entry, launched as a desktop does, with the unpacked programs on the PATH. The launcher leaves the
# program to itself, so it is found by its unpacked path (no other program has it) and, if it outlives the
# scenario, stopped by that PID.
menu_pid() { local p; for p in /proc/[0-9]*; do [ "$p/exe" -ef "$BIN" ] && echo "${p#/proc/}"; done; }
stop_menu_app() { local pid; for pid in $(menu_pid); do kill -TERM "$pid" 2>/dev/null; done; }
menu_app_running() { [ -n "$(menu_pid)" ]; }
menu_app_gone() { [ -z "$(menu_pid)" ]; }
trap 'status=$?; stop_menu_app; (exit $status); e2e_cleanup' EXIT
(cd "$E2E_DIR" && PATH="$ROOT/usr/bin:$PATH" exec gio launch "$ROOT/usr/share/applications/tonewanderer.desktop") \
    >"$E2E_DIR/launch.txt" 2>&1
wait_until 10 menu_app_running
MENU_PID=$(menu_pid | head -1)
APP_PID=$MENU_PID  # what wait_window watches (it is not our child, so the clean-up above stops it)
check "menu entry: a window appears" wait_window
HOME_DIR="$HOME/.local/share/tonewanderer"
check "menu entry: it runs in ~/.local/share/tonewanderer" \
    test -n "$MENU_PID" -a "$(readlink "/proc/${MENU_PID:-none}/cwd" 2>/dev/null)" = "$HOME_DIR"
mkdir -p "$HOME_DIR/temp" && printf '1 %s' "$DATA/demo.xm" >"$HOME_DIR/temp/for_tonewanderer.dat"
check "menu entry: its mailbox is read there" wait_until 5 test ! -e "$HOME_DIR/temp/for_tonewanderer.dat"
xdotool keydown Escape
check "menu entry: Escape ends it" wait_until 3 menu_app_gone
xdotool keyup Escape

e2e_end

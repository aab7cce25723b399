#!/usr/bin/env bash
# Takes the README's picture of the instrument being played: the default instruments, a few slots raised in volume
# and moved in pitch with their keys and the mouse, the animated background running.
#
#   tests/e2e/screenshot.sh [BUILD_DIR] [OUTPUT.png]    (default output: docs/screenshot.png)
source "$(dirname "$0")/lib.sh"
OUTPUT="${2:-$E2E_LIB_DIR/../../docs/screenshot.png}"
e2e_begin "${1:-}"
start_xvfb 24
start_pulse
make_instruments "$E2E_DIR/run"
start_app "$E2E_DIR/run"
wait_window || e2e_die "no window"

# play KEY DX DY: holds a slot's key and moves the mouse by (DX, DY) in small steps, a frame or more apart.
play()
{
    local i
    key_down "$1"
    sleep 0.15
    for i in 1 2 3 4 5 6; do
        mouse_step $(($2 / 6)) $(($3 / 6))
        sleep 0.06
    done
    sleep 0.1
    key_up "$1"
    sleep 0.1
}

play q 240 -180
play w -120 -240
play e 60 -120
play a -300 -200
play s 360 -90
play d 0 -150
mouse_move 470 300
sleep 1.5
mkdir -p "$(dirname "$OUTPUT")"
screenshot "$E2E_DIR/shot.png"
# Few colours and no metadata keep the picture small in the repository.
/usr/bin/convert "$E2E_DIR/shot.png" -strip +dither -colors 64 "png8:$OUTPUT" || e2e_die "convert failed"
quit_app || e2e_die "the program did not end"
check "the picture was written ($(stat -c %s "$OUTPUT") bytes)" test -s "$OUTPUT"
e2e_end

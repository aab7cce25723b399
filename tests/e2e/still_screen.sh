#!/usr/bin/env bash
# Without the background animation the program draws and shows a frame only when something on it changed. What
# the player sees must not suffer from that:
#   - the first frame shows the panels, and an untouched window keeps showing exactly them;
#   - a slot played by a hand-like gesture shows its new volume and frequency, while the key is held and after;
#   - the cross comes back where the pointer is once the key is up, and follows the pointer.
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

# same_image A B: two screenshots with the same pixels (the files hold no time stamp).
same_image() { cmp -s "$1" "$2" || { echo "  $1 and $2 differ" >&2; return 1; }; }
# shows_slot SHOT N FREQ VOL: panel N's text line.
shows_slot()
{
    local text
    text=$(panel_text "$1" "$2")
    [ "$text" = "$(printf 'freq %5s%% / vol %3d%%' "$3" "$4")" ] || { echo "  panel $2: '$text'" >&2; return 1; }
}
white_pixels() { image_check "$1" count 255 255 255; }
# cross_centre SHOT PX PY: the cross's centre pixel for a pointer at (PX, PY), which the frame shows 4 pixels up
# and to the left.
cross_centre() { image_check "$1" pixel $(($2 - 4)) $(($3 - 4)); }

start_app "$RUN" -NB
wait_window || e2e_die "no window"
sleep 0.5
screenshot "$E2E_DIR/a.ppm"
check "the first frame shows the panels" shows_slot "$E2E_DIR/a.ppm" 1 100.0 0
sleep 0.5
screenshot "$E2E_DIR/b.ppm"
check "an untouched window keeps its picture" same_image "$E2E_DIR/a.ppm" "$E2E_DIR/b.ppm"

# Slot 1: 20 reports of 5 pixels up (volume 100 of 255: 39%), then 50 of 2 to the right (100 pixels: 1.2%
# above 100%, with the endless pitch mapping of 4000 pixels per decade).
grab q
hand_move 0 -5 20 4
hand_move 2 0 50 4
sleep 0.2
screenshot "$E2E_DIR/held.ppm"
check "while Q is held: slot 1's new volume and frequency show" shows_slot "$E2E_DIR/held.ppm" 1 105.9 39
check "... and no cross" test "$(white_pixels "$E2E_DIR/held.ppm")" -eq 0
key_up q
sleep 1  # Allegro takes pointer motion as relative for a while after the last re-centring (0.5 s fell short once)
mouse_move 200 300
sleep 0.2
screenshot "$E2E_DIR/after.ppm"
check "after Q went up: the panel keeps them" shows_slot "$E2E_DIR/after.ppm" 1 105.9 39
check "... and the cross is back where the pointer is" test \
    "$(cross_centre "$E2E_DIR/after.ppm" 200 300)" = "255 255 255"
mouse_move 400 100
sleep 0.2
screenshot "$E2E_DIR/moved.ppm"
check "the cross follows the pointer" test "$(cross_centre "$E2E_DIR/moved.ppm" 400 100)" = "255 255 255"
check "... and is gone from where it was" test "$(cross_centre "$E2E_DIR/moved.ppm" 200 300)" = "0 0 0"
check "Escape ends it with exit code 0" quit_app
e2e_end

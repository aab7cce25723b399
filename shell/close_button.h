// The window's close button: Allegro's callback sets a flag that the frame loop reads.
#pragma once

#include <atomic>

extern std::atomic<int> closeRequested;  // set to -1 by the close-button callback

void onCloseButton();

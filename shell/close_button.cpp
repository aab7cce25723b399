#include "shell/close_button.h"

#include <allegro.h>

std::atomic<int> closeRequested{0};

void onCloseButton() { closeRequested.store(-1, std::memory_order_relaxed); }
END_OF_FUNCTION(onCloseButton)

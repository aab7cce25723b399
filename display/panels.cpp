#include <allegro.h>

#include "display/gfx.h"

// The slot panels join once the voice bank exists.
void GGfx::drawPanels() {}

void GGfx::drawPanel(int, int, int, int, int) {}

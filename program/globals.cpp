// The definitions of the program's globals, so that each floor reads them without linking the floor that sets them.
#include "program/globals.h"

#include <allegro.h>

#include "program/app.h"
#include "program/settings.h"

GSettings* theSettings = nullptr;
GApp* theApp = nullptr;
signed char slotKeys[kSlots] = {KEY_Q, KEY_W, KEY_E, KEY_R, KEY_A, KEY_S, KEY_D, KEY_F};
int mouseCaptured = 0;
int animFrame = 0;

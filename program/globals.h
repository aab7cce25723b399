// The program's shared state that every floor above reads: the slot keys, the mouse capture and the animation's
// frame counter. The voice bank fills slotKeys, the per-frame control sets mouseCaptured, the display counts
// animFrame. (theSettings is in program/settings.h, theApp in program/app.h.)
#pragma once

#include "program/slots.h"

// The Allegro key code of each slot; replaced from the settings' key letters when the voice bank starts.
extern signed char slotKeys[kSlots];
// -1 while the mouse is held at the screen centre and its motion drives the held slots.
extern int mouseCaptured;
// Frame counter of the animation, 0..16777215.
extern int animFrame;

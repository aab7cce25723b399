// The sound driver's buffer for an instrument: small enough that a movement is heard at once.
#pragma once

// Asks Allegro's own ALSA driver (the fallback) for short fragments and few of them, unless the user's own
// Allegro configuration (allegro.cfg) already chooses them. Call before install_sound.
void chooseDriverBuffers();

// Allegro's mixer as both of the program's sound drivers use it. Every voice call goes straight to the mixer; the
// six that change whether a voice can be heard (init, release, start, stop, volume and ramp) also keep each voice's
// level here, so that a driver's silence gate can ask whether anything can be heard without the mixer's lock, and
// a sleeping driver can be woken when something can.
//
// Threads: the main thread makes the voice calls (Allegro takes the mixer's lock for them) and so runs the
// driver's `changed` hook; any thread may ask voicesAudible.
#pragma once

struct DIGI_DRIVER;

// Fills what a driver takes from Allegro's mixer: the name and id, the voice counts and every voice call. The
// driver sets detect, init, exit and buffer_size after this.
void fillMixerDriver(DIGI_DRIVER& d, int id, const char* name);

// At a driver's init, after _mixer_init: `voiceCount` voices, none playing. `changed` (may be null) runs on the
// main thread after each voice call that changed a level, after the level was stored: the level's store is
// sequentially consistent, so a driver that reads a flag of its own there (sequentially consistent too) either
// sees its thread asleep or that thread sees the new level.
void resetVoiceLevels(int voiceCount, void (*changed)());

// True while at least one started voice has a volume above 0 (for a ramp, the louder of its ends).
bool voicesAudible();

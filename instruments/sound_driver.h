// The program's own digital sound driver for Allegro on Linux. A thread of its own waits until the ALSA device
// has room for one short period, mixes that period with Allegro's mixer and writes it at once, so a change made
// by the hand is heard a few milliseconds later; while no voice can be heard it stops the device and sleeps.
// Allegro's own ALSA driver plays instead when this one cannot open the device, or when allegro.cfg says
// "digi_card = ALSA" in [sound].
//
// Threads: the main thread installs and removes the driver, plays and stops voices through Allegro's voice calls
// (which take the mixer's lock) and adds or removes pre-mix clients; the sound thread owns the ALSA device, the
// mix buffer, and, while a client is registered, whatever that client renders.
#pragma once

#include "instruments/sound_thread.h"

// Installs Allegro's sound along the paths allegro.cfg's [sound] driver chooses (instruments/driver_choice.h):
// by default the PipeWire output when a daemon answers, then this driver, then Allegro's own drivers. Returns 0,
// or -1 when no path plays.
int installSound();

// True when the installed digital driver is one of this program's (this one or the PipeWire output), whose
// thread refills the pre-mix clients.
bool ownSoundDriverPlays();

// One line for standard output: which driver plays, on which device and path, its period, ring and priority.
const char* soundDriverDescription();

// On the main thread, now and then (the frame loop does it each frame): prints what the sound thread has to say
// since the last call, one line each: the device lost, the device back, the ring grown after underruns.
void reportSoundDriverNews();

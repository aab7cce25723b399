// How the program's sound reaches a device: the choice among its paths (PipeWire's own protocol, the own ALSA
// driver, Allegro's drivers), their install, and what the instruments and the frame loop ask of whichever plays.
//
// Threads: the main thread alone.
#pragma once

// Installs Allegro's sound along the paths allegro.cfg's [sound] driver chooses (sound/driver_choice.h): by
// default the PipeWire output when a daemon answers, then the own ALSA driver, then Allegro's own drivers. A take
// asked for (sound/take_recorder.h) starts at the mix's rate once one of the program's drivers plays.
// Returns 0, or -1 when no path plays.
int installSound();

// True when the installed digital driver is one of this program's (the own ALSA driver or the PipeWire output),
// whose thread refills the pre-mix clients.
bool ownSoundDriverPlays();

// One line for standard output: which driver plays, on which device and path, its period, ring and priority.
const char* soundDriverDescription();

// On the main thread, now and then (the frame loop does it each frame): prints what the playing driver's threads
// have to say since the last call, one line each: a device or server lost, back, a ring grown after underruns, a
// take that could not be written.
void reportSoundDriverNews();

// The program records its own mix: each block the playing driver mixes is copied into a ring that never makes the
// sound thread wait, and a writer thread of the take's own writes it with libsndfile into a file that never
// replaces an existing one. The file's header is brought up to date about once a second, so a program that ends
// without closing the file leaves it at the length played until then; time without mixed sound (every voice
// silent, the device or server lost) and sound the ring dropped are silence in the take, which keeps its
// timeline. On Allegro's own drivers the device is routed through ALSA's tee plugin instead, which writes the
// file's header when the device closes.
//
// Threads: the main thread arms, starts, reports and finishes the take; the playing driver's sound thread calls
// takeMixed; the writer thread owns the file while the take goes.
#pragma once

#include <cstdint>

// Before the sound is installed: the take goes to `asked`, or to the first free name after it (take-2.wav, ...).
// Says on standard output where it goes ("recording into ..."), or why it cannot ("cannot record into ...: ...").
// False when no file could be made.
bool recordTakeInto(const char* asked);

// Once one of the program's drivers plays: the take starts at the mix's rate and channels (16-bit).
void startTake(int rate, int channels);

// Before Allegro's own drivers are installed: a take that is waiting is routed through ALSA's tee plugin.
void routeTakeThroughAlsaTee();

// Sound thread, after each mix: copies `frames` interleaved frames. Never blocks; does nothing while no take goes.
void takeMixed(const int16_t* samples, int frames);

// Main thread, each frame: says once that the take could not be written ("cannot record into ...: No space left
// on device"); the instrument plays on.
void reportTakeNews();

// Main thread, at exit: writes the rest, closes the file and says how long the take is and how many frames the
// ring dropped.
void finishTake();

// Allegro's mixer as both of the program's sound drivers use it. Every voice call goes straight to the mixer; the
// six that change whether a voice can be heard (init, release, start, stop, volume and ramp) also keep each voice's
// level here, so that a driver's silence gate can ask whether anything can be heard without the mixer's lock, and
// a sleeping driver can be woken when something can.
//
// A voice's release, the one voice call for which Allegro's mixer takes the lock its mix holds, is handed to the
// sound thread (sound/voice_handoff.h): the main thread never holds that lock while the sound plays.
//
// Threads: the main thread makes the voice calls and so runs the driver's `changed` hook; the playing driver's
// sound thread applies the handed-over releases and tunes the voices' steps; any thread may ask voicesAudible.
#pragma once

struct DIGI_DRIVER;
struct SAMPLE;

// What a driver brings of its own to Allegro's driver record: how it is detected, started and stopped, and how many
// frames one mix makes.
struct DriverEntryPoints {
    int (*detect)(int input);
    int (*init)(int input, int voices);
    void (*exit)(int input);
    int (*bufferSize)();
};

// The driver record `d`, filled at the first call: the name and id, the voice counts, every voice call from
// Allegro's mixer and the driver's own entry points.
DIGI_DRIVER* mixerDriver(DIGI_DRIVER& d, int id, const char* name, const DriverEntryPoints& own);

// At a driver's init, after _mixer_init: `voiceCount` voices, none playing. `changed` (may be null) runs on the
// main thread after each voice call that changed a level, after the level was stored: the level's store is
// sequentially consistent, so a driver that reads a flag of its own there (sequentially consistent too) either
// sees its thread asleep or that thread sees the new level.
void resetVoiceLevels(int voiceCount, void (*changed)());

// True while at least one started voice has a volume above 0 (for a ramp, the louder of its ends).
bool voicesAudible();

// Called by the playing driver's sound thread at the start of each mix cycle (sound/premix_clients.h), before the
// pre-mix clients and the mix: applies the voices' releases the main thread handed over. Never waits.
void applyVoiceReleases();

// Allegro's mixer steps through a voice's sample in 256ths of a sample per output frame, rounded down: at 48000 Hz a
// 44100 Hz sample plays 1.5 cents flat, and a pitch between two steps up to 5 cents flat (15 cents two octaves
// down). Called by the playing driver's sound thread just before each mix of `mixFrames` frames at `mixRate` Hz:
// each started voice whose frequency falls between two steps plays the one below or the one above for this mix,
// so that over the mixes it advances through its sample exactly at its frequency (never more than half a mix's
// worth of 256ths, an eighth of a sample in a 64-frame mix, ahead or behind). Never waits.
void tuneVoiceSteps(int mixFrames, int mixRate);

// The rate at which Allegro's mixer, mixing at `mixRate` Hz, plays a voice of `hz` Hz: its step rounded down.
double mixerPlayedRate(int hz, int mixRate);
// Main thread, before the sample is given a voice: tuneVoiceSteps leaves the voices of `sample` at the mixer's own
// step, whatever frequency they are given. For a stream whose owner renders it for the rate the mixer plays it at
// (mixerPlayedRate), which keeps every frame in its place where alternating steps would move frames by up to an
// eighth of a sample. Marks the sample in the field Allegro leaves to the sound driver.
void keepMixerStep(SAMPLE* sample);

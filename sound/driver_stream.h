// A stream slot's voice when the program's own sound driver plays: a looped 16-bit Allegro sample that the
// driver's thread refills just before each mix, up to what that mix reads and a few frames more. A pitch set on
// the main thread is rendered into the very next mix, as quick as a sample slot's.
//
// Threads: the main thread opens and closes the voice and sets its volume; between open and close the sound
// thread owns the sample's data, the write position and whatever `render` touches, and close returns only once
// the sound thread is out of them (sound/premix_clients.h).
#pragma once

#include "sound/premix_clients.h"

struct SAMPLE;

// Where the refill before a mix writes in a ring of `ringFrames`: `count` frames from `from` on (wrapping at the
// end), so that `need` frames from the mixer's `readPos` on are rendered. Normally that is just what the last
// mix consumed; a writer behind the mixer (the first refill) starts at the mixer's position; never more than half
// the ring at once.
struct RefillSpan {
    int from;
    int count;
};
RefillSpan refillSpan(int writePos, int readPos, int need, int ringFrames);

class DriverStream : public PreMixClient {
public:
    // Writes `frames` frames of unsigned 16-bit sound (interleaved when stereo) at `dest`; on the sound thread.
    using Render = void (*)(void* owner, unsigned short* dest, int frames);

    DriverStream(Render render, void* owner) : render(render), owner(owner) {}
    ~DriverStream() { close(); }
    DriverStream(const DriverStream&) = delete;
    DriverStream& operator=(const DriverStream&) = delete;

    // Starts a looped silent voice of `rate` Hz at `volume` and hands it to the sound thread; false when no
    // voice or sample can be had (nothing is left open then).
    bool open(bool stereo, int rate, int volume);
    // Takes the voice back from the sound thread (waiting for a refill in progress) and frees it.
    void close();
    bool isOpen() const { return voice >= 0; }
    // The sound thread's, for `render`: the rate at which the mixer plays the voice, a little below `rate` where the
    // mixer's step cannot be `rate` exactly (44062.5 Hz for 44100 at 48000); rendering for it keeps the pitch.
    double playedRate() const { return played; }

    int voice = -1;  // Allegro's voice number while open

private:
    void preMix(int mixFrames, int mixRate) override;

    Render render;
    void* owner;
    SAMPLE* sample = nullptr;
    int channels = 1;
    int rate = 0;
    double played = 0;
    int writePos = 0;  // the next frame to render; the sound thread's while open
};

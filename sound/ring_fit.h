// How much sound the driver keeps queued at the device (its ring). A ring smaller than what the device takes in
// one of its cycles runs dry every cycle: a sound server whose graph pulls 1024 frames at a time from a ring of
// 384 plays mostly silence. So the ring is never smaller than the device's own period plus one mix, and it grows
// when the underruns come in a burst, which is how a server that pulls more than it says shows itself.
//
// Pure rules, owned by the sound thread; they read no clock and touch no device.
#pragma once

// The ring to ask the device for, in frames: `periods` mixes of `mixFrames`, and at least `devicePull` (what the
// device takes in one cycle, as far as it is known; 0 when not) plus one mix, in whole mixes, at most `maxFrames`.
int ringFor(int mixFrames, int periods, int devicePull, int maxFrames);

// The ring after a burst of underruns: doubled, in whole mixes, at most `maxFrames` (the same ring when it is
// already there).
int grownRing(int ring, int mixFrames, int maxFrames);

// Tells a burst of underruns (`count` of them within `windowMs`) from the odd one a busy machine causes now and
// then. After a burst it starts counting again.
class UnderrunBurst {
public:
    UnderrunBurst(int count, int windowMs) : count(count < 1 ? 1 : count), windowMs(windowMs) {}

    // One underrun at `nowMs` (a monotonic clock); true when it completes a burst.
    bool underrun(long long nowMs);

private:
    static constexpr int kMaxCount = 16;
    int count;
    int windowMs;
    long long times[kMaxCount] = {};  // the last underruns' times, a ring of `count`
    int seen = 0;                     // underruns since the last burst, up to `count`
    int next = 0;
};

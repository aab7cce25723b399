// The releases of mixer voices, handed from the main thread to the playing driver's sound thread, so that the
// main thread never holds the lock the mix takes. Allegro's mixer locks for a voice's release alone among the
// voice calls; a release made here is: the voice stopped on the main thread (which takes no lock) and out of every
// mix once the mix cycle running then has ended, and its release in the mixer, posted here, applied by the sound
// thread before its next mix, where nothing contends for that lock.
//
// Threads: the main thread posts and cancels; the sound thread applies. One entry per voice: releases of
// different voices do not depend on each other's order, and one voice has at most one release pending, so the
// handoff cannot fill up.
#pragma once

#include <atomic>

class VoiceHandoff {
public:
    static constexpr int kVoices = 64;  // Allegro's mixer voices at most

    // Main thread: the voice's release is pending (the voice is already stopped and out of the mix). A voice
    // outside 0..kVoices-1 is ignored.
    void post(int voice);
    // Main thread, before the voice is started anew: a release still pending is dropped, the new start superseding
    // it; one the sound thread is applying at that moment is waited for (a few stores). True when one was dropped.
    bool cancel(int voice);
    // Sound thread: applies each pending release through `release`; never waits.
    int applyPending(void (*release)(int voice));
    bool pending(int voice) const;

private:
    enum State : int { Idle, Pending, Applying };
    std::atomic<int> states[kVoices] = {};
    std::atomic<int> pendingCount{0};  // lets the sound thread skip the scan when nothing is pending
};

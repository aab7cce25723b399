// The cycle the PipeWire stream asks of the graph, found by the machine: it starts at the cycle asked for and,
// after a burst of missed cycles, asks for the next larger one (doubled, up to a limit). A cycle goes unplayed in
// one of two ways, counted apart: the program did not fill it (no buffer was free when its turn came, or its
// buffer was ready only after the graph's next cycle began: the program's own fault), or the graph skipped it
// (the graph's clock moved past it without asking the program for it: the machine's, e.g. cores that woke late).
// Both kinds make up a burst: either is heard as a click, and a longer cycle cures both.
//
// The cycle never comes back down within a run: a machine that missed its deadline at one cycle does so again
// there sooner or later, and one step up costs about one cycle of onset.
//
// Pure rules, owned by the data thread; they read no clock.
#pragma once

#include "sound/ring_fit.h"

class CycleRule {
public:
    // Starts at `firstFrames`; after `burstMisses` missed cycles within `windowMs` the cycle doubles, never past
    // `maxFrames` (a first cycle already there never grows).
    CycleRule(int firstFrames, int maxFrames, int burstMisses, int windowMs)
        : cycle(firstFrames), maxFrames(maxFrames), burst(burstMisses, windowMs) {}

    // A cycle the program did not fill, at `nowMs` (a monotonic clock). True when it completes a burst and the
    // cycle grew: frames() is the one to ask for now.
    bool programMissed(long long nowMs);
    // `count` cycles the graph skipped at `nowMs`, found together; one event of a burst. True as above.
    bool graphSkipped(unsigned count, long long nowMs);

    int frames() const { return cycle; }
    unsigned programMisses() const { return unfilled; }
    unsigned graphSkips() const { return skipped; }

private:
    bool missed(long long nowMs);

    int cycle;
    int maxFrames;
    UnderrunBurst burst;
    unsigned unfilled = 0;
    unsigned skipped = 0;
};

// How many cycles of `duration` the graph's clock skipped when a cycle starts at `position` where `expected` was
// due (0: unknown, as at the first cycle): 0 when on time, at least 1 when it moved on further, 0 when it went
// back (the graph's clock was started again).
unsigned skippedCycles(unsigned long long expected, unsigned long long position, unsigned long long duration);

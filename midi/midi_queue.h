// Timed MIDI messages from the thread that receives them to the thread that plays them: a ring for one writer and
// one reader, without locks or allocation. A full ring drops the newest message and counts it, so that a flood
// can neither block the writer nor grow memory.
#pragma once

#include <atomic>
#include <cstdint>

#include "midi/midi_parser.h"

struct TimedMidiMessage {
    uint64_t frame = 0;  // when it plays: a frame of the sound clock it was stamped with
    MidiMessage message;
};

// Whether a message stamped `stamp` plays before a piece of the mix that ends at `until` (both nanoseconds of one
// clock): when it was stamped before the piece's end, and also when it lies `farAhead` or more after it, which only
// a clock the output does not follow gives: such a message plays at once rather than being held back for good.
inline bool midiMessageDue(uint64_t stamp, uint64_t until, uint64_t farAhead) {
    return stamp < until || stamp - until >= farAhead;
}

template <int Capacity>
class MidiQueue {
    static_assert(Capacity > 0 && (Capacity & (Capacity - 1)) == 0, "a power of two");

public:
    // Writer only; false (and counted) when the ring is full.
    bool push(const TimedMidiMessage& m) {
        const unsigned w = writeIndex.load(std::memory_order_relaxed);
        if (w - readIndex.load(std::memory_order_acquire) >= static_cast<unsigned>(Capacity)) {
            droppedCount.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        ring[w & (Capacity - 1)] = m;
        writeIndex.store(w + 1, std::memory_order_release);
        return true;
    }

    // Reader only: the oldest message, if any, stays in the ring until pop.
    const TimedMidiMessage* peek() const {
        const unsigned r = readIndex.load(std::memory_order_relaxed);
        if (r == writeIndex.load(std::memory_order_acquire)) return nullptr;
        return &ring[r & (Capacity - 1)];
    }
    void pop() { readIndex.store(readIndex.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    bool empty() const {
        return readIndex.load(std::memory_order_acquire) == writeIndex.load(std::memory_order_acquire);
    }
    unsigned dropped() const { return droppedCount.load(std::memory_order_relaxed); }

private:
    TimedMidiMessage ring[Capacity];
    std::atomic<unsigned> writeIndex{0};
    std::atomic<unsigned> readIndex{0};
    std::atomic<unsigned> droppedCount{0};
};

// The slots' second hand: what MIDI makes a slot play, given to its instrument on the sound thread (through the
// sound floor's MidiSlotHand hook), beside the mouse's hand on the main thread.
//
// Threads: the main thread attaches and detaches each slot's instrument and takes a slot for its own calls to the
// instrument (Use); the sound thread (or the PipeWire loop thread) plays MIDI into a slot only while it holds the
// slot, and skips a slot the main thread holds (the sound floor then tries again at the next piece). The main
// thread waits for the sound thread at most for one instrument call, never the other way round.
#pragma once

#include <atomic>

#include "program/slots.h"
#include "sound/midi_input.h"

class WrappedSample;

class MidiHand : public MidiSlotHand {
public:
    // Main thread: the instrument MIDI plays in `slot` from now on (null: none); `wraps` for the endless scale.
    void attach(int slot, WrappedSample* instrument, bool wraps);
    // Main thread: the slot's instrument is no longer played by MIDI once this returns.
    void detach(int slot) { attach(slot, nullptr, false); }

    // The main thread holds a slot for its own calls to the slot's instrument while a Use lives.
    class Use {
    public:
        Use(MidiHand& hand, int slot);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        std::atomic<bool>* busy;
    };

    // Main thread: in held mode, a note MIDI gave the slot since the last call, to glide on from (its frequency).
    bool takeHeldNote(int slot, int& frequency);

    bool play(int slot, const MidiSlotSound& sound) override;

private:
    std::atomic<WrappedSample*> instruments[kSlots] = {};
    std::atomic<bool> busy[kSlots] = {};
    std::atomic<unsigned> wrapping{0};
    std::atomic<int> heldNoteFrequency[kSlots] = {};
    std::atomic<unsigned> heldNotes[kSlots] = {};  // the sound thread's count of held-mode notes given
    unsigned heldNotesTaken[kSlots] = {};          // the main thread's
};

// Main thread: true while MIDI plays slot `slot` (for the panels' mark).
bool midiPlaysSlot(int slot);

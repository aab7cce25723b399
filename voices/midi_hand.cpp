#include "voices/midi_hand.h"

#include <sched.h>

#include <cmath>

#include "instruments/wrapped_sample.h"

static_assert(kSlots <= kMidiSlotCount, "every slot has its MIDI channel");

void MidiHand::attach(int slot, WrappedSample* instrument, bool wraps) {
    if (slot < 0 || slot >= kSlots) return;
    Use use(*this, slot);
    instruments[slot].store(instrument);
    const unsigned bit = 1u << slot;
    const unsigned mask = wraps ? (wrapping.load() | bit) : (wrapping.load() & ~bit);
    wrapping.store(mask);
    setMidiWrappingSlots(mask);
}

MidiHand::Use::Use(MidiHand& hand, int slot) : busy(&hand.busy[slot]) {
    while (busy->exchange(true, std::memory_order_acquire)) sched_yield();
}

MidiHand::Use::~Use() { busy->store(false, std::memory_order_release); }

bool MidiHand::takeHeldNote(int slot, int& frequency) {
    const unsigned notes = heldNotes[slot].load(std::memory_order_acquire);
    if (notes == heldNotesTaken[slot]) return false;
    heldNotesTaken[slot] = notes;
    frequency = heldNoteFrequency[slot].load(std::memory_order_relaxed);
    return true;
}

// A sample slot's voice calls and a stream slot's handed-over frequency are both safe off the main thread while
// the program's own driver plays (Allegro takes the mixer's lock for each); the slot is held meanwhile, so the
// instrument is neither replaced nor called by the main thread.
bool MidiHand::play(int slot, const MidiSlotSound& sound) {
    if (slot < 0 || slot >= kSlots) return true;
    if (busy[slot].exchange(true, std::memory_order_acquire)) return false;
    WrappedSample* instrument = instruments[slot].load();
    if (instrument != nullptr) {
        const int volume = sound.setsVolume ? sound.volume : instrument->volume;
        instrument->adjustFine(volume, instrument->pan, sound.frequency, 1);
        if (!sound.setsVolume && sound.playing) {
            // The hand glides on from the note in its own whole thousandths.
            heldNoteFrequency[slot].store(static_cast<int>(std::lround(sound.frequency)), std::memory_order_relaxed);
            heldNotes[slot].store(sound.note, std::memory_order_release);
        }
    }
    busy[slot].store(false, std::memory_order_release);
    return true;
}

bool midiPlaysSlot(int slot) { return slot >= 0 && slot < kSlots && (midiPlayingSlots() >> slot & 1) != 0; }

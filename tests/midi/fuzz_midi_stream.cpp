// Fuzzes the MIDI parser and the mapping together: any bytes, in either mode, with time moving between them; what a
// slot is given must stay within what an instrument takes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "midi/midi_slots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    MidiSlots slots(48000);
    slots.setMode(data[0] & 1 ? MidiMode::Held : MidiMode::Channels);
    slots.setWrapping(data[1]);
    slots.setHeld(data[1] >> 1);
    MidiParser parser;
    MidiMessage m;
    for (size_t i = 2; i < size; ++i) {
        if (parser.feed(data[i], m)) slots.apply(m);
        if (i % 7 == 0) slots.advance(data[i] * 8);
        for (int s = 0; s < kMidiSlotCount; ++s) {
            const MidiSlotSound& sound = slots.sound(s);
            if (sound.volume < 0 || sound.volume > 255 || sound.frequency < 250 || sound.frequency > 4000) std::abort();
        }
    }
    return 0;
}

// The mapping of MIDI messages onto the slots. The sound clock runs at 1000 frames a second here, so a frame is a
// millisecond.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "midi/midi_slots.h"

namespace {

constexpr int kRate = 1000;

MidiMessage msg(int status, int d1, int d2 = 0) {
    MidiMessage m;
    m.status = static_cast<uint8_t>(status);
    m.data1 = static_cast<uint8_t>(d1);
    m.data2 = static_cast<uint8_t>(d2);
    return m;
}

void send(MidiSlots& slots, std::initializer_list<MidiMessage> messages) {
    for (const MidiMessage& m : messages) slots.apply(m);
}

double cents(double frequency, double semitones) { return 1200.0 * std::log2(frequency / 1000.0) - 100.0 * semitones; }

TEST(MidiSlots, NotesFoldIntoTheSlotsRange) {
    struct Case {
        int note;
        bool wraps;
        int offset;
    } cases[] = {
        {60, false, 0},  {72, false, 12}, {48, false, -12}, {73, false, 1},  {84, false, 12},
        {47, false, -1}, {0, false, -12}, {127, false, 7},  {73, true, -11}, {47, true, 11},
        {0, true, -12},  {127, true, -5}, {72, true, 12},   {36, true, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(midiNoteOffset(c.note, c.wraps), c.offset) << c.note << " " << c.wraps;
}

// Every note of the keyboard sounds in equal temperament against the slot's own pitch: the pitch is not rounded
// to whole thousandths (1.7 cents apart at the bottom of the range).
TEST(MidiSlots, NotesPlayEqualTemperamentAgainstTheSlotsPitch) {
    MidiSlots slots(kRate);
    for (int note = 0; note < 128; ++note) {
        slots.apply(msg(0x90, note, 100));
        EXPECT_NEAR(cents(slots.sound(0).frequency, midiNoteOffset(note, false)), 0.0, 0.001) << note;
    }
    EXPECT_NEAR(slots.sound(0).frequency, 1498.307, 0.001);  // note 127 folds to 67, a fifth up
}

TEST(MidiSlots, ChannelPlaysItsSlotAtTheVelocitysVolume) {
    MidiSlots slots(kRate);
    send(slots, {msg(0x90, 72, 127), msg(0x91, 60, 64), msg(0x98, 60, 127)});
    EXPECT_TRUE(slots.sound(0).playing);
    EXPECT_EQ(slots.sound(0).frequency, 2000);
    EXPECT_EQ(slots.sound(0).volume, 255);
    EXPECT_EQ(slots.sound(1).frequency, 1000);
    EXPECT_EQ(slots.sound(1).volume, 129);
    EXPECT_EQ(slots.playingMask(), 0b11u);  // channel 9 has no slot
    send(slots, {msg(0xB1, 7, 64), msg(0xB1, 11, 127)});
    EXPECT_EQ(slots.sound(1).volume, 65);
}

TEST(MidiSlots, LastNoteSoundsAndNoteOffReturnsToTheOneBefore) {
    MidiSlots slots(kRate);
    send(slots, {msg(0x90, 60, 100), msg(0x90, 64, 100), msg(0x90, 67, 100)});
    EXPECT_EQ(slots.sound(0).frequency, midiFrequency(7, false));
    slots.apply(msg(0x80, 67, 0));
    EXPECT_EQ(slots.sound(0).frequency, midiFrequency(4, false));
    slots.apply(msg(0x90, 64, 0));  // velocity 0: note-off
    EXPECT_EQ(slots.sound(0).frequency, 1000);
    EXPECT_EQ(slots.sound(0).volume, 201);
}

TEST(MidiSlots, NoteOffReleasesToSilence) {
    MidiSlots slots(kRate);
    send(slots, {msg(0x90, 60, 127), msg(0x80, 60, 0)});
    EXPECT_TRUE(slots.sound(0).playing);
    slots.advance(kMidiReleaseMs / 2);
    EXPECT_NEAR(slots.sound(0).volume, 128, 1);
    slots.advance(kMidiReleaseMs);
    EXPECT_EQ(slots.sound(0).volume, 0);
    EXPECT_FALSE(slots.sound(0).playing);
}

TEST(MidiSlots, PedalHoldsNoteOffsUntilItGoesUp) {
    MidiSlots slots(kRate);
    send(slots, {msg(0xB0, 64, 127), msg(0x90, 60, 127), msg(0x80, 60, 0)});
    slots.advance(1000);
    EXPECT_EQ(slots.sound(0).volume, 255);
    slots.apply(msg(0xB0, 64, 0));
    slots.advance(kMidiReleaseMs);
    EXPECT_FALSE(slots.sound(0).playing);
    // CC 121 lets the pedal go as well.
    send(slots, {msg(0xB0, 64, 100), msg(0x90, 62, 127), msg(0x80, 62, 0), msg(0xB0, 121, 0)});
    slots.advance(kMidiReleaseMs);
    EXPECT_FALSE(slots.sound(0).playing);
}

TEST(MidiSlots, AllSoundOffAndAllNotesOffSilence) {
    MidiSlots slots(kRate);
    send(slots, {msg(0xB0, 64, 127), msg(0x90, 60, 127), msg(0xB0, 120, 0)});
    EXPECT_FALSE(slots.sound(0).playing);
    EXPECT_EQ(slots.sound(0).volume, 0);
    send(slots, {msg(0x90, 60, 127), msg(0x90, 64, 127), msg(0xB0, 123, 0)});  // the pedal is still down
    slots.advance(kMidiReleaseMs);
    EXPECT_FALSE(slots.sound(0).playing);
}

TEST(MidiSlots, BendFollowsItsRangeSetByRpnZero) {
    struct Case {
        std::vector<MidiMessage> setup;
        int bendMsb, bendLsb;
        double semitones;
    } cases[] = {
        {{}, 0x7F, 0x7F, 2.0},
        {{}, 0x00, 0x00, -2.0},
        {{}, 0x40, 0x00, 0.0},
        {{msg(0xB0, 101, 0), msg(0xB0, 100, 0), msg(0xB0, 6, 12)}, 0x60, 0x00, 6.0},
        {{msg(0xB0, 101, 0), msg(0xB0, 100, 0), msg(0xB0, 6, 1), msg(0xB0, 38, 50)}, 0x00, 0x00, -1.5},
        {{msg(0xB0, 101, 0), msg(0xB0, 100, 0), msg(0xB0, 6, 127)}, 0x00, 0x00, -24.0},   // range capped at 24
        {{msg(0xB0, 101, 0), msg(0xB0, 100, 1), msg(0xB0, 6, 12)}, 0x7F, 0x7F, 2.0},      // RPN 1: not the range
        {{msg(0xB0, 101, 127), msg(0xB0, 100, 127), msg(0xB0, 6, 12)}, 0x7F, 0x7F, 2.0},  // none selected
    };
    for (const Case& c : cases) {
        MidiSlots slots(kRate);
        for (const MidiMessage& m : c.setup) slots.apply(m);
        send(slots, {msg(0x90, 60, 100), msg(0xE0, c.bendLsb, c.bendMsb)});
        // The bend's top (7F 7F) is one step of 8192 short of its range.
        const double reach = c.bendMsb == 0x7F && c.bendLsb == 0x7F ? 8191.0 / 8192 : 1.0;
        const double expected = std::max(250.0, 1000 * std::pow(2.0, c.semitones * reach / 12));
        EXPECT_NEAR(slots.sound(0).frequency, expected, 0.001) << c.semitones;
    }
}

TEST(MidiSlots, ResetControllersCentresTheBend) {
    MidiSlots slots(kRate);
    send(slots, {msg(0x90, 60, 100), msg(0xE0, 0x7F, 0x7F), msg(0xB0, 11, 0), msg(0xB0, 121, 0)});
    EXPECT_EQ(slots.sound(0).frequency, 1000);
    send(slots, {msg(0x90, 60, 127)});
    EXPECT_EQ(slots.sound(0).volume, 255);  // expression back at 127
}

TEST(MidiSlots, GlideTimeMovesThePitchBetweenNotes) {
    MidiSlots slots(kRate);
    send(slots, {msg(0xB0, 5, 10), msg(0x90, 60, 100)});  // 100 ms; the first note jumps
    EXPECT_EQ(slots.sound(0).frequency, 1000);
    slots.apply(msg(0x90, 72, 100));
    EXPECT_EQ(slots.sound(0).frequency, 1000);
    slots.advance(50);
    EXPECT_NEAR(slots.sound(0).frequency, 1414.214, 0.001);
    slots.advance(60);
    EXPECT_EQ(slots.sound(0).frequency, 2000);
    send(slots, {msg(0xB0, 5, 0), msg(0x90, 48, 100)});
    EXPECT_EQ(slots.sound(0).frequency, 500);
}

TEST(MidiSlots, WrappingSlotWrapsLikeItsPitch) {
    MidiSlots slots(kRate);
    slots.setWrapping(0b10);
    send(slots, {msg(0x90, 73, 100), msg(0x91, 73, 100), msg(0xE1, 0x7F, 0x7F)});
    EXPECT_EQ(slots.sound(0).frequency, midiFrequency(1, false));
    EXPECT_DOUBLE_EQ(slots.sound(1).frequency, midiFrequency(-11 + 2 * 8191.0 / 8192, false));
    slots.apply(msg(0x91, 72, 100));  // 12 semitones bent up 2 wraps to -10
    EXPECT_NEAR(slots.sound(1).frequency, midiFrequency(-10, false), 1);
}

TEST(MidiSlots, HeldModeSendsNotesToTheHeldSlots) {
    MidiSlots slots(kRate);
    slots.setMode(MidiMode::Held);
    slots.setHeld(0b101);
    send(slots, {msg(0x9F, 67, 100)});  // any channel
    for (int slot : {0, 2}) {
        EXPECT_TRUE(slots.sound(slot).playing) << slot;
        EXPECT_FALSE(slots.sound(slot).setsVolume);
        EXPECT_EQ(slots.sound(slot).frequency, midiFrequency(7, false));
    }
    EXPECT_FALSE(slots.sound(1).playing);
    const unsigned note = slots.sound(0).note;
    slots.setHeld(0b010);
    slots.apply(msg(0x93, 60, 100));
    EXPECT_EQ(slots.playingMask(), 0b010u);
    EXPECT_EQ(slots.sound(1).frequency, 1000);
    EXPECT_NE(slots.sound(1).note, note);
    slots.apply(msg(0x83, 60, 0));
    slots.apply(msg(0x83, 67, 0));
    EXPECT_EQ(slots.playingMask(), 0u);
}

}  // namespace

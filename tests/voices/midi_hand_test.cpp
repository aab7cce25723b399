// The slots' MIDI hand: what a slot's instrument is given from the sound thread, and how the main thread's hold on
// a slot keeps the sound thread out of it.
#include <gtest/gtest.h>

#include "instruments/wrapped_sample.h"
#include "voices/midi_hand.h"

namespace {

// An instrument that only remembers what it was given.
class Recorder : public WrappedSample {
public:
    void adjust(int v, int p, int f, int l) override {
        volume = v;
        pan = p;
        frequency = f;
        loop = l;
        ++calls;
    }
    void adjustFine(int v, int p, double f, int l) override {
        fine = f;
        WrappedSample::adjustFine(v, p, f, l);
    }
    int calls = 0;
    double fine = 0;
};

MidiSlotSound sound(bool playing, bool setsVolume, int volume, double frequency, unsigned note) {
    MidiSlotSound s;
    s.playing = playing;
    s.setsVolume = setsVolume;
    s.volume = volume;
    s.frequency = frequency;
    s.note = note;
    return s;
}

TEST(MidiHand, ChannelsModeGivesVolumeAndPitchHeldModePitchOnly) {
    MidiHand hand;
    Recorder slot;
    slot.volume = 77;
    slot.pan = 40;
    hand.attach(2, &slot, false);
    EXPECT_TRUE(hand.play(2, sound(true, true, 200, 1498.307, 1)));
    EXPECT_EQ(slot.volume, 200);
    EXPECT_EQ(slot.fine, 1498.307) << "the pitch is given whole, not in rounded thousandths";
    EXPECT_EQ(slot.frequency, 1498);
    EXPECT_EQ(slot.pan, 40) << "the pan is the slot's own";
    int frequency = 0;
    EXPECT_FALSE(hand.takeHeldNote(2, frequency)) << "channels mode leaves the hand's pitch alone";

    EXPECT_TRUE(hand.play(2, sound(true, false, 0, 1122.462, 2)));
    EXPECT_EQ(slot.volume, 200) << "held mode keeps the volume the hand gave";
    EXPECT_EQ(slot.frequency, 1122);
    ASSERT_TRUE(hand.takeHeldNote(2, frequency));
    EXPECT_EQ(frequency, 1122);
    EXPECT_FALSE(hand.takeHeldNote(2, frequency)) << "a note is taken once";
    hand.detach(2);
}

TEST(MidiHand, SlotHeldByTheMainThreadOrEmptyIsLeftAlone) {
    MidiHand hand;
    Recorder slot;
    hand.attach(0, &slot, false);
    {
        MidiHand::Use use(hand, 0);
        EXPECT_FALSE(hand.play(0, sound(true, true, 100, 1000, 1))) << "to be tried again at the next piece";
        EXPECT_EQ(slot.calls, 0);
    }
    EXPECT_TRUE(hand.play(0, sound(true, true, 100, 1000, 1)));
    EXPECT_EQ(slot.calls, 1);
    hand.detach(0);
    EXPECT_TRUE(hand.play(0, sound(true, true, 50, 1000, 2)));
    EXPECT_EQ(slot.calls, 1) << "a detached instrument is not called";
    EXPECT_TRUE(hand.play(kSlots, sound(true, true, 50, 1000, 2))) << "no such slot: nothing to retry";
}

}  // namespace

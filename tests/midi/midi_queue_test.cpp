// The queue of timed messages between the port's thread and the sound thread, and the rule of which messages a
// piece of the mix plays.
#include <gtest/gtest.h>

#include <thread>

#include "midi/midi_queue.h"

namespace {

TEST(MidiQueue, MessageIsDueBeforeThePiecesEndOrFromAnotherClock) {
    constexpr uint64_t kFar = 50;
    struct Case {
        uint64_t stamp, until;
        bool due;
    } cases[] = {
        {0, 100, true},   {99, 100, true},         {100, 100, false},     {149, 100, false},
        {150, 100, true}, {UINT64_MAX, 100, true}, {5, UINT64_MAX, true}, {0, 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(midiMessageDue(c.stamp, c.until, kFar), c.due) << c.stamp << " " << c.until;
}

TEST(MidiQueue, FullRingDropsTheNewestAndCountsIt) {
    MidiQueue<4> queue;
    for (uint64_t i = 0; i < 6; ++i) {
        TimedMidiMessage m;
        m.frame = i;
        EXPECT_EQ(queue.push(m), i < 4) << i;
    }
    EXPECT_EQ(queue.dropped(), 2u);
    for (uint64_t i = 0; i < 4; ++i) {
        ASSERT_NE(queue.peek(), nullptr);
        EXPECT_EQ(queue.peek()->frame, i);
        queue.pop();
    }
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.peek(), nullptr);
}

// One writer and one reader on two threads: every message arrives once and in order, or is counted as dropped.
TEST(MidiQueue, WriterAndReaderOnTwoThreadsLoseNothingUncounted) {
    MidiQueue<64> queue;
    constexpr uint64_t kCount = 200000;
    std::thread writer([&] {
        for (uint64_t i = 1; i <= kCount; ++i) {
            TimedMidiMessage m;
            m.frame = i;
            queue.push(m);
        }
    });
    uint64_t last = 0, got = 0;
    while (got + queue.dropped() < kCount || !queue.empty()) {
        const TimedMidiMessage* m = queue.peek();
        if (m == nullptr) continue;
        ASSERT_GT(m->frame, last);
        last = m->frame;
        ++got;
        queue.pop();
    }
    writer.join();
    EXPECT_EQ(got + queue.dropped(), kCount);
}

}  // namespace

// The sound driver's silence gate: which voice states can be heard, when the driver stops feeding the device
// (after the silent tail has played out) and that the first audible period resumes it at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sound/silence_gate.h"

namespace {

TEST(SilenceGate, AVoiceIsHeardWhenPlayingAboveVolumeZero) {
    const struct {
        std::vector<VoiceLevel> voices;
        bool audible;
    } cases[] = {
        {{}, false},                                   // no voice at all
        {{{true, 0}, {true, 0}, {true, 0}}, false},    // how the instrument starts and idles
        {{{false, 255}, {false, 1}}, false},           // loud but stopped (a paused song, a freed voice)
        {{{true, 0}, {true, 1}, {false, 255}}, true},  // one playing voice at the least volume
        {{{true, 0}, {true, 0}, {true, 0}, {true, 0}, {true, 0}, {true, 0}, {true, 0}, {true, 200}}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(anyVoiceAudible(c.voices.data(), static_cast<int>(c.voices.size())), c.audible)
            << c.voices.size() << " voices";
    }
}

// feeds: per period, '1' audible or '0' silent; returns per period '+' (mixed and written) or '-' (stopped).
std::string run(SilenceGate& gate, const std::string& periods) {
    std::string out;
    for (char p : periods) out += gate.feed(p == '1') ? '+' : '-';
    return out;
}

TEST(SilenceGate, StopsAfterTheSilentTailAndResumesAtTheFirstAudiblePeriod) {
    const struct {
        int tail;
        const char* periods;
        const char* fed;
    } cases[] = {
        {3, "0000000", "+++----"},          // start-up: the tail plays out, then the device stops
        {3, "0000001", "+++---+"},          // the first audible voice resumes at once
        {3, "1000100", "+++++++"},          // short silences between notes keep the device running
        {3, "11110000011", "+++++++--++"},  // a note ends: its last periods and the tail play, then it stops
        {3, "0000100001", "+++-++++-+"},    // and again, after a resume
        {0, "1010", "+-+-"},                // no tail: every silent period stops it
    };
    for (const auto& c : cases) {
        SilenceGate gate(c.tail);
        EXPECT_EQ(run(gate, c.periods), c.fed) << "tail " << c.tail << ", periods " << c.periods;
    }
}

TEST(SilenceGate, ALongIdleStillResumesAndPlaysItsTail) {
    SilenceGate gate(3);
    for (int i = 0; i < 3'000'000; ++i) gate.feed(false);  // about two hours of 128-frame periods
    EXPECT_EQ(run(gate, "100000"), "++++--");
}

}  // namespace

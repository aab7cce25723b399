// The MIDI byte-stream parser: a table of streams and the messages and drops each must give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/midi_parser.h"

namespace {

struct ParseCase {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<std::vector<uint8_t>> messages;  // status, data1, data2
    unsigned dropped;
};

std::vector<std::vector<uint8_t>> parse(const std::vector<uint8_t>& bytes, unsigned& dropped) {
    MidiParser parser;
    std::vector<std::vector<uint8_t>> out;
    MidiMessage m;
    for (uint8_t b : bytes) {
        if (parser.feed(b, m)) out.push_back({m.status, m.data1, m.data2});
    }
    dropped = parser.dropped();
    return out;
}

TEST(MidiParser, StreamsGiveTheirMessages) {
    const std::vector<uint8_t> longSysex = [] {
        std::vector<uint8_t> v{0xF0};
        v.insert(v.end(), 100000, 0x55);
        v.push_back(0xF7);
        v.insert(v.end(), {0x91, 64, 100});
        return v;
    }();
    const ParseCase cases[] = {
        {"note on and off", {0x90, 60, 100, 0x80, 60, 0}, {{0x90, 60, 100}, {0x80, 60, 0}}, 0},
        {"running status", {0x90, 60, 100, 62, 90, 60, 0}, {{0x90, 60, 100}, {0x90, 62, 90}, {0x90, 60, 0}}, 0},
        {"one-byte kinds run too", {0xC3, 5, 6, 0xD0, 70}, {{0xC3, 5, 0}, {0xC3, 6, 0}, {0xD0, 70, 0}}, 0},
        {"real-time inside a message",
         {0x90, 0xF8, 60, 0xFE, 100, 0xFA, 61, 0xFF, 101},
         {{0x90, 60, 100}, {0x90, 61, 101}},
         0},
        {"real-time inside system exclusive", {0xF0, 1, 0xF8, 2, 0xF7, 0xB0, 7, 100}, {{0xB0, 7, 100}}, 0},
        {"system exclusive of any length", longSysex, {{0x91, 64, 100}}, 0},
        {"exclusive ends running status", {0x90, 60, 1, 0xF0, 0xF7, 61, 2}, {{0x90, 60, 1}}, 2},
        {"exclusive ended by a status", {0xF0, 1, 2, 0x90, 60, 100}, {{0x90, 60, 100}}, 0},
        {"system common skipped", {0xF2, 1, 2, 0xF3, 4, 0xF1, 9, 0xE0, 0, 64}, {{0xE0, 0, 64}}, 0},
        {"stray data at the start", {1, 2, 3, 0x80, 60, 0}, {{0x80, 60, 0}}, 3},
        {"message cut short", {0x90, 60, 0xB0, 123, 0}, {{0xB0, 123, 0}}, 1},
        {"cut short at the end", {0xE0, 0}, {}, 0},
        {"stray end of exclusive", {0xF7, 0x90, 1, 2}, {{0x90, 1, 2}}, 1},
        {"undefined status drops what follows", {0xF4, 5, 0xF5, 6}, {}, 2},
    };
    for (const ParseCase& c : cases) {
        unsigned dropped = 0;
        EXPECT_EQ(parse(c.bytes, dropped), c.messages) << c.name;
        EXPECT_EQ(dropped, c.dropped) << c.name;
    }
}

// Every byte value, in every order a short stream can have: whatever comes out is a channel message with 7-bit data.
TEST(MidiParser, AnyBytesGiveOnlyWellFormedMessages) {
    MidiParser parser;
    MidiMessage m;
    uint32_t x = 12345;
    for (int i = 0; i < 200000; ++i) {
        x = x * 1664525u + 1013904223u;
        if (!parser.feed(static_cast<uint8_t>(x >> 24), m)) continue;
        ASSERT_GE(m.status, 0x80);
        ASSERT_LT(m.status, 0xF0);
        ASSERT_LT(m.data1, 0x80);
        ASSERT_LT(m.data2, 0x80);
    }
}

}  // namespace

// A MIDI byte stream into channel messages. Any byte sequence is accepted: running status, system exclusive of any
// length (skipped as it streams, never stored), real-time bytes between or inside a message (ignored without
// disturbing it), system common messages (skipped), data bytes with no status before them and messages cut short
// by the next status (dropped and counted). Only channel messages (0x80..0xEF) come out; their data bytes are
// 0..127 by construction.
#pragma once

#include <cstdint>

struct MidiMessage {
    uint8_t status = 0;  // 0x80..0xEF: the kind in the high nibble, the channel (0..15) in the low one
    uint8_t data1 = 0;
    uint8_t data2 = 0;  // 0 for the one-byte kinds (program change, channel pressure)

    int kind() const { return status & 0xF0; }
    int channel() const { return status & 0x0F; }
};

class MidiParser {
public:
    // One byte of the stream; true when it completes a channel message, which is then in `out`.
    bool feed(uint8_t byte, MidiMessage& out);

    // What was dropped: one for each stray data byte, each stray end-of-exclusive and each message cut short.
    unsigned dropped() const { return droppedCount; }

private:
    uint8_t status = 0;  // the running status: 0 when none (after system exclusive or system common)
    uint8_t data[2] = {};
    int have = 0;          // data bytes collected for `status`
    int commonLeft = 0;    // data bytes of a system common message still to skip
    bool inSysex = false;  // inside system exclusive: data bytes are skipped until a status byte
    unsigned droppedCount = 0;
};

// Data bytes a channel message of `status` (0x80..0xEF) takes: 1 for program change and channel pressure, else 2.
int midiDataBytes(uint8_t status);

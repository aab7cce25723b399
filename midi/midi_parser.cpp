#include "midi/midi_parser.h"

namespace {

constexpr uint8_t kSysexStart = 0xF0;
constexpr uint8_t kSysexEnd = 0xF7;
constexpr uint8_t kFirstRealtime = 0xF8;

// Data bytes that follow a system common status (0xF1..0xF6); 0xF4 and 0xF5 are undefined and take none.
int commonDataBytes(uint8_t status) {
    switch (status) {
    case 0xF1: return 1;  // time code quarter frame
    case 0xF2: return 2;  // song position
    case 0xF3: return 1;  // song select
    default: return 0;
    }
}

}  // namespace

int midiDataBytes(uint8_t status) {
    const int kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

bool MidiParser::feed(uint8_t byte, MidiMessage& out) {
    if (byte >= kFirstRealtime) return false;  // real-time: may come anywhere, changes nothing
    if (byte & 0x80) {
        // A status byte ends what came before it; a channel message still waiting for data was cut short.
        if (status != 0 && have != 0) ++droppedCount;
        have = 0;
        commonLeft = 0;
        if (byte == kSysexEnd && !inSysex) ++droppedCount;
        inSysex = byte == kSysexStart;
        if (byte < kSysexStart) {
            status = byte;
        } else {
            status = 0;  // system exclusive and system common end the running status
            commonLeft = commonDataBytes(byte);
        }
        return false;
    }
    if (inSysex) return false;
    if (commonLeft > 0) {
        --commonLeft;
        return false;
    }
    if (status == 0) {
        ++droppedCount;
        return false;
    }
    data[have++] = byte;
    if (have < midiDataBytes(status)) return false;
    out.status = status;
    out.data1 = data[0];
    out.data2 = have > 1 ? data[1] : 0;
    have = 0;  // the status stays: running status
    return true;
}

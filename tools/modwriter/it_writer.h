// The module writer's IT part: builds IT files in memory from a compact description, samples plain or compressed,
// instruments in the old or the new layout, so that IT fixtures stay a few readable lines too.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/modwriter/module_writer.h"

namespace modwriter {

// The command letter of an IT cell: itFx('D') is the volume slide.
constexpr int itFx(char letter) { return letter - 'A' + 1; }

// IT notes: 0..119 (60 is C-5, the sample's own speed), then the note events.
constexpr int kItC5 = 60;
constexpr int kItNoteOffByte = 255;
constexpr int kItNoteCutByte = 254;
constexpr int kItNoteFadeByte = 246;

struct ItCell {
    int row = 0;
    int channel = 0;
    int note = -1;       // -1 none
    int instrument = 0;  // 0 none
    int volume = -1;     // volume-column byte 0..212, -1 none
    int effect = 0;      // itFx letter, 0 none
    int param = 0;
};

struct ItPattern {
    int rows = 64;
    std::vector<ItCell> cells;
    std::optional<Bytes> packed;  // written as the packed data instead of the cells
};

struct ItEnvelope {
    std::vector<std::pair<int, int>> points;  // (tick, value), at most 25
    int flags = 0;                            // bit 0 on, 1 loop, 2 sustain loop, 3 carry, 7 filter (pitch envelope)
    int loopStart = 0, loopEnd = 0, sustainStart = 0, sustainEnd = 0;
    std::optional<int> count;  // stored point count; default points.size()
};

struct ItSample {
    std::vector<int> frames;  // frame values (the left side of a stereo sample)
    std::vector<int> right;   // the right side; a stereo sample when not empty
    bool sixteenBit = false;
    bool compressed = false;
    bool twice = false;         // compressed: the later variant, its deltas integrated twice
    bool unsignedData = false;  // stored unsigned
    bool loop = false, pingPong = false, sustain = false, sustainPingPong = false;
    uint32_t loopStart = 0, loopEnd = 0, sustainStart = 0, sustainEnd = 0;  // frames
    int volume = 64, globalVolume = 64;
    int panning = -1;  // 0..64 sets the channel's panning; -1 none
    uint32_t c5Speed = 8363;
    int vibSpeed = 0, vibDepth = 0, vibSweep = 0, vibType = 0;
    std::string name = "sample";
    std::optional<uint32_t> length;   // stored frame count; default frames.size()
    std::optional<Bytes> raw;         // data bytes written as they are
    std::optional<uint32_t> pointer;  // stored data offset; default where the data is written
};

struct ItInstrument {
    std::string name = "instrument";
    bool oldLayout = false;  // the layout of the first versions (a volume envelope only)
    int newNoteAction = 0, duplicateCheck = 0, duplicateAction = 0;
    int fadeout = 0;
    int pitchPanSeparation = 0, pitchPanCentre = kItC5;
    int globalVolume = 128;
    int panning = -1;  // 0..64, -1 none
    int randomVolume = 0, randomPanning = 0;
    int cutoff = -1, resonance = -1;  // 0..127, -1 none
    // The sample each note plays (counted from 1, 0 none) and the note it plays as; default every note plays
    // itself on sample 1.
    std::vector<std::pair<int, int>> keyboard;
    ItEnvelope volumeEnvelope, panningEnvelope, pitchEnvelope;
};

struct ItSong {
    std::string name = "fixture";
    std::string magic = "IMPM";
    std::vector<uint8_t> orders = {0};  // written with a closing 255
    std::optional<int> ordNum;          // stored order count; default orders.size() + 1
    int flags = 1 | 8;                  // stereo, linear slides; bit 2 (instruments) added when there are any
    int cwt = 0x0214, cmwt = 0x0214;
    int globalVolume = 128, mixVolume = 48, speed = 6, tempo = 125;
    std::vector<int> channelPanning;  // 64 entries, default 32 each; +128 disables the channel
    std::vector<int> channelVolume;   // 64 entries, default 64 each
    std::vector<ItPattern> patterns = {ItPattern{}};
    std::vector<ItInstrument> instruments;
    std::vector<ItSample> samples;
    std::optional<int> numInstruments, numSamples, numPatterns;  // stored counts
};

// Offsets of named places: "header", "orders", "instrument<j>", "sample<k>", "pattern<n>", "data<k>", "end".
Bytes writeIt(const ItSong& song, Marks* marks = nullptr);

// The compressed form of frames (8- or 16-bit values), in blocks as an IT sample stores them.
Bytes compressItFrames(const std::vector<int>& frames, bool sixteenBit, bool twice);

}  // namespace modwriter

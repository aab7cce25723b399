// A small module writer: builds XM, S3M and MOD files in memory from a compact description, so that every test
// fixture is a few readable lines (and the demo song a readable score). Fields that a test wants to break
// (sizes, counts, header lengths) can be overridden; everything else takes the value a well-formed file would
// have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace modwriter {

using Bytes = std::vector<uint8_t>;

// Offsets of named places in a written file, so that a test can cut it at a structure it can name:
// XM "header" (offset 60), "patterns", "pattern<n>", "instrument<j>", "instrument<j>.sample<s>" (header),
// "instrument<j>.data<s>"; MOD "samples" (first header), "orders", "patterns", "pattern<n>", "data<k>"; both "end".
using Marks = std::map<std::string, size_t>;

// One cell of a pattern; cells not listed stay empty.
struct Cell {
    int row = 0;
    int channel = 0;
    int note = 0;  // XM note byte; for MOD the 12-bit period
    int instrument = 0;
    int volume = 0;  // XM volume column; unused for MOD
    int effect = 0;
    int param = 0;
};

struct XmPattern {
    int rows = 64;
    std::vector<Cell> cells;
    std::optional<Bytes> packed;  // written as the packed data instead of the packed cells
    uint32_t headerLength = 9;
    uint8_t packingType = 0;
};

struct XmEnvelope {
    std::vector<std::pair<int, int>> points;  // (tick, value), at most 12
    int count = -1;                           // point count as stored; -1: points.size()
    int sustain = 0, loopStart = 0, loopEnd = 0;
    int type = 0;  // bit 0 on, bit 1 sustain, bit 2 loop
};

struct XmSample {
    std::vector<int> frames;  // decoded frame values; stored delta-coded
    bool sixteenBit = false;
    int loop = 0;                            // type bits 0-1: 0 none, 1 forward, 2 ping-pong
    uint32_t loopStart = 0, loopLength = 0;  // as stored: bytes
    int volume = 64, finetune = 0, panning = 128, relativeNote = 0, reserved = 0;
    int extraType = 0;  // further type bits
    std::string name = "sample";
    std::optional<uint32_t> length;  // stored length field; default: the bytes of `frames`
    std::optional<Bytes> raw;        // data bytes written as they are instead of `frames`
};

struct XmInstrument {
    std::string name = "instrument";
    int type = 0;
    std::vector<XmSample> samples;
    std::vector<uint8_t> sampleMap;  // up to 96 entries, the rest 0
    XmEnvelope volume, panning;
    int vibType = 0, vibSweep = 0, vibDepth = 0, vibRate = 0, fadeout = 0, reserved = 0;
    uint32_t headerSize = 263;       // as stored; the header bytes are cut or padded to it
    uint32_t sampleHeaderSize = 40;  // as stored; each sample header is cut or padded to it
    std::optional<int> numSamples;   // stored sample count; default samples.size()
};

struct XmSong {
    std::string idText = "Extended Module: ";  // 17 characters
    std::string name = "fixture";
    int idByte = 26;
    std::string tracker = "modwriter";
    int version = 0x0104;
    uint32_t headerSize = 276;      // as stored; the header block from offset 60 is cut or padded to it
    std::optional<int> songLength;  // default orders.size(), at least 1
    int restartPos = 0;
    int channels = 4;
    std::optional<int> numPatterns, numInstruments;  // stored counts; default the sizes of the lists
    int flags = 1;
    int speed = 6, tempo = 125;
    std::vector<uint8_t> orders = {0};
    std::vector<XmPattern> patterns = {XmPattern{}};
    std::vector<XmInstrument> instruments;
};

struct ModSampleHeader {
    std::string name = "sample";
    std::vector<int8_t> data;
    std::optional<int> lengthWords;  // stored length; default data.size() / 2
    int finetune = 0;                // signed -8..7, stored as a nibble
    int volume = 64;
    int loopStartWords = 0, loopLengthWords = 0;
    int highNibble = 0;  // the ignored high bits of the finetune byte
};

inline ModSampleHeader modSample(std::vector<int8_t> data = {}, std::string name = "sample") {
    ModSampleHeader s;
    s.data = std::move(data);
    s.name = std::move(name);
    return s;
}

struct ModSong {
    std::string name = "fixture";
    std::string signature = "M.K.";        // written at 1080 whatever lies there; empty: nothing written
    int channels = 4;                      // cells per row
    int sampleHeaders = 31;                // 15 for the old formats
    std::vector<ModSampleHeader> samples;  // the remaining headers are all zero bytes
    int songLength = 1, restart = 127;
    std::vector<uint8_t> orders = {0};  // up to 128
    std::vector<std::vector<Cell>> patterns = {{}};
    Bytes trailing;
};

// An S3M instrument: a sample (type 1), an AdLib instrument (2 and above, written without data) or empty (0).
struct S3mSample {
    std::vector<int> frames;  // signed frame values; stored signed or unsigned as the song says
    std::vector<int> right;   // the right side's frames of a stereo sample; empty: mono
    bool sixteenBit = false;
    bool loop = false;
    uint32_t loopStart = 0, loopEnd = 0;  // frames
    int volume = 64;
    uint32_t c4Speed = 8363;
    int type = 1;
    int packing = 0;
    std::string name = "sample";
    std::optional<uint32_t> length;  // stored length in frames; default frames.size()
};

// An S3M song. Cells use the XM note numbers (1..96, 97 cuts the note), the volume column as XM's set-volume
// (0x10 + volume, 0 for none) and S3M command letters (modS3mLetter('D')); the writer turns them into S3M bytes.
struct S3mSong {
    std::string name = "fixture";
    std::vector<uint8_t> orders = {0};                 // 254 skip, 255 end, written as they are
    std::vector<uint8_t> channelTypes = {0, 8, 1, 9};  // left 1, right 1, left 2, right 2; the rest unused (255)
    std::optional<std::vector<uint8_t>> panTable;      // written with the marker 252 when given
    int flags = 0, version = 0x1320;
    int sampleFormat = 2;  // 1 signed, 2 unsigned
    int globalVolume = 64, speed = 6, tempo = 125;
    int masterVolume = 0xB0;                                    // bit 7 stereo
    std::optional<int> numOrders, numInstruments, numPatterns;  // stored counts; default the sizes of the lists
    std::vector<std::vector<Cell>> patterns = {{}};             // 64 rows each; cell.channel counts the file's 32
    std::vector<S3mSample> instruments;
};

Bytes writeXm(const XmSong& song, Marks* marks = nullptr);
Bytes writeMod(const ModSong& song, Marks* marks = nullptr);
// S3M marks: "orders", "pointers" (the instruments' paragraph pointers, then the patterns'), "instrument<k>",
// "pattern<n>", "data<k>", "end".
Bytes writeS3m(const S3mSong& song, Marks* marks = nullptr);

// Packs one XM cell as the writer does: the mask form with only the fields that are set.
Bytes packXmCell(const Cell& cell);

}  // namespace modwriter

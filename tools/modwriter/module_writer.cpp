/*
 * Turns plain song descriptions into the bytes of XM, MOD and S3M files, each writer appending to
 * one growing buffer from front to back. Where a description overrides a count or length, that
 * number is stored as given, so the bytes can disagree with it on purpose. While writing, each
 * writer notes the current buffer size under a name in the marks map. XM and MOD are laid out in a
 * single pass, whereas S3M reserves pointer slots first and fills them once the offsets are known.
 */
#include "tools/modwriter/module_writer.h"

#include <algorithm>
#include <cstring>

#include "tools/modwriter/byte_output.h"

namespace modwriter {

namespace {

// MOD stores its 16-bit words high byte first, unlike the little-endian XM and S3M; bits above the
// low 16 are dropped.
void u16be(Bytes& b, uint32_t v) {
    u8(b, v >> 8 & 0xFF);
    u8(b, v & 0xFF);
}
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
// Appends a block cut or padded to the size a header claims.
void appendSized(Bytes& b, Bytes block, size_t size) {
    // A size below the block's own length drops its last fields, and a larger one adds zeros. With
    // the default of 40, an XM sample header fits exactly.
    block.resize(size, 0);
    append(b, block);
}

// Lays the listed cells on a full rows by channels grid before packing, because packed XM cells
// carry no position: a reader finds each one by counting. Cells beyond the grid are dropped, and
// the later of two cells at one place wins.
Bytes packPattern(const XmPattern& p, int channels) {
    if (p.packed) return *p.packed;
    std::vector<Cell> grid(size_t(p.rows) * channels);
    for (const Cell& c : p.cells)
        if (c.row < p.rows && c.channel < channels) grid[size_t(c.row) * channels + c.channel] = c;
    Bytes out;
    for (const Cell& c : grid) append(out, packXmCell(c));
    // A pattern of empty cells is stored without data.
    if (std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0x80; })) out.clear();
    return out;
}

// Stores each frame as its difference from the one before, starting from 0: frames 10, 12, 5
// become 10, 2, -7. Differences wrap at the sample's width and come back right when summed: in 8
// bits, -128 to 127 is 255, stored as 0xFF, and -128 - 1 wraps to 127.
Bytes sampleData(const XmSample& s) {
    if (s.raw) return *s.raw;
    Bytes out;
    int previous = 0;
    for (int v : s.frames) {
        int delta = v - previous;
        previous = v;
        if (s.sixteenBit)
            u16le(out, static_cast<uint16_t>(delta));
        else
            u8(out, delta & 0xFF);
    }
    return out;
}

// The result is 48 bytes whatever the number of points, with zeros in unused slots and points past
// the twelfth left out. The point count is stored separately by writeXm.
Bytes envelopePoints(const XmEnvelope& e) {
    Bytes out;
    for (size_t k = 0; k < 12; ++k) {
        u16le(out, k < e.points.size() ? e.points[k].first : 0);
        u16le(out, k < e.points.size() ? e.points[k].second : 0);
    }
    return out;
}

}  // namespace

// A zero field takes no byte, and its clear mask bit tells the reader so. Note 49 with instrument
// 1 gives 0x83, 49, 1, and an empty cell gives the single byte 0x80.
Bytes packXmCell(const Cell& c) {
    // The position in this array fixes both the mask bit and the byte order, so the two loops
    // below must walk it the same way.
    int fields[5] = {c.note, c.instrument, c.volume, c.effect, c.param};
    Bytes out;
    int mask = 0x80;
    for (int k = 0; k < 5; ++k)
        if (fields[k]) mask |= 1 << k;
    u8(out, mask);
    for (int k = 0; k < 5; ++k)
        if (fields[k]) u8(out, fields[k]);
    return out;
}

Bytes writeXm(const XmSong& song, Marks* marks) {
    Marks local;
    // Stands in for the caller's map when none is given, so the code below records offsets without
    // testing for null. A map passed in is not cleared first.
    Marks& m = marks ? *marks : local;
    Bytes b;
    text(b, song.idText, 17);
    text(b, song.name, 20);
    u8(b, song.idByte);
    text(b, song.tracker, 20);
    u16le(b, song.version);

    m["header"] = b.size();
    // Built apart from the file so that appendSized can cut or pad the whole block; the default
    // 276 is just the 4-byte size, eight 16-bit fields and 256 orders.
    Bytes header;
    u32le(header, song.headerSize);
    u16le(header, song.songLength.value_or(std::max<int>(1, song.orders.size())));
    u16le(header, song.restartPos);
    u16le(header, song.channels);
    u16le(header, song.numPatterns.value_or(song.patterns.size()));
    u16le(header, song.numInstruments.value_or(song.instruments.size()));
    u16le(header, song.flags);
    u16le(header, song.speed);
    u16le(header, song.tempo);
    // The order table has a fixed 256 entries, however many the stored song length counts.
    for (size_t i = 0; i < 256; ++i) u8(header, i < song.orders.size() ? song.orders[i] : 0);
    appendSized(b, header, song.headerSize);

    m["patterns"] = b.size();
    for (size_t n = 0; n < song.patterns.size(); ++n) {
        const XmPattern& p = song.patterns[n];
        m["pattern" + std::to_string(n)] = b.size();
        Bytes packed = packPattern(p, song.channels);
        // Only the stored number follows headerLength: the header written here is 9 bytes whatever
        // it says.
        u32le(b, p.headerLength);
        u8(b, p.packingType);
        u16le(b, p.rows);
        u16le(b, packed.size());
        append(b, packed);
    }

    for (size_t j = 0; j < song.instruments.size(); ++j) {
        const XmInstrument& ins = song.instruments[j];
        std::string tag = "instrument" + std::to_string(j);
        m[tag] = b.size();
        // This count, not the list, decides whether the longer header is written. An override of 0
        // leaves out the fields below, yet the listed samples still follow the header.
        int numSamples = ins.numSamples.value_or(ins.samples.size());
        Bytes h;
        u32le(h, ins.headerSize);
        text(h, ins.name, 22);
        u8(h, ins.type);
        u16le(h, numSamples);
        if (numSamples > 0) {
            u32le(h, ins.sampleHeaderSize);
            for (size_t note = 0; note < 96; ++note) u8(h, note < ins.sampleMap.size() ? ins.sampleMap[note] : 0);
            append(h, envelopePoints(ins.volume));
            append(h, envelopePoints(ins.panning));
            // A negative count means the number of points, so that 0 can be stored as an explicit
            // count.
            u8(h, ins.volume.count >= 0 ? ins.volume.count : int(ins.volume.points.size()));
            u8(h, ins.panning.count >= 0 ? ins.panning.count : int(ins.panning.points.size()));
            for (int v : {ins.volume.sustain, ins.volume.loopStart, ins.volume.loopEnd, ins.panning.sustain,
                          ins.panning.loopStart, ins.panning.loopEnd})
                u8(h, v);
            u8(h, ins.volume.type);
            u8(h, ins.panning.type);
            for (int v : {ins.vibType, ins.vibSweep, ins.vibDepth, ins.vibRate}) u8(h, v);
            u16le(h, ins.fadeout);
            u16le(h, ins.reserved);
        }
        // The fields add up to 243 bytes with samples and 29 without; the default size of 263 pads
        // the rest with zeros.
        appendSized(b, h, ins.headerSize);

        // XM puts all sample headers of an instrument before the first sample's data, so the data
        // waits here until the headers are written.
        std::vector<Bytes> data;
        for (size_t s = 0; s < ins.samples.size(); ++s) {
            const XmSample& smp = ins.samples[s];
            m[tag + ".sample" + std::to_string(s)] = b.size();
            // Encoded before the header because the length field counts bytes, not frames: 100
            // frames of 16 bits store 200.
            data.push_back(sampleData(smp));
            Bytes sh;
            u32le(sh, smp.length.value_or(data.back().size()));
            u32le(sh, smp.loopStart);
            u32le(sh, smp.loopLength);
            u8(sh, smp.volume);
            u8(sh, smp.finetune);
            u8(sh, smp.loop | (smp.sixteenBit ? 16 : 0) | smp.extraType);
            u8(sh, smp.panning);
            u8(sh, smp.relativeNote);
            u8(sh, smp.reserved);
            text(sh, smp.name, 22);
            appendSized(b, sh, ins.sampleHeaderSize);
        }
        for (size_t s = 0; s < data.size(); ++s) {
            m[tag + ".data" + std::to_string(s)] = b.size();
            append(b, data[s]);
        }
    }
    m["end"] = b.size();
    return b;
}

Bytes writeMod(const ModSong& song, Marks* marks) {
    Marks local;
    Marks& m = marks ? *marks : local;
    Bytes b;
    text(b, song.name, 20);
    m["samples"] = b.size();
    for (int k = 0; k < song.sampleHeaders; ++k) {
        // Slots without a sample need all-zero headers, and modSample sets the volume to 64, hence
        // the reset.
        ModSampleHeader s = modSample({}, "");
        s.volume = 0;
        if (k < int(song.samples.size())) s = song.samples[k];
        text(b, s.name, 22);
        // The length counts 2-byte words, rounded down: 5 data bytes store 2, so data should have
        // an even size to match its header.
        u16be(b, s.lengthWords.value_or(int(s.data.size() / 2)));
        // The mask turns a negative finetune into its nibble: -3 becomes 13.
        u8(b, (s.highNibble << 4) | (s.finetune & 15));
        u8(b, s.volume);
        u16be(b, s.loopStartWords);
        u16be(b, s.loopLengthWords);
    }
    u8(b, song.songLength);
    u8(b, song.restart);
    m["orders"] = b.size();
    for (size_t i = 0; i < 128; ++i) u8(b, i < song.orders.size() ? song.orders[i] : 0);
    // With 31 headers of 30 bytes, the 20-byte name, two single bytes and 128 orders, the file has
    // reached offset 1080, the signature's place.
    if (song.sampleHeaders == 31)
        text(b, song.signature, 4);
    else
        b.resize(b.size() + 4);  // the old formats have no signature here; these four bytes are skipped

    m["patterns"] = b.size();
    for (size_t n = 0; n < song.patterns.size(); ++n) {
        m["pattern" + std::to_string(n)] = b.size();
        // Starts as zeros, so places no cell names stay empty.
        Bytes cells(size_t(64) * song.channels * 4);
        for (const Cell& c : song.patterns[n]) {
            if (c.row >= 64 || c.channel >= song.channels) continue;
            uint8_t* p = &cells[(size_t(c.row) * song.channels + c.channel) * 4];
            // The instrument number is split: its high nibble shares byte 0 with the period's top
            // bits, its low nibble shares byte 2 with the effect. Instrument 0x12, period 0x1AC,
            // effect 12 and param 0x20 give 0x11, 0xAC, 0x2C, 0x20.
            p[0] = static_cast<uint8_t>((c.instrument & 0xF0) | (c.note >> 8 & 15));
            p[1] = static_cast<uint8_t>(c.note & 0xFF);
            p[2] = static_cast<uint8_t>((c.instrument & 15) << 4 | (c.effect & 15));
            p[3] = static_cast<uint8_t>(c.param);
        }
        append(b, cells);
    }
    for (size_t k = 0; k < song.samples.size(); ++k) {
        m["data" + std::to_string(k)] = b.size();
        for (int8_t v : song.samples[k].data) u8(b, v);
    }
    append(b, song.trailing);
    // The signature is always read at 1080; in the old formats it falls inside the pattern data.
    if (!song.signature.empty()) {
        // Runs after everything else is appended, since it overwrites bytes already in place. A
        // short file is first padded to hold the signature; one of fewer than four characters
        // leaves the remaining bytes alone.
        if (b.size() < 1084) b.resize(1084, 0);
        std::memcpy(&b[1080], song.signature.data(), std::min<size_t>(4, song.signature.size()));
    }
    m["end"] = b.size();
    return b;
}

namespace {

// S3M structures start on 16-byte paragraphs.
void padToParagraph(Bytes& b) { b.resize((b.size() + 15) / 16 * 16, 0); }
// Offsets must already be padded to 16, or the remainder is lost. Sixteen bits reach offsets just
// below 1 MiB.
uint16_t paragraph(size_t offset) { return static_cast<uint16_t>(offset / 16); }

// Packs 64 rows, each closed by a 0 byte, behind a 16-bit length that counts itself: an empty
// pattern stores 66. Cells within a row keep their list order.
Bytes s3mPattern(const std::vector<Cell>& cells) {
    Bytes rows;
    for (int row = 0; row < 64; ++row) {
        for (const Cell& c : cells) {
            if (c.row != row || c.channel >= 32) continue;
            int what = c.channel;
            if (c.note || c.instrument) what |= 0x20;
            if (c.volume) what |= 0x40;
            if (c.effect || c.param) what |= 0x80;
            // A cell with nothing set must be skipped: on channel 0 its byte would be 0 and end
            // the row early.
            if (what == c.channel) continue;
            u8(rows, what);
            if (what & 0x20) {
                // The octave goes in the high nibble and the semitone in the low one: note 62
                // gives 61 = 5 * 12 + 1, so 0x51. 254 cuts the note, and 255 means no note beside
                // an instrument.
                int note = c.note == 97 ? 254 : (c.note == 0 ? 255 : ((c.note - 1) / 12) << 4 | (c.note - 1) % 12);
                u8(rows, note);
                u8(rows, c.instrument);
            }
            // The 0x10 offset lets a cell set volume 0 (0x10) as distinct from no volume (0).
            if (what & 0x40) u8(rows, c.volume - 0x10);
            if (what & 0x80) {
                u8(rows, c.effect);
                u8(rows, c.param);
            }
        }
        u8(rows, 0);
    }
    Bytes out;
    u16le(out, static_cast<uint32_t>(rows.size() + 2));
    append(out, rows);
    return out;
}

// Writes the whole left side, then the whole right side, not interleaved. Unsigned data is shifted
// by half the range: in 8 bits, -128, 0 and 127 become 0, 128 and 255.
Bytes s3mSampleData(const S3mSample& s, bool unsignedData) {
    Bytes out;
    for (const std::vector<int>* side : {&s.frames, &s.right}) {
        for (int v : *side) {
            if (s.sixteenBit)
                u16le(out, static_cast<uint16_t>(v + (unsignedData ? 32768 : 0)));
            else
                u8(out, (v + (unsignedData ? 128 : 0)) & 0xFF);
        }
    }
    return out;
}

}  // namespace

Bytes writeS3m(const S3mSong& song, Marks* marks) {
    Marks local;
    Marks& m = marks ? *marks : local;
    int numOrders = song.numOrders.value_or(song.orders.size());
    int numInstruments = song.numInstruments.value_or(song.instruments.size());
    int numPatterns = song.numPatterns.value_or(song.patterns.size());
    Bytes b;
    text(b, song.name, 28);
    u8(b, 0x1A);
    u8(b, 16);
    u16le(b, 0);
    u16le(b, numOrders);
    u16le(b, numInstruments);
    u16le(b, numPatterns);
    u16le(b, song.flags);
    u16le(b, song.version);
    u16le(b, song.sampleFormat);
    text(b, "SCRM", 4);
    for (int v : {song.globalVolume, song.speed, song.tempo, song.masterVolume, 0}) u8(b, v);
    u8(b, song.panTable ? 252 : 0);
    b.resize(64, 0);
    for (size_t c = 0; c < 32; ++c) u8(b, c < song.channelTypes.size() ? song.channelTypes[c] : 255);

    m["orders"] = b.size();
    // Here the stored count also sets how many bytes are written, with 255 filling entries the
    // list lacks.
    for (int i = 0; i < numOrders; ++i) u8(b, i < int(song.orders.size()) ? song.orders[i] : 255);
    m["pointers"] = b.size();
    size_t pointers = b.size();
    // The table is sized by the stored counts, instruments first. Its entries stay 0 until
    // setPointer fills them, so a count above the list leaves null pointers.
    b.resize(b.size() + 2 * size_t(numInstruments + numPatterns), 0);
    if (song.panTable)
        for (size_t c = 0; c < 32; ++c) u8(b, c < song.panTable->size() ? (*song.panTable)[c] : 0);
    // Works by index into the buffer, since later appends may move its storage. An index past the
    // table is ignored, which lets a lowered count store fewer pointers than there are structures.
    auto setPointer = [&](int index, size_t offset) {
        if (index >= numInstruments + numPatterns) return;
        b[pointers + 2 * index] = paragraph(offset) & 0xFF;
        b[pointers + 2 * index + 1] = paragraph(offset) >> 8;
    };

    bool unsignedData = song.sampleFormat != 1;
    std::vector<size_t> headers;
    for (size_t k = 0; k < song.instruments.size(); ++k) {
        padToParagraph(b);
        m["instrument" + std::to_string(k)] = b.size();
        setPointer(k, b.size());
        // Remembered so that the last loop can fill in the data pointer once the data has a place.
        headers.push_back(b.size());
        const S3mSample& s = song.instruments[k];
        u8(b, s.type);
        text(b, s.name, 12);
        b.resize(b.size() + 3, 0);  // the data's paragraph pointer, set below
        u32le(b, s.length.value_or(s.frames.size()));
        u32le(b, s.loopStart);
        u32le(b, s.loopEnd);
        u8(b, s.volume);
        u8(b, 0);
        u8(b, s.packing);
        u8(b, (s.loop ? 1 : 0) | (s.right.empty() ? 0 : 2) | (s.sixteenBit ? 4 : 0));
        u32le(b, s.c4Speed);
        b.resize(b.size() + 12, 0);
        text(b, s.name, 28);
        text(b, s.type >= 2 ? "SCRI" : "SCRS", 4);
    }
    for (size_t n = 0; n < song.patterns.size(); ++n) {
        padToParagraph(b);
        m["pattern" + std::to_string(n)] = b.size();
        setPointer(numInstruments + n, b.size());
        append(b, s3mPattern(song.patterns[n]));
    }
    for (size_t k = 0; k < song.instruments.size(); ++k) {
        // Other types get no data, and their data pointer stays 0.
        if (song.instruments[k].type != 1) continue;
        padToParagraph(b);
        m["data" + std::to_string(k)] = b.size();
        // This pointer has 24 bits, stored top byte first, then low, then middle: offset 0x123450
        // is paragraph 0x12345, written 0x01, 0x45, 0x23. Sample data can thus lie beyond the
        // reach of the 16-bit table.
        uint32_t p = static_cast<uint32_t>(b.size() / 16);
        b[headers[k] + 13] = static_cast<uint8_t>(p >> 16);
        b[headers[k] + 14] = static_cast<uint8_t>(p & 0xFF);
        b[headers[k] + 15] = static_cast<uint8_t>(p >> 8 & 0xFF);
        append(b, s3mSampleData(song.instruments[k], unsignedData));
    }
    m["end"] = b.size();
    return b;
}

}  // namespace modwriter

#include "tools/modwriter/it_writer.h"

#include <algorithm>
#include <cstring>

#include "tools/modwriter/byte_output.h"

namespace modwriter {

namespace {

void put32(Bytes& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

constexpr size_t kInstrumentSize = 554;
constexpr size_t kSampleHeaderSize = 80;

// Bits, low bit first.
class BitWriter {
public:
    void put(uint32_t value, int width) {
        for (int k = 0; k < width; ++k) {
            if (bit_ % 8 == 0) bytes_.push_back(0);
            bytes_.back() |= static_cast<uint8_t>((value >> k & 1) << (bit_ % 8));
            ++bit_;
        }
    }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    size_t bit_ = 0;
};

// Whether a delta fits a width as a plain value, clear of the codes that width reserves for width changes.
bool fits(int delta, int width, int widest, int span) {
    if (width == widest) return true;
    int half = 1 << (width - 1);
    if (width < 7) return delta > -half && delta < half;
    return delta >= -(half - span / 2) && delta <= half - span / 2 - 1;
}

// Announces a change from `width` to `next` with the code that width uses.
void changeWidth(BitWriter& bits, int width, int next, int widest, int frameBits, int span) {
    int n = next < width ? next : next - 1;
    if (width < 7) {
        bits.put(1u << (width - 1), width);
        bits.put(static_cast<uint32_t>(n - 1), frameBits == 8 ? 3 : 4);
    } else if (width < widest) {
        uint32_t border = ((frameBits == 8 ? 0xFFu : 0xFFFFu) >> (widest - width)) - span / 2;
        bits.put(border + static_cast<uint32_t>(n), width);
    } else {
        bits.put((1u << frameBits) | static_cast<uint32_t>(next - 1), width);
    }
}

Bytes compressBlock(const std::vector<int>& frames, size_t from, size_t count, bool sixteen, bool twice) {
    const int frameBits = sixteen ? 16 : 8, widest = frameBits + 1, span = sixteen ? 16 : 8;
    const int range = 1 << frameBits;
    auto wrap = [&](int v) {
        v &= range - 1;
        return v >= range / 2 ? v - range : v;
    };
    BitWriter bits;
    int width = widest, previous = 0, previousDelta = 0;
    for (size_t k = from; k < from + count; ++k) {
        int delta = wrap(frames[k] - previous);
        previous = frames[k];
        int value = delta;
        if (twice) {
            value = wrap(delta - previousDelta);
            previousDelta = delta;
        }
        int want = 1;
        while (!fits(value, want, widest, span)) ++want;
        if (want != width) {
            changeWidth(bits, width, want, widest, frameBits, span);
            width = want;
        }
        int stored = width < frameBits ? width : frameBits;
        bits.put(static_cast<uint32_t>(value) & ((1u << stored) - 1), width);
    }
    return bits.bytes();
}

Bytes sampleBytes(const ItSample& s) {
    if (s.raw) return *s.raw;
    std::vector<const std::vector<int>*> sides = {&s.frames};
    if (!s.right.empty()) sides.push_back(&s.right);
    Bytes out;
    for (const std::vector<int>* side : sides) {
        if (s.compressed) {
            Bytes c = compressItFrames(*side, s.sixteenBit, s.twice);
            out.insert(out.end(), c.begin(), c.end());
            continue;
        }
        for (int v : *side) {
            if (s.sixteenBit)
                u16le(out, static_cast<uint16_t>(v + (s.unsignedData ? 0x8000 : 0)));
            else
                u8(out, (v + (s.unsignedData ? 0x80 : 0)) & 0xFF);
        }
    }
    return out;
}

void envelope(Bytes& b, const ItEnvelope& e) {
    u8(b, e.flags);
    u8(b, e.count.value_or(static_cast<int>(e.points.size())));
    for (int v : {e.loopStart, e.loopEnd, e.sustainStart, e.sustainEnd}) u8(b, v);
    for (size_t k = 0; k < 25; ++k) {
        u8(b, k < e.points.size() ? e.points[k].second : 0);
        u16le(b, k < e.points.size() ? e.points[k].first : 0);
    }
    u8(b, 0);
}

void keyboard(Bytes& b, const ItInstrument& ins) {
    for (size_t n = 0; n < 120; ++n) {
        if (n < ins.keyboard.size()) {
            u8(b, ins.keyboard[n].second);
            u8(b, ins.keyboard[n].first);
        } else {
            u8(b, static_cast<int>(n));
            u8(b, ins.keyboard.empty() ? 1 : 0);
        }
    }
}

Bytes instrumentBytes(const ItInstrument& ins, bool oldLayout) {
    Bytes b;
    text(b, "IMPI", 4);
    text(b, "", 13);
    if (oldLayout) {
        const ItEnvelope& e = ins.volumeEnvelope;
        u8(b, e.flags & 7);
        for (int v : {e.loopStart, e.loopEnd, e.sustainStart, e.sustainEnd}) u8(b, v);
        u16le(b, 0);
        u16le(b, ins.fadeout);
        u8(b, ins.newNoteAction);
        u8(b, ins.duplicateCheck != 0 ? 1 : 0);
        u16le(b, 0x0100);
        u8(b, 0);
        u8(b, 0);
        text(b, ins.name, 26);
        text(b, "", 6);
        keyboard(b, ins);
        for (int t = 0; t < 200; ++t) u8(b, 0);  // the envelope drawn per tick, not read
        for (size_t k = 0; k < 25; ++k) {
            u8(b, k < e.points.size() ? e.points[k].first : 0xFF);
            u8(b, k < e.points.size() ? e.points[k].second : 0);
        }
    } else {
        u8(b, ins.newNoteAction);
        u8(b, ins.duplicateCheck);
        u8(b, ins.duplicateAction);
        u16le(b, ins.fadeout);
        u8(b, ins.pitchPanSeparation);
        u8(b, ins.pitchPanCentre);
        u8(b, ins.globalVolume);
        u8(b, ins.panning >= 0 ? ins.panning : 0x80 | 32);
        u8(b, ins.randomVolume);
        u8(b, ins.randomPanning);
        u16le(b, 0x0214);
        u8(b, 0);
        u8(b, 0);
        text(b, ins.name, 26);
        u8(b, ins.cutoff >= 0 ? 0x80 | ins.cutoff : 0);
        u8(b, ins.resonance >= 0 ? 0x80 | ins.resonance : 0);
        u8(b, 0);
        u8(b, 0);
        u16le(b, 0);
        keyboard(b, ins);
        envelope(b, ins.volumeEnvelope);
        envelope(b, ins.panningEnvelope);
        envelope(b, ins.pitchEnvelope);
    }
    b.resize(kInstrumentSize, 0);
    return b;
}

Bytes sampleHeader(const ItSample& s, uint32_t pointer) {
    Bytes b;
    text(b, "IMPS", 4);
    text(b, "", 13);
    u8(b, s.globalVolume);
    bool data = !s.frames.empty() || s.raw;
    u8(b, (data ? 1 : 0) | (s.sixteenBit ? 2 : 0) | (!s.right.empty() ? 4 : 0) | (s.compressed ? 8 : 0) |
              (s.loop ? 16 : 0) | (s.sustain ? 32 : 0) | (s.pingPong ? 64 : 0) | (s.sustainPingPong ? 128 : 0));
    u8(b, s.volume);
    text(b, s.name, 26);
    u8(b, (s.unsignedData ? 0 : 1) | (s.twice ? 4 : 0));
    u8(b, s.panning >= 0 ? 0x80 | s.panning : 32);
    u32le(b, s.length.value_or(static_cast<uint32_t>(s.frames.size())));
    u32le(b, s.loopStart);
    u32le(b, s.loopEnd);
    u32le(b, s.c5Speed);
    u32le(b, s.sustainStart);
    u32le(b, s.sustainEnd);
    u32le(b, s.pointer.value_or(pointer));
    for (int v : {s.vibSpeed, s.vibDepth, s.vibSweep, s.vibType}) u8(b, v);
    return b;
}

Bytes packPattern(const ItPattern& p) {
    if (p.packed) return *p.packed;
    Bytes out;
    for (int row = 0; row < p.rows; ++row) {
        for (const ItCell& c : p.cells) {
            if (c.row != row) continue;
            int mask = (c.note >= 0 ? 1 : 0) | (c.instrument ? 2 : 0) | (c.volume >= 0 ? 4 : 0) | (c.effect ? 8 : 0);
            if (!mask) continue;
            u8(out, (c.channel + 1) | 0x80);
            u8(out, mask);
            if (mask & 1) u8(out, c.note);
            if (mask & 2) u8(out, c.instrument);
            if (mask & 4) u8(out, c.volume);
            if (mask & 8) {
                u8(out, c.effect);
                u8(out, c.param);
            }
        }
        u8(out, 0);
    }
    return out;
}

}  // namespace

Bytes compressItFrames(const std::vector<int>& frames, bool sixteenBit, bool twice) {
    const size_t blockFrames = sixteenBit ? 0x4000 : 0x8000;
    Bytes out;
    for (size_t from = 0; from < frames.size(); from += blockFrames) {
        Bytes block = compressBlock(frames, from, std::min(blockFrames, frames.size() - from), sixteenBit, twice);
        u16le(out, static_cast<uint32_t>(block.size()));
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

Bytes writeIt(const ItSong& song, Marks* marks) {
    Marks local;
    Marks& m = marks ? *marks : local;
    int insNum = song.numInstruments.value_or(static_cast<int>(song.instruments.size()));
    int smpNum = song.numSamples.value_or(static_cast<int>(song.samples.size()));
    int patNum = song.numPatterns.value_or(static_cast<int>(song.patterns.size()));
    int ordNum = song.ordNum.value_or(static_cast<int>(song.orders.size()) + 1);

    Bytes b;
    m["header"] = 0;
    text(b, song.magic, 4);
    text(b, song.name, 26);
    u16le(b, 0x1004);
    for (int v : {ordNum, insNum, smpNum, patNum, song.cwt, song.cmwt}) u16le(b, v);
    u16le(b, song.flags | (song.instruments.empty() ? 0 : 4));
    u16le(b, 0);
    for (int v : {song.globalVolume, song.mixVolume, song.speed, song.tempo, 128, 0}) u8(b, v);
    u16le(b, 0);
    u32le(b, 0);
    u32le(b, 0);
    for (size_t c = 0; c < 64; ++c) u8(b, c < song.channelPanning.size() ? song.channelPanning[c] : 32);
    for (size_t c = 0; c < 64; ++c) u8(b, c < song.channelVolume.size() ? song.channelVolume[c] : 64);
    m["orders"] = b.size();
    for (int k = 0; k < ordNum; ++k) u8(b, k < int(song.orders.size()) ? song.orders[k] : 255);
    size_t offsets = b.size();
    b.resize(b.size() + 4 * size_t(insNum + smpNum + patNum), 0);

    for (size_t j = 0; j < song.instruments.size(); ++j) {
        m["instrument" + std::to_string(j)] = b.size();
        if (int(j) < insNum) put32(b, offsets + 4 * j, static_cast<uint32_t>(b.size()));
        Bytes ins = instrumentBytes(song.instruments[j], song.cmwt < 0x200);
        b.insert(b.end(), ins.begin(), ins.end());
    }
    std::vector<size_t> headers;
    for (size_t k = 0; k < song.samples.size(); ++k) {
        m["sample" + std::to_string(k)] = b.size();
        if (int(k) < smpNum) put32(b, offsets + 4 * (insNum + k), static_cast<uint32_t>(b.size()));
        headers.push_back(b.size());
        b.resize(b.size() + kSampleHeaderSize, 0);
    }
    for (size_t n = 0; n < song.patterns.size(); ++n) {
        m["pattern" + std::to_string(n)] = b.size();
        if (int(n) < patNum) put32(b, offsets + 4 * (insNum + smpNum + n), static_cast<uint32_t>(b.size()));
        Bytes packed = packPattern(song.patterns[n]);
        u16le(b, static_cast<uint32_t>(packed.size()));
        u16le(b, song.patterns[n].rows);
        u32le(b, 0);
        b.insert(b.end(), packed.begin(), packed.end());
    }
    for (size_t k = 0; k < song.samples.size(); ++k) {
        m["data" + std::to_string(k)] = b.size();
        Bytes header = sampleHeader(song.samples[k], static_cast<uint32_t>(b.size()));
        std::copy(header.begin(), header.end(), b.begin() + headers[k]);
        Bytes data = sampleBytes(song.samples[k]);
        b.insert(b.end(), data.begin(), data.end());
    }
    m["end"] = b.size();
    return b;
}

}  // namespace modwriter

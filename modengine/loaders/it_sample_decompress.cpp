// The compressed IT samples: blocks of bit-packed deltas whose width changes as the signal does. Each block
// starts with its byte count and holds at most 0x8000 frames (8-bit) or 0x4000 frames (16-bit); its bits are read
// low bit first. The deltas are integrated once, or twice for the later variant. Every read is bounded by the
// block and every write by the frames asked for, so a damaged stream gives silence or noise, never a read or
// write outside the buffers.
#include <cstdint>
#include <cstring>

#include "modengine/engine_internal.h"
#include "modengine/loaders/byte_reader.h"

namespace {

class BitReader {
public:
    BitReader(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}

    // The next `width` bits (1..17), low bit first; false once the block has no more bits.
    bool read(int width, uint32_t* value) {
        if (uint64_t(bit_) + uint64_t(width) > uint64_t(size_) * 8) return false;
        uint32_t v = 0;
        for (int k = 0; k < width; ++k, ++bit_) v |= uint32_t(data_[bit_ >> 3] >> (bit_ & 7) & 1) << k;
        *value = v;
        return true;
    }

private:
    const uint8_t* data_;
    uint32_t size_;
    uint32_t bit_ = 0;
};

// The layout of a sample width: the widest code (the plain delta plus one flag bit), the bits of the first
// method's new width, and the value range of the second method's width changes.
struct Width {
    int widest;     // 9 or 17
    int frameBits;  // 8 or 16
    int newWidthBits;
    int borderSpan;  // 8 or 16
};
constexpr Width kWidth8 = {9, 8, 3, 8};
constexpr Width kWidth16 = {17, 16, 4, 16};

// One block. Returns the frames written; a code that asks for an impossible width ends the block.
template <typename Frame>
uint32_t decodeBlock(const Width& w, BitReader& bits, Frame* out, uint32_t frames, bool twice) {
    int width = w.widest;
    int32_t d1 = 0, d2 = 0;
    uint32_t done = 0;
    while (done < frames) {
        uint32_t v;
        if (!bits.read(width, &v)) break;
        int changeTo = 0;
        if (width < 7) {  // one code, the top value, announces the new width in the next bits
            if (v == 1u << (width - 1)) {
                uint32_t n;
                if (!bits.read(w.newWidthBits, &n)) break;
                changeTo = int(n) + 1;
            }
        } else if (width < w.widest) {  // the codes just above a border announce a width each
            uint32_t border = ((w.frameBits == 8 ? 0xFFu : 0xFFFFu) >> (w.widest - width)) - w.borderSpan / 2;
            if (v > border && v <= border + w.borderSpan) changeTo = int(v - border);
        } else if (v & (1u << w.frameBits)) {  // widest: the flag bit announces the width in the low bits
            int next = int((v + 1) & 0xFF);
            if (next == 0 || next > w.widest) break;
            width = next;
            continue;
        }
        if (changeTo != 0) {
            width = changeTo < width ? changeTo : changeTo + 1;
            if (width > w.widest) break;
            continue;
        }
        // The value is a signed delta of `width` bits (the widest codes carry a whole frame).
        int bitsOfValue = width < w.frameBits ? width : w.frameBits;
        int32_t delta = int32_t(v & ((1u << bitsOfValue) - 1));
        if (delta & (1 << (bitsOfValue - 1))) delta -= 1 << bitsOfValue;
        d1 = static_cast<Frame>(d1 + delta);
        d2 = static_cast<Frame>(d2 + d1);
        out[done++] = static_cast<Frame>(twice ? d2 : d1);
    }
    return done;
}

template <typename Frame>
uint64_t decompress(const Width& w, ByteReader& r, Frame* out, uint32_t frames, bool twice) {
    const uint32_t blockFrames = w.frameBits == 8 ? 0x8000 : 0x4000;
    uint32_t done = 0;
    while (done < frames && r.has(2)) {
        uint16_t size = r.u16le();
        const uint8_t* block = r.take(size);
        if (!block) break;
        uint32_t want = frames - done < blockFrames ? frames - done : blockFrames;
        BitReader bits(block, size);
        uint32_t got = decodeBlock(w, bits, out + done, want, twice);
        // A block that ends early leaves its remaining frames silent, so later blocks stay where they belong.
        std::memset(out + done + got, 0, size_t(want - got) * sizeof(Frame));
        done += want;
    }
    std::memset(out + done, 0, size_t(frames - done) * sizeof(Frame));
    return done;
}

}  // namespace

void modItSkipCompressed(ByteReader& r, uint64_t decoded, uint64_t stored, bool wide) {
    const uint64_t blockFrames = wide ? 0x4000 : 0x8000;
    uint64_t covered = (decoded + blockFrames - 1) / blockFrames * blockFrames;
    for (; covered < stored && r.has(2); covered += blockFrames)
        if (!r.skip(r.u16le())) return;
}

uint64_t modItDecompress8(ByteReader& r, int8_t* out, uint32_t frames, bool twice) {
    return decompress(kWidth8, r, out, frames, twice);
}

uint64_t modItDecompress16(ByteReader& r, int16_t* out, uint32_t frames, bool twice) {
    return decompress(kWidth16, r, out, frames, twice);
}

// S3M loader: a 96-byte header with "SCRM" at 44, the order list, then paragraph pointers (units of 16 bytes) to
// the instrument headers and the packed patterns. Each instrument becomes a one-sample instrument, as a MOD
// sample does; its C4 speed becomes a relative note and finetune, and a stereo sample keeps both sides. Disabled
// channels are left out, so the song's channels are the enabled ones in their order. AdLib instruments load
// without a sample and play silent.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "modengine/effect_numbers.h"
#include "modengine/engine_internal.h"
#include "modengine/loaders/byte_reader.h"
#include "modengine/loaders/loader_common.h"

namespace {

constexpr uint64_t kHeaderSize = 96;
constexpr uint64_t kInstrumentHeader = 80;
constexpr int kFileChannels = 32;
constexpr int kRows = 64;
constexpr int kMaxVolume = 64;
constexpr int kOrderEnd = 255;  // "---": the song ends here
constexpr int kPanTableMarker = 252;
constexpr int kSampleType = 1;    // instrument types: 0 empty, 1 a sample, 2 and above AdLib
constexpr int kSampleLoops = 1;   // sample flags
constexpr int kSampleStereo = 2;  // the left channel's frames, then the right's
constexpr int kSample16Bit = 4;
constexpr int kSignedSamples = 1;      // the header's sample format: 1 signed, 2 unsigned
constexpr int kStereoMix = 0x80;       // master volume bit: the song plays in stereo
constexpr int kFastSlidesFlag = 0x40;  // header flag: volume slides on every tick
constexpr int kFastSlidesVersion = 0x1300;

// Channel types of the header: 0..7 play on the left, 8..15 on the right, 16..31 are AdLib channels; bit 7
// disables the channel.
constexpr int kChannelDisabled = 0x80;
constexpr int kFirstRightChannel = 8;
constexpr int kFirstAdlibChannel = 16;
constexpr int kLeftPanning = 0x33;
constexpr int kRightPanning = 0xCC;
constexpr int kCentrePanning = 128;

struct Header {
    int orders, instruments, patterns, flags, version, sampleFormat;
    int globalVolume, speed, tempo, masterVolume, panTable;
    uint8_t channelTypes[kFileChannels];
};

bool readHeader(ModContext* ctx, ByteReader& r, Header* h) {
    if (!r.has(kHeaderSize)) return false;
    r.bytes(ctx->songName, 20);  // the name has 28 bytes; the context keeps 20
    ctx->songName[20] = 0;
    r.seek(32);
    h->orders = r.u16le();
    h->instruments = r.u16le();
    h->patterns = r.u16le();
    h->flags = r.u16le();
    h->version = r.u16le();
    h->sampleFormat = r.u16le();
    const uint8_t* signature = r.take(4);
    if (!signature || std::memcmp(signature, "SCRM", 4) != 0) return false;
    h->globalVolume = r.u8();
    h->speed = r.u8();
    h->tempo = r.u8();
    h->masterVolume = r.u8();
    r.u8();  // click removal, a setting of the tracker's mixer
    h->panTable = r.u8();
    r.seek(64);
    r.bytes(h->channelTypes, kFileChannels);
    // Counts beyond what the song records hold are refused before anything is allocated.
    return !r.failed() && h->orders >= 1 && h->orders <= MOD_MAX_ORDERS && h->instruments <= MOD_MAX_INSTRUMENTS &&
           h->patterns <= MOD_MAX_PATTERNS;
}

// The order list without its skip markers; the end markers stay, and the song ends at the first.
bool readOrders(ModContext* ctx, ByteReader& r, const Header& h) {
    const uint8_t* orders = r.take(uint64_t(h.orders));
    if (!orders) return false;
    return modReadOrderList(ctx, orders, h.orders, MOD_ORDERS_KEEP_END, nullptr) >= 1 && ctx->orders[0] != kOrderEnd;
}

// The enabled channels in their order, and the panning each starts with: left or right by its type in a stereo
// song, the pan table's entry where it gives one (bit 5 set, 0..15 in the low bits), the centre in a mono song.
void setChannels(ModContext* ctx, const Header& h, const uint8_t* panTable, int* channelOf) {
    bool stereo = (h.masterVolume & kStereoMix) != 0;
    int n = 0;
    for (int c = 0; c < kFileChannels; ++c) {
        channelOf[c] = -1;
        int type = h.channelTypes[c];
        if (type & kChannelDisabled) continue;
        int pan = kCentrePanning;
        if (stereo && type < kFirstAdlibChannel) pan = type < kFirstRightChannel ? kLeftPanning : kRightPanning;
        if (stereo && panTable && (panTable[c] & 0x20)) pan = (panTable[c] & 15) * 17;
        ctx->channelPanning[n] = static_cast<uint8_t>(pan);
        channelOf[c] = n++;
    }
    ctx->numChannels = n;
}

// The frames of a sample, as the file stores them: `length` frames of one side, then the right side's as many
// when it is stereo.
struct SampleBytes {
    const uint8_t* data;
    uint64_t size;  // what the file holds from the data on
    uint64_t length;
    bool wide, stereo, unsignedData;
};

int32_t frameValue(const SampleBytes& b, uint64_t at) {
    int32_t v = b.wide ? int32_t(b.data[at] | b.data[at + 1] << 8) : int32_t(b.data[at]);
    int32_t half = b.wide ? 32768 : 128;
    if (b.unsignedData) return v - half;
    return v >= half ? v - 2 * half : v;
}

// One side's first `frames` frames as signed 8- or 16-bit values (side 1: the right side of a stereo sample);
// frames the file does not hold are silent.
template <typename Frame>
void readSide(const SampleBytes& b, int side, Frame* out, uint64_t frames) {
    uint64_t frameBytes = sizeof(Frame);
    for (uint64_t i = 0; i < frames; ++i) {
        uint64_t at = (uint64_t(side) * b.length + i) * frameBytes;
        out[i] = static_cast<Frame>(at + frameBytes <= b.size ? frameValue(b, at) : 0);
    }
}

// Stores the sample's frames, both sides of a stereo one, with its forward loop.
template <typename Frame>
bool storeSample(ModSample* s, const SampleBytes& b, uint64_t frames, ModLoop loop) {
    uint64_t sides = b.stereo ? 2 : 1;
    Frame* decoded = static_cast<Frame*>(std::calloc(size_t(frames * sides), sizeof(Frame)));
    if (!decoded) return false;
    for (uint64_t side = 0; side < sides; ++side) readSide(b, int(side), decoded + side * frames, frames);
    bool ok = modStoreFrames(s, decoded, b.stereo ? decoded + frames : nullptr, frames, loop);
    std::free(decoded);
    return ok;
}

// Reads instrument k's header at its paragraph pointer (0: an empty instrument) and its sample data.
bool readInstrument(ModContext* ctx, ByteReader& r, int k, uint16_t pointer, bool unsignedData) {
    ModInstrument* ins = MOD__NewInstrument();
    if (!ins) return false;
    ctx->instruments[k] = ins;
    ins->numSamples = 1;
    std::memset(ins->sampleMap, 0, sizeof ins->sampleMap);
    ModSample* s = MOD__NewSample();
    if (!s) return false;
    ctx->samples[k * MOD_SAMPLES_PER_INSTRUMENT] = s;
    s->panning = kCentrePanning;
    if (pointer == 0) return true;
    if (!r.seek(uint64_t(pointer) * 16) || !r.has(kInstrumentHeader)) return false;
    ins->type = r.u8();
    r.skip(12);  // the DOS file name
    uint64_t dataPointer = uint64_t(r.u8()) << 16;
    dataPointer |= r.u16le();
    uint64_t length = r.u32le();
    uint64_t loopStart = r.u32le();
    uint64_t loopEnd = r.u32le();
    s->volume = r.u8();
    if (s->volume > kMaxVolume) s->volume = kMaxVolume;
    r.skip(1);  // reserved
    int packing = r.u8();
    int flags = r.u8();
    modSetTuning(s, r.u32le());  // the C4 speed
    r.skip(12);
    r.bytes(ins->name, 22);  // the name has 28 bytes; the records keep 22
    ins->name[22] = 0;
    std::memcpy(s->name, ins->name, sizeof s->name);
    if (r.failed()) return false;

    // AdLib instruments, empty ones and packed sample data have nothing the mixer can play: their notes stop what
    // the channel played and sound nothing. The sample record keeps the name and volume all the same.
    if (ins->type != kSampleType || packing != 0 || length == 0) return true;
    // The frames the file holds, and no more, so that a header cannot make the loader allocate beyond the file;
    // a sample cut short by the end of the file keeps what is there.
    uint64_t offset = dataPointer * 16, end = r.position() + r.remaining();
    if (offset >= end) return true;
    r.seek(offset);
    SampleBytes bytes{nullptr,     end - offset, length, (flags & kSample16Bit) != 0, (flags & kSampleStereo) != 0,
                      unsignedData};
    bytes.data = r.take(bytes.size);
    bool wide = bytes.wide;
    uint64_t frames = std::min({length, kModMaxPlainFrames, bytes.size / (wide ? 2 : 1)});
    if (frames == 0) return true;
    ModLoop loop = {(flags & kSampleLoops) != 0, loopStart, std::min(loopEnd, frames), false};
    if (!(wide ? storeSample<int16_t>(s, bytes, frames, loop) : storeSample<int8_t>(s, bytes, frames, loop)))
        return false;
    for (ModSample*& note : ins->noteSamples) note = s;
    s->type = ((s->playFlags & MOD_PLAY_LOOP) ? 1 : 0) | (wide ? MOD_SAMPLE_16BIT : 0);
    return true;
}

// One packed cell: what byte (channel in bits 0-4; 0x20 note and instrument follow, 0x40 volume, 0x80 command and
// parameter), 0 ends the row. Notes are octave (high nibble) and semitone; 254 cuts the note, 255 is none.
void unpackCell(ModContext* ctx, ByteReader& r, int what, ModCell* cell) {
    int note = 0, instrument = 0, volume = -1, command = 0, param = 0;
    if (what & 0x20) {
        int n = r.u8();
        instrument = r.u8();
        if (n == 254)
            note = 97;  // key off, which cuts a note without a volume envelope
        else if (n < 0x80 && (n & 15) < 12)
            note = (n >> 4) * 12 + (n & 15) + 1;
    }
    if (what & 0x40) volume = r.u8();
    if (what & 0x80) {
        command = r.u8();
        param = r.u8();
    }
    if (!cell) return;  // a disabled channel: the bytes are read and dropped
    cell->note = static_cast<uint8_t>(note);
    cell->instrument = static_cast<uint8_t>(instrument);
    // A cell that names an instrument and no volume sets that instrument's volume, as the tracker does.
    if (volume < 0 && instrument >= 1 && instrument <= ctx->numInstruments)
        volume = ctx->samples[(instrument - 1) * MOD_SAMPLES_PER_INSTRUMENT]->volume;
    if (volume >= 0) cell->volumeColumn = static_cast<uint8_t>(0x10 + (volume > kMaxVolume ? kMaxVolume : volume));
    cell->effect = static_cast<uint8_t>(command >= MOD_S3M_A && command <= MOD_S3M_Z ? command : 0);
    cell->param = static_cast<uint8_t>(param);
}

// Pattern n at its paragraph pointer (0: 64 empty rows): a 16-bit length of the packed data, then the rows.
// Trackers have stored that length short of the rows, or without its own two bytes, so the rows are read until
// all 64 are complete whatever it says, bounded only by the end of the file; the rows not reached stay empty.
bool readPattern(ModContext* ctx, ByteReader& r, int n, uint16_t pointer, const int* channelOf) {
    if (!modNewPattern(ctx, n, kRows, ctx->numChannels)) return false;
    ModPattern* p = ctx->patterns[n];
    if (pointer == 0) return true;
    if (!r.seek(uint64_t(pointer) * 16) || !r.has(2)) return false;
    p->packedSize = r.u16le();
    uint64_t size = r.remaining();
    ByteReader packed(r.take(size), size);
    for (int row = 0; row < kRows && !packed.failed(); ++row) {
        for (int what = packed.u8(); what != 0 && !packed.failed(); what = packed.u8()) {
            int c = channelOf[what & 31];
            unpackCell(ctx, packed, what, c >= 0 ? &p->cells[row * ctx->numChannels + c] : nullptr);
        }
    }
    return true;
}

bool loadS3M(ModContext* ctx, ByteReader& r) {
    Header h;
    if (!readHeader(ctx, r, &h)) return false;
    if (!r.seek(kHeaderSize) || !readOrders(ctx, r, h)) return false;
    uint16_t instrumentPointers[MOD_MAX_INSTRUMENTS] = {};
    uint16_t patternPointers[MOD_MAX_PATTERNS] = {};
    for (int k = 0; k < h.instruments; ++k) instrumentPointers[k] = r.u16le();
    for (int n = 0; n < h.patterns; ++n) patternPointers[n] = r.u16le();
    const uint8_t* panTable = h.panTable == kPanTableMarker ? r.take(kFileChannels) : nullptr;
    if (r.failed()) return false;

    int channelOf[kFileChannels];
    setChannels(ctx, h, panTable, channelOf);
    if (ctx->numChannels == 0) return false;
    // An instrument-less song still has one (silent) instrument for the records' sake.
    ctx->numInstruments = h.instruments > 0 ? h.instruments : 1;
    ctx->numPatterns = h.patterns > 0 ? h.patterns : 1;
    bool unsignedData = h.sampleFormat != kSignedSamples;
    for (int k = 0; k < ctx->numInstruments; ++k)
        if (!readInstrument(ctx, r, k, instrumentPointers[k], unsignedData)) return false;
    for (int n = 0; n < ctx->numPatterns; ++n)
        if (!readPattern(ctx, r, n, patternPointers[n], channelOf)) return false;

    ctx->idText[0] = 0;
    ctx->idByte = 0;
    ctx->trackerName[0] = 0;
    ctx->version = h.version;
    ctx->headerSize = 0;
    ctx->restartPos = 0;
    bool fast = (h.flags & kFastSlidesFlag) || h.version == kFastSlidesVersion;
    ctx->songFlags = fast ? MOD_SONG_FAST_SLIDES : 0;  // Amiga periods
    ctx->defaultSpeed = h.speed == 0 || h.speed == 255 ? 6 : h.speed;
    ctx->defaultTempo = h.tempo <= 32 ? 125 : h.tempo;
    ctx->songVolume = h.globalVolume > kMaxVolume ? kMaxVolume : h.globalVolume;
    ctx->mixVolume = h.masterVolume;
    return true;
}

}  // namespace

int MOD__LoadS3M(ModContext* ctx, const void* data, size_t size) {
    if (!ctx) return 0;
    MOD__Unload(ctx);  // never build over records that would then leak
    ByteReader r(data, size);
    if (!loadS3M(ctx, r)) {
        MOD__Unload(ctx);
        return 0;
    }
    return -1;
}

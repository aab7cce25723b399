// IT loader: the header with its orders and offset tables, instruments in both layouts, samples (8 or 16 bits,
// signed or unsigned, mono or stereo, plain or compressed) with their loops, sustain loops and auto-vibrato, and
// the packed patterns. Cells keep the file's own notes, commands and volume-column bytes (the IT player reads
// them); samples become the engine's looping or fading samples, mono or stereo as stored, and a sample with a
// sustain loop gets a second copy that loops there, played while the key is held.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "modengine/engine_internal.h"
#include "modengine/loaders/byte_reader.h"
#include "modengine/loaders/loader_common.h"

namespace {

constexpr uint64_t kHeaderSize = 0xC0;
constexpr uint64_t kInstrumentSize = 554;
constexpr uint64_t kSampleHeaderSize = 80;
constexpr uint64_t kPatternHeaderSize = 8;
constexpr int kMaxRows = 1024;
constexpr int kFileChannels = 64;
constexpr int kDisabledChannel = 128;
// The samples take the first half of the context's sample slots and their sustain-loop copies the second.
constexpr int kMaxSamples = MOD_MAX_SAMPLES / 2;
constexpr int kEmptyPatternRows = 64;

// Header flags and sample flags as stored.
constexpr int kFlagInstruments = 4;
constexpr int kFlagLinear = 8;
constexpr int kSampleHasData = 1;
constexpr int kSample16Bit = 2;
constexpr int kSampleStereo = 4;
constexpr int kSampleCompressed = 8;
constexpr int kSampleLoop = 16;
constexpr int kSampleSustain = 32;
constexpr int kSamplePingPong = 64;
constexpr int kSampleSustainPingPong = 128;
constexpr int kConvertSigned = 1;
constexpr int kConvertBigEndian = 2;
constexpr int kConvertDelta = 4;  // compressed samples: the later variant, integrated twice

struct Header {
    int ordNum, insNum, smpNum, patNum, cwt, cmwt;
    uint64_t instrumentOffset[MOD_MAX_INSTRUMENTS];
    uint64_t sampleOffset[kMaxSamples];
    uint64_t patternOffset[MOD_MAX_PATTERNS];
    int orderIndex[MOD_MAX_ORDERS];  // the order each stored order position plays, after "+++" entries go
};

bool readOrders(ModContext* ctx, ByteReader& r, Header* h) {
    const uint8_t* stored = r.take(uint64_t(h->ordNum));
    return stored && modReadOrderList(ctx, stored, h->ordNum, MOD_ORDERS_STOP_AT_END, h->orderIndex) > 0;
}

bool readOffsets(ByteReader& r, uint64_t* offsets, int count) {
    if (!r.has(uint64_t(count) * 4)) return false;
    for (int k = 0; k < count; ++k) offsets[k] = r.u32le();
    return true;
}

bool readHeader(ModContext* ctx, ByteReader& r, Header* h) {
    if (!r.has(kHeaderSize)) return false;
    char magic[4];
    r.bytes(magic, 4);
    if (std::memcmp(magic, "IMPM", 4) != 0) return false;
    r.bytes(ctx->songName, 20);
    ctx->songName[20] = 0;
    r.skip(6 + 2);  // the rest of the name, the pattern highlight
    h->ordNum = r.u16le();
    h->insNum = r.u16le();
    h->smpNum = r.u16le();
    h->patNum = r.u16le();
    h->cwt = r.u16le();
    h->cmwt = r.u16le();
    ctx->version = h->cmwt;
    ctx->itFlags = r.u16le();
    r.skip(2);  // special: message and MIDI configuration, not used
    int globalVolume = r.u8();
    ctx->mixVolume = r.u8();
    ctx->defaultSpeed = r.u8();
    ctx->defaultTempo = r.u8();
    r.skip(2 + 2 + 4 + 4);  // separation, pitch wheel depth, message length and offset, reserved
    for (int c = 0; c < kFileChannels; ++c) ctx->channelPanning[c] = r.u8();
    for (int c = 0; c < kFileChannels; ++c) {
        int volume = r.u8();
        ctx->itChannelVolume[c] = volume > 64 ? 64 : volume;
    }
    ctx->restartPos = 0;
    ctx->songFlags = (ctx->itFlags & kFlagLinear) ? MOD_SONG_LINEAR : 0;
    ctx->songVolume = globalVolume > 128 ? 128 : globalVolume;
    if (h->insNum > MOD_MAX_INSTRUMENTS || h->smpNum > kMaxSamples || h->patNum > MOD_MAX_PATTERNS) return false;
    if (!(ctx->itFlags & kFlagInstruments) && h->smpNum > MOD_MAX_INSTRUMENTS) return false;
    if (!readOrders(ctx, r, h)) return false;
    return readOffsets(r, h->instrumentOffset, h->insNum) && readOffsets(r, h->sampleOffset, h->smpNum) &&
           readOffsets(r, h->patternOffset, h->patNum);
}

// Envelopes ------------------------------------------------------------------------------------------------

// Keeps point numbers inside the envelope and ticks rising, so that the player's walk needs no checks.
void settleEnvelope(ModItEnvelope* e) {
    if (e->numPoints > MOD_IT_ENV_POINTS) e->numPoints = MOD_IT_ENV_POINTS;
    if (e->numPoints < 2) e->flags &= ~MOD_ENV_ON;
    int last = e->numPoints > 0 ? e->numPoints - 1 : 0;
    for (int32_t* p : {&e->loopStart, &e->loopEnd, &e->sustainStart, &e->sustainEnd})
        if (*p > last) *p = last;
    if (e->loopStart > e->loopEnd) e->flags &= ~MOD_ENV_LOOP;
    if (e->sustainStart > e->sustainEnd) e->flags &= ~MOD_ENV_SUSTAIN_LOOP;
    for (int k = 1; k < e->numPoints; ++k)
        if (e->points[k].tick < e->points[k - 1].tick) e->points[k].tick = e->points[k - 1].tick;
}

void readNewEnvelope(ByteReader& r, ModItEnvelope* e, int low, int high) {
    int flags = r.u8();
    e->flags = ((flags & 1) ? MOD_ENV_ON : 0) | ((flags & 2) ? MOD_ENV_LOOP : 0) |
               ((flags & 4) ? MOD_ENV_SUSTAIN_LOOP : 0) | ((flags & 8) ? MOD_ENV_CARRY : 0) |
               ((flags & 0x80) ? MOD_ENV_FILTER : 0);
    e->numPoints = r.u8();
    e->loopStart = r.u8();
    e->loopEnd = r.u8();
    e->sustainStart = r.u8();
    e->sustainEnd = r.u8();
    for (ModItEnvPoint& p : e->points) {
        int value = static_cast<int8_t>(r.u8());
        p.value = static_cast<int16_t>(value < low ? low : (value > high ? high : value));
        p.tick = r.u16le();
    }
    r.skip(1);
    settleEnvelope(e);
}

// Instruments ----------------------------------------------------------------------------------------------

ModInstrument* newInstrument(ModContext* ctx, int j) {
    ModInstrument* ins = MOD__NewInstrument();
    if (!ins) return nullptr;
    ctx->instruments[j] = ins;
    ins->numSamples = 1;
    ins->globalVolume = 128;
    ins->defaultPanning = -1;
    ins->filterCutoff = -1;
    ins->filterResonance = -1;
    ins->pitchPanCentre = 60;
    return ins;
}

// The keyboard table: a played note and a sample (counted from 1) for each of the 120 notes.
void readKeyboard(ModContext* ctx, ModInstrument* ins, ByteReader& r, int numSamples) {
    for (int n = 0; n < MOD_IT_NOTES; ++n) {
        int note = r.u8();
        int sample = r.u8();
        ins->noteMap[n] = static_cast<uint8_t>(note < MOD_IT_NOTES ? note : n);
        ins->itNoteSamples[n] = (sample >= 1 && sample <= numSamples) ? ctx->samples[sample - 1] : nullptr;
    }
}

void readOldInstrument(ModContext* ctx, ModInstrument* ins, ByteReader& r, int numSamples) {
    int flags = r.u8();
    ModItEnvelope* vol = &ins->itEnv[0];
    vol->flags =
        ((flags & 1) ? MOD_ENV_ON : 0) | ((flags & 2) ? MOD_ENV_LOOP : 0) | ((flags & 4) ? MOD_ENV_SUSTAIN_LOOP : 0);
    vol->loopStart = r.u8();
    vol->loopEnd = r.u8();
    vol->sustainStart = r.u8();
    vol->sustainEnd = r.u8();
    r.skip(2);
    ins->itFadeout = r.u16le() * 2;  // this layout counts its fade out of 512
    ins->newNoteAction = r.u8() & 3;
    bool duplicateCheck = r.u8() != 0;
    ins->duplicateCheck = duplicateCheck ? MOD_DCT_NOTE : MOD_DCT_OFF;
    ins->duplicateAction = MOD_NNA_CUT;
    r.skip(2 + 1 + 1);  // tracker version, sample count, reserved
    r.bytes(ins->name, 22);
    ins->name[22] = 0;
    r.skip(4 + 6);
    readKeyboard(ctx, ins, r, numSamples);
    r.skip(200);  // the volume envelope drawn tick by tick; its points follow
    int count = 0;
    for (int k = 0; k < MOD_IT_ENV_POINTS; ++k) {
        int tick = r.u8();
        int value = r.u8();
        if (tick == 0xFF || count < k) continue;  // 0xFF ends the list
        vol->points[count].tick = static_cast<uint16_t>(tick);
        vol->points[count].value = static_cast<int16_t>(value > 64 ? 64 : value);
        ++count;
    }
    vol->numPoints = count;
    settleEnvelope(vol);
}

void readNewInstrument(ModContext* ctx, ModInstrument* ins, ByteReader& r, int numSamples) {
    ins->newNoteAction = r.u8() & 3;
    ins->duplicateCheck = r.u8() & 3;
    int action = r.u8();
    static constexpr int kAction[4] = {MOD_NNA_CUT, MOD_NNA_NOTE_OFF, MOD_NNA_FADE, MOD_NNA_CUT};
    ins->duplicateAction = kAction[action & 3];
    ins->itFadeout = r.u16le();
    if (ins->itFadeout > 1024) ins->itFadeout = 1024;
    ins->pitchPanSeparation = static_cast<int8_t>(r.u8());
    if (ins->pitchPanSeparation < -32 || ins->pitchPanSeparation > 32) ins->pitchPanSeparation = 0;
    ins->pitchPanCentre = r.u8();
    if (ins->pitchPanCentre >= MOD_IT_NOTES) ins->pitchPanCentre = 60;
    int globalVolume = r.u8();
    ins->globalVolume = globalVolume > 128 ? 128 : globalVolume;
    int panning = r.u8();
    ins->defaultPanning = (panning & 0x80) ? -1 : (panning > 64 ? 64 : panning);
    int randomVolume = r.u8();
    ins->randomVolume = randomVolume > 100 ? 100 : randomVolume;
    int randomPanning = r.u8();
    ins->randomPanning = randomPanning > 64 ? 64 : randomPanning;
    r.skip(2 + 1 + 1);  // tracker version, sample count, reserved
    r.bytes(ins->name, 22);
    ins->name[22] = 0;
    r.skip(4);
    int cutoff = r.u8();
    int resonance = r.u8();
    ins->filterCutoff = (cutoff & 0x80) ? cutoff & 0x7F : -1;
    ins->filterResonance = (resonance & 0x80) ? resonance & 0x7F : -1;
    r.skip(4);  // MIDI channel, program and bank
    readKeyboard(ctx, ins, r, numSamples);
    readNewEnvelope(r, &ins->itEnv[0], 0, 64);
    readNewEnvelope(r, &ins->itEnv[1], -32, 32);
    readNewEnvelope(r, &ins->itEnv[2], -32, 32);
}

bool readInstrument(ModContext* ctx, ByteReader& r, const Header& h, int j) {
    ModInstrument* ins = newInstrument(ctx, j);
    if (!ins) return false;
    if (!r.seek(h.instrumentOffset[j]) || !r.has(kInstrumentSize)) return false;
    char magic[4];
    r.bytes(magic, 4);
    if (std::memcmp(magic, "IMPI", 4) != 0) return false;
    r.skip(12 + 1);  // file name and its terminator
    if (h.cmwt < 0x200)
        readOldInstrument(ctx, ins, r, h.smpNum);
    else
        readNewInstrument(ctx, ins, r, h.smpNum);
    return !r.failed();
}

// Without instruments the cells name samples: each becomes an instrument that plays it on every note.
bool sampleInstruments(ModContext* ctx, int count) {
    for (int j = 0; j < count; ++j) {
        ModInstrument* ins = newInstrument(ctx, j);
        if (!ins) return false;
        std::memcpy(ins->name, ctx->samples[j]->name, sizeof ins->name);
        for (int n = 0; n < MOD_IT_NOTES; ++n) {
            ins->noteMap[n] = static_cast<uint8_t>(n);
            ins->itNoteSamples[n] = ctx->samples[j];
        }
    }
    return true;
}

// Samples --------------------------------------------------------------------------------------------------

struct SampleHeader {
    int flags, convert;
    uint64_t length, loopStart, loopEnd, sustainStart, sustainEnd, pointer;
};

bool readSampleHeader(ModSample* s, SampleHeader* h, ByteReader& r, uint64_t offset) {
    if (!r.seek(offset) || !r.has(kSampleHeaderSize)) return false;
    char magic[4];
    r.bytes(magic, 4);
    if (std::memcmp(magic, "IMPS", 4) != 0) return false;
    r.skip(12 + 1);
    int globalVolume = r.u8();
    s->globalVolume = globalVolume > 64 ? 64 : globalVolume;
    h->flags = r.u8();
    s->volume = r.u8();
    if (s->volume > 64) s->volume = 64;
    r.bytes(s->name, 22);
    s->name[22] = 0;
    r.skip(4);
    h->convert = r.u8();
    int panning = r.u8();
    s->ownPanning = (panning & 0x80) ? -1 : 0;
    s->panning = (panning & 0x7F) > 64 ? 255 : (panning & 0x7F) * 4;
    if (s->panning > 255) s->panning = 255;
    h->length = r.u32le();
    h->loopStart = r.u32le();
    h->loopEnd = r.u32le();
    modSetTuning(s, r.u32le());  // the speed at C-5
    h->sustainStart = r.u32le();
    h->sustainEnd = r.u32le();
    h->pointer = r.u32le();
    s->vibSpeed = r.u8();
    s->vibDepth = r.u8();
    s->vibSweep = r.u8();
    s->vibType = r.u8() & 3;
    if (s->vibDepth > 64) s->vibDepth = 64;
    s->type = (h->flags & kSample16Bit) ? MOD_SAMPLE_16BIT : 0;
    return true;
}

// Reads `frames` frames of one side into out, as 8- or 16-bit signed values.
template <typename Frame>
bool readPlain(ByteReader& r, const SampleHeader& h, Frame* out, uint64_t frames, uint64_t stride) {
    const uint8_t* bytes = r.take(frames * sizeof(Frame));
    if (!bytes) return false;
    bool flip = !(h.convert & kConvertSigned);
    for (uint64_t k = 0; k < frames; ++k) {
        int32_t v;
        if (sizeof(Frame) == 1) {
            v = static_cast<int8_t>(bytes[k] ^ (flip ? 0x80 : 0));
        } else {
            const uint8_t* p = bytes + 2 * k;
            uint16_t w = (h.convert & kConvertBigEndian) ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[0] | p[1] << 8);
            v = static_cast<int16_t>(w ^ (flip ? 0x8000 : 0));
        }
        out[k * stride] = static_cast<Frame>(v);
    }
    return true;
}

uint64_t decompressSide(ByteReader& r, int8_t* out, uint32_t frames, bool twice) {
    return modItDecompress8(r, out, frames, twice);
}
uint64_t decompressSide(ByteReader& r, int16_t* out, uint32_t frames, bool twice) {
    return modItDecompress16(r, out, frames, twice);
}

// Reads the first `frames` frames of each side of a mono or stereo sample into `out` (2 * frames room); a side
// holds h.length frames, so when the sample is cut to fewer the right side is read from where the file stores
// it, past the rest of the left.
template <typename Frame>
bool readFrames(ByteReader& r, const SampleHeader& h, Frame* out, uint64_t frames) {
    bool stereo = h.flags & kSampleStereo;
    Frame* right = out + frames;
    if (h.flags & kSampleCompressed) {
        bool twice = h.convert & kConvertDelta;
        decompressSide(r, out, static_cast<uint32_t>(frames), twice);
        if (stereo) {
            modItSkipCompressed(r, frames, h.length, sizeof(Frame) == 2);
            decompressSide(r, right, static_cast<uint32_t>(frames), twice);
        }
    } else {
        if (!readPlain(r, h, out, frames, 1)) return false;
        if (stereo && !(r.skip((h.length - frames) * sizeof(Frame)) && readPlain(r, h, right, frames, 1))) return false;
    }
    return true;
}

template <typename Frame>
bool buildSamples(ModContext* ctx, ByteReader& r, const SampleHeader& h, int k) {
    ModSample* s = ctx->samples[k];
    // Plain frames must all be in the file; compressed ones take at least a bit each.
    uint64_t sides = (h.flags & kSampleStereo) ? 2 : 1;
    uint64_t limit = (h.flags & kSampleCompressed) ? r.remaining() * 8 : r.remaining() / (sizeof(Frame) * sides);
    uint64_t frames = h.length < limit ? h.length : limit;
    if (!(h.flags & kSampleCompressed) && h.length > limit) return false;
    if (frames > kModMaxLoopedFrames) frames = kModMaxLoopedFrames;
    if (frames == 0) return true;
    Frame* decoded = static_cast<Frame*>(std::calloc(frames * 2, sizeof(Frame)));
    if (!decoded) return false;
    bool ok = readFrames(r, h, decoded, frames);
    const Frame* right = (h.flags & kSampleStereo) ? decoded + frames : nullptr;
    ModLoop loop = {(h.flags & kSampleLoop) != 0, h.loopStart, h.loopEnd, (h.flags & kSamplePingPong) != 0};
    ModLoop sustain = {(h.flags & kSampleSustain) != 0, h.sustainStart, h.sustainEnd,
                       (h.flags & kSampleSustainPingPong) != 0};
    if (ok) ok = modStoreFrames(s, decoded, right, frames, loop);
    if (ok && sustain.on && sustain.start < sustain.end && sustain.end <= frames) {
        ModSample* held = MOD__NewSample();
        ok = held != nullptr;
        if (ok) {
            ctx->samples[kMaxSamples + k] = held;
            *held = *s;
            held->data = nullptr;
            held->rightData = nullptr;
            held->sustainLoop = nullptr;
            ok = modStoreFrames(held, decoded, right, frames, sustain);
            s->sustainLoop = held;
            s->sustainEnd = static_cast<int32_t>(sustain.end);
        }
    }
    std::free(decoded);
    return ok;
}

bool readSample(ModContext* ctx, ByteReader& r, const Header& h, int k) {
    ModSample* s = MOD__NewSample();
    if (!s) return false;
    ctx->samples[k] = s;
    SampleHeader sh;
    if (!readSampleHeader(s, &sh, r, h.sampleOffset[k])) return false;
    if (!(sh.flags & kSampleHasData) || sh.length == 0) return true;
    if (!r.seek(sh.pointer)) return false;
    if (sh.flags & kSample16Bit) return buildSamples<int16_t>(ctx, r, sh, k);
    return buildSamples<int8_t>(ctx, r, sh, k);
}

// Patterns -------------------------------------------------------------------------------------------------

// What the packed data repeats per channel: the last mask and the last value of each field.
struct Packing {
    uint8_t mask[kFileChannels];
    ModCell last[kFileChannels];
};

uint8_t itCellNote(int note) {
    if (note < MOD_IT_NOTES) return static_cast<uint8_t>(note + 1);
    if (note == 255) return kItNoteOff;
    if (note == 254) return kItNoteCut;
    return kItNoteFade;
}

// Unpacks the rows of one pattern into a grid of 64 channels; returns the highest channel that holds anything.
int unpackPattern(const uint8_t* data, uint64_t size, int rows, ModCell* grid) {
    Packing p{};
    uint64_t i = 0;
    int highest = -1;
    auto next = [&](uint8_t* v) {
        if (i >= size) return false;
        *v = data[i++];
        return true;
    };
    for (int row = 0; row < rows;) {
        uint8_t cv;
        if (!next(&cv)) break;
        if (cv == 0) {
            ++row;
            continue;
        }
        int c = (cv - 1) & 63;
        if ((cv & 0x80) && !next(&p.mask[c])) break;
        uint8_t m = p.mask[c];
        ModCell& last = p.last[c];
        ModCell& cell = grid[size_t(row) * kFileChannels + c];
        uint8_t b, param;
        if ((m & 1) && next(&b)) last.note = itCellNote(b);
        if ((m & 2) && next(&b)) last.instrument = b;
        if ((m & 4) && next(&b)) last.volumeColumn = static_cast<uint8_t>(b > 212 ? 0 : b + 1);
        if ((m & 8) && next(&b) && next(&param)) {
            last.effect = b <= 26 ? b : 0;
            last.param = param;
        }
        if (m & 0x11) cell.note = last.note;
        if (m & 0x22) cell.instrument = last.instrument;
        if (m & 0x44) cell.volumeColumn = last.volumeColumn;
        if (m & 0x88) {
            cell.effect = last.effect;
            cell.param = last.param;
        }
        if (m && c > highest) highest = c;
    }
    return highest;
}

// Reads a pattern into a 64-channel grid (narrowed once the song's channel count is known); highest channel
// used in *highest.
bool readPattern(ModContext* ctx, ByteReader& r, const Header& h, int n, int* highest) {
    if (h.patternOffset[n] == 0) return modNewPattern(ctx, n, kEmptyPatternRows, kFileChannels);
    if (!r.seek(h.patternOffset[n]) || !r.has(kPatternHeaderSize)) return false;
    uint64_t size = r.u16le();
    int rows = r.u16le();
    r.skip(4);
    if (rows < 1 || rows > kMaxRows) return false;
    const uint8_t* data = r.take(size);
    if (!data) return false;
    if (!modNewPattern(ctx, n, rows, kFileChannels)) return false;
    int used = unpackPattern(data, size, rows, ctx->patterns[n]->cells);
    if (used > *highest) *highest = used;
    return true;
}

// Keeps the first `channels` of each row; a disabled channel plays nothing; jumps name orders after "+++" go.
void settleCells(ModContext* ctx, const Header& h, int channels) {
    for (ModPattern* p : ctx->patterns) {
        if (!p) continue;
        for (int row = 0; row < p->numRows; ++row) {
            ModCell* src = p->cells + size_t(row) * kFileChannels;
            ModCell* dst = p->cells + size_t(row) * channels;
            for (int c = 0; c < channels; ++c) {
                ModCell cell = src[c];
                if (ctx->channelPanning[c] & kDisabledChannel) cell = ModCell{};
                if (cell.effect == kItPositionJump) cell.param = static_cast<uint8_t>(h.orderIndex[cell.param]);
                dst[c] = cell;
            }
        }
    }
}

bool readPatterns(ModContext* ctx, ByteReader& r, const Header& h) {
    int highest = 0;
    for (int n = 0; n < h.patNum; ++n)
        if (!readPattern(ctx, r, h, n, &highest)) return false;
    ctx->numChannels = highest + 1;
    settleCells(ctx, h, ctx->numChannels);
    // Orders may name patterns the file does not hold: they play as empty patterns, and the song's patterns
    // run up to the highest one named.
    ctx->numPatterns = h.patNum > 0 ? h.patNum : 1;
    for (int k = 0; k < ctx->songLength; ++k)
        if (ctx->orders[k] >= ctx->numPatterns) ctx->numPatterns = ctx->orders[k] + 1;
    for (int n = 0; n < ctx->numPatterns; ++n)
        if (!ctx->patterns[n] && !modNewPattern(ctx, n, kEmptyPatternRows, ctx->numChannels)) return false;
    return true;
}

bool loadIT(ModContext* ctx, ByteReader& r) {
    Header* h = static_cast<Header*>(std::calloc(1, sizeof(Header)));
    if (!h) return false;
    bool ok = readHeader(ctx, r, h);
    ctx->numSamples = h->smpNum;
    for (int k = 0; ok && k < h->smpNum; ++k) ok = readSample(ctx, r, *h, k);
    if (ok && (ctx->itFlags & kFlagInstruments)) {
        ctx->numInstruments = h->insNum;
        for (int j = 0; ok && j < h->insNum; ++j) ok = readInstrument(ctx, r, *h, j);
    } else if (ok) {
        ctx->numInstruments = h->smpNum;
        ok = sampleInstruments(ctx, h->smpNum);
    }
    // A song without instruments or samples keeps one silent instrument, as every song has at least one.
    if (ok && ctx->numInstruments == 0) {
        ctx->numInstruments = 1;
        ok = newInstrument(ctx, 0) != nullptr;
    }
    if (ok) ok = readPatterns(ctx, r, *h);
    std::free(h);
    return ok;
}

}  // namespace

int MOD__LoadIT(ModContext* ctx, const void* data, size_t size) {
    if (!ctx) return 0;
    MOD__Unload(ctx);  // never build over records that would then leak
    ByteReader r(data, size);
    if (!loadIT(ctx, r)) {
        MOD__Unload(ctx);
        return 0;
    }
    return -1;
}

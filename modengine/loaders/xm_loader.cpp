// XM loader: header, packed patterns, instruments with envelopes, delta-coded 8- and 16-bit samples.
// Envelopes become per-tick tables and ping-pong loops become forward loops, so that the player and the mixer
// only read.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "modengine/engine_internal.h"
#include "modengine/loaders/byte_reader.h"
#include "modengine/loaders/loader_common.h"

namespace {

constexpr uint64_t kMinFileSize = 60;
constexpr uint64_t kHeaderFields = 276;  // from offset 60: header size up to the end of the order table
constexpr uint64_t kPatternHeader = 9;
constexpr uint64_t kShortInstrumentHeader = 29;
constexpr uint64_t kInstrumentHeader = 243;
constexpr uint64_t kSampleHeader = 40;
constexpr int kMaxEnvTick = MOD_ENV_TICKS - 1;

// What a sample header says, in bytes and unsigned as in the file, until the sample is prepared.
struct SampleSpan {
    uint64_t length;
    uint64_t loopStart;
    uint64_t loopLength;
};

bool readHeader(ModContext* ctx, ByteReader& r) {
    if (!r.has(kMinFileSize)) return false;
    r.bytes(ctx->idText, 17);
    r.bytes(ctx->songName, 20);
    ctx->songName[20] = 0;
    ctx->idByte = r.u8();
    r.bytes(ctx->trackerName, 20);
    ctx->trackerName[20] = 0;
    ctx->version = r.u16le();
    if (std::memcmp(ctx->idText, "Extended Module:", 16) != 0 || ctx->idByte != 26 || ctx->version < 0x0103)
        return false;

    if (!r.has(kHeaderFields)) return false;
    uint32_t headerSize = r.u32le();
    ctx->headerSize = static_cast<int32_t>(headerSize);
    ctx->songLength = r.u16le();
    ctx->restartPos = r.u16le();
    ctx->numChannels = r.u16le();
    ctx->numPatterns = r.u16le();
    ctx->numInstruments = r.u16le();
    ctx->songFlags = r.u16le();
    ctx->defaultSpeed = r.u16le();
    ctx->defaultTempo = r.u16le();
    r.bytes(ctx->orders, MOD_MAX_ORDERS);
    if (!r.seek(60 + uint64_t(headerSize))) return false;

    return ctx->songLength >= 1 && ctx->songLength <= MOD_MAX_ORDERS && ctx->numChannels >= 1 &&
           ctx->numChannels <= MOD_MAX_CHANNELS && ctx->numPatterns >= 1 && ctx->numPatterns <= MOD_MAX_PATTERNS &&
           ctx->numInstruments >= 1 && ctx->numInstruments <= MOD_MAX_INSTRUMENTS;
}

// Unpacks cells until the packed bytes or the pattern's cells run out. Data for cells beyond the pattern is
// ignored; a last cell cut short by the end of the data keeps the fields that are present.
void unpackCells(const uint8_t* src, uint64_t size, ModCell* cells, uint64_t numCells) {
    uint64_t i = 0;
    for (uint64_t cell = 0; i < size && cell < numCells; ++cell) {
        uint8_t fields[5] = {0, 0, 0, 0, 0};
        uint8_t b = src[i++];
        int mask;
        if (b & 0x80) {
            mask = b & 0x1F;  // note, instrument, volume column, effect, parameter
        } else {
            fields[0] = b;
            mask = 0x1E;  // an unpacked cell: the four other fields follow
        }
        for (int k = 0; k < 5 && i < size; ++k)
            if (mask & (1 << k)) fields[k] = src[i++];
        cells[cell] = ModCell{fields[0], fields[1], fields[2], fields[3], fields[4]};
    }
}

bool readPattern(ModContext* ctx, ByteReader& r, int n) {
    ModPattern* p = MOD__NewPattern();
    if (!p) return false;
    ctx->patterns[n] = p;
    if (!r.has(kPatternHeader)) return false;
    p->headerLength = static_cast<int32_t>(r.u32le());  // kept; the data always follows the 9 header bytes
    p->packingType = r.u8();
    p->numRows = r.u16le();
    p->packedSize = r.u16le();
    if (p->numRows == 0 || !r.has(uint64_t(p->packedSize))) return false;
    uint64_t numCells = uint64_t(p->numRows) * ctx->numChannels;
    p->cells = static_cast<ModCell*>(std::calloc(numCells, sizeof(ModCell)));
    if (!p->cells) return false;
    unpackCells(r.take(uint64_t(p->packedSize)), uint64_t(p->packedSize), p->cells, numCells);
    return true;
}

// Turns an envelope that is on into its per-tick table; sustain and loop become ticks instead of point numbers.
void buildEnvelope(ModEnvPoint* points, int32_t count, int32_t* sustain, int32_t* loopStart, int32_t* loopEnd,
                   int32_t* type, uint8_t* table) {
    for (int k = 0; k < MOD_ENV_POINTS; ++k) {
        points[k].x = std::min<uint16_t>(points[k].x, kMaxEnvTick);
        points[k].y = std::min<uint16_t>(points[k].y, 255);
    }
    for (int k = 0; k + 1 < count; ++k) {
        int x0 = points[k].x, y0 = points[k].y, x1 = points[k + 1].x, y1 = points[k + 1].y;
        for (int m = 0; m < x1 - x0; ++m) table[x0 + m] = static_cast<uint8_t>(y0 + (y1 - y0) * m / (x1 - x0));
        if (k + 2 == count)
            for (int t = x1; t <= kMaxEnvTick; ++t) table[t] = static_cast<uint8_t>(y1);
    }
    *sustain = points[*sustain].x;
    *loopStart = points[*loopStart].x;
    *loopEnd = points[*loopEnd].x;
    if (*loopStart == *loopEnd) *type &= ~MOD_ENV_LOOP;
}

void readEnvelope(ByteReader& r, ModEnvPoint* points) {
    for (int k = 0; k < MOD_ENV_POINTS; ++k) {
        points[k].x = r.u16le();
        points[k].y = r.u16le();
    }
}

// Reads the fields from offset 29 up to the fadeout's reserved word.
void readInstrumentBody(ModInstrument* ins, ByteReader& r) {
    ins->sampleHeaderSize = static_cast<int32_t>(r.u32le());
    r.bytes(ins->sampleMap, MOD_NUM_NOTES);
    readEnvelope(r, ins->volEnv);
    readEnvelope(r, ins->panEnv);
    ins->numVolPoints = std::min<int32_t>(r.u8(), MOD_ENV_POINTS);
    ins->numPanPoints = std::min<int32_t>(r.u8(), MOD_ENV_POINTS);
    int32_t* pointNumbers[6] = {&ins->volSustain, &ins->volLoopStart, &ins->volLoopEnd,
                                &ins->panSustain, &ins->panLoopStart, &ins->panLoopEnd};
    for (int32_t* p : pointNumbers) *p = std::min<int32_t>(r.u8(), MOD_ENV_POINTS - 1);
    ins->volType = r.u8();
    ins->panType = r.u8();
    ins->vibType = r.u8();
    ins->vibSweep = r.u8();
    ins->vibDepth = r.u8();
    ins->vibRate = r.u8();
    ins->fadeout = r.u16le();
    ins->reserved = r.u16le();
}

// Reads one sample header and settles its loop.
bool readSampleHeader(ModSample* s, SampleSpan* span, ByteReader& r, uint32_t headerSize) {
    if (!r.has(kSampleHeader)) return false;
    uint64_t start = r.position();
    span->length = r.u32le();
    span->loopStart = r.u32le();
    span->loopLength = r.u32le();
    s->volume = r.u8();
    s->finetune = static_cast<int8_t>(r.u8());
    s->type = r.u8();
    s->panning = r.u8();
    s->relativeNote = static_cast<int8_t>(r.u8());
    s->reserved = r.u8();
    r.bytes(s->name, 22);
    s->name[22] = 0;
    if (!r.seek(start + headerSize)) return false;

    if (span->loopLength == 0 || span->length == 0) {
        s->type &= ~MOD_SAMPLE_LOOP_MASK;
        span->loopStart = 0;
        span->loopLength = 0;
    }
    if ((s->type & MOD_SAMPLE_LOOP_MASK) && span->length < span->loopStart + span->loopLength) return false;
    // The data follows the headers, so a length beyond what remains can never be read: fail before allocating.
    return span->length <= r.remaining();
}

void deltaDecode(const uint8_t* bytes, int8_t* frames, uint64_t count) {
    uint8_t value = 0;
    for (uint64_t i = 0; i < count; ++i) {
        value = static_cast<uint8_t>(value + bytes[i]);
        frames[i] = static_cast<int8_t>(value);
    }
}

// The stored bytes are little-endian deltas.
void deltaDecode(const uint8_t* bytes, int16_t* frames, uint64_t count) {
    uint16_t value = 0;
    for (uint64_t i = 0; i < count; ++i) {
        value = static_cast<uint16_t>(value + (bytes[2 * i] | bytes[2 * i + 1] << 8));
        frames[i] = static_cast<int16_t>(value);
    }
}

// Decodes the sample's bytes into frames and stores them with the loop. Counts turn from bytes into frames first,
// so an odd byte count in a 16-bit sample cannot split a frame; a sample without a whole frame keeps no data.
template <typename Frame>
bool prepareSample(ModSample* s, const uint8_t* bytes, SampleSpan span) {
    uint64_t frames = span.length / sizeof(Frame);
    if (frames == 0) return true;
    Frame* decoded = static_cast<Frame*>(std::malloc(size_t(frames) * sizeof(Frame)));
    if (!decoded) return false;
    deltaDecode(bytes, decoded, frames);
    uint64_t loopStart = span.loopStart / sizeof(Frame), loopLength = span.loopLength / sizeof(Frame);
    ModLoop loop = {(s->type & MOD_SAMPLE_LOOP_MASK) != 0, loopStart, loopStart + loopLength,
                    (s->type & MOD_SAMPLE_PINGPONG) != 0};
    bool ok = modStoreFrames(s, decoded, static_cast<const Frame*>(nullptr), frames, loop);
    std::free(decoded);
    if (ok && !(s->playFlags & MOD_PLAY_LOOP)) s->type &= ~MOD_SAMPLE_LOOP_MASK;
    return ok;
}

bool readInstrument(ModContext* ctx, ByteReader& r, int j) {
    ModInstrument* ins = MOD__NewInstrument();
    if (!ins) return false;
    ctx->instruments[j] = ins;
    uint64_t start = r.position();
    if (!r.has(kShortInstrumentHeader)) return false;
    uint32_t headerSize = r.u32le();
    ins->headerSize = static_cast<int32_t>(headerSize);
    r.bytes(ins->name, 22);
    ins->name[22] = 0;
    ins->type = r.u8();
    ins->numSamples = r.u16le();
    if (ins->numSamples > MOD_SAMPLES_PER_INSTRUMENT) return false;
    if (ins->numSamples == 0) return r.seek(start + headerSize);  // no sample headers, no data

    if (!r.has(kInstrumentHeader - kShortInstrumentHeader)) return false;
    readInstrumentBody(ins, r);
    if (!r.seek(start + headerSize)) return false;
    if (ins->volType & MOD_ENV_ON)
        buildEnvelope(ins->volEnv, ins->numVolPoints, &ins->volSustain, &ins->volLoopStart, &ins->volLoopEnd,
                      &ins->volType, ins->volEnvTable);
    if (ins->panType & MOD_ENV_ON)
        buildEnvelope(ins->panEnv, ins->numPanPoints, &ins->panSustain, &ins->panLoopStart, &ins->panLoopEnd,
                      &ins->panType, ins->panEnvTable);

    ModSample** samples = &ctx->samples[j * MOD_SAMPLES_PER_INSTRUMENT];
    SampleSpan spans[MOD_SAMPLES_PER_INSTRUMENT];
    for (int s = 0; s < ins->numSamples; ++s) {
        samples[s] = MOD__NewSample();
        if (!samples[s]) return false;
        if (!readSampleHeader(samples[s], &spans[s], r, static_cast<uint32_t>(ins->sampleHeaderSize))) return false;
    }
    for (int s = 0; s < ins->numSamples; ++s) {
        if (spans[s].length == 0) continue;
        const uint8_t* src = r.take(spans[s].length);
        if (!src) return false;
        bool wide = samples[s]->type & MOD_SAMPLE_16BIT;
        if (!(wide ? prepareSample<int16_t>(samples[s], src, spans[s])
                   : prepareSample<int8_t>(samples[s], src, spans[s])))
            return false;
    }

    for (int note = 0; note < MOD_NUM_NOTES; ++note) {
        int entry = ins->sampleMap[note];
        ins->noteSamples[note] = entry < MOD_SAMPLES_PER_INSTRUMENT ? samples[entry] : nullptr;
    }
    return true;
}

bool loadXM(ModContext* ctx, ByteReader& r) {
    if (!readHeader(ctx, r)) return false;
    for (int n = 0; n < ctx->numPatterns; ++n)
        if (!readPattern(ctx, r, n)) return false;
    for (int j = 0; j < ctx->numInstruments; ++j)
        if (!readInstrument(ctx, r, j)) return false;
    return true;
}

}  // namespace

int MOD__LoadXM(ModContext* ctx, const void* data, size_t size) {
    if (!ctx) return 0;
    MOD__Unload(ctx);  // never build over records that would then leak
    ByteReader r(data, size);
    if (!loadXM(ctx, r)) {
        MOD__Unload(ctx);
        return 0;
    }
    return -1;
}

// MOD loader: 4-byte signature at 1080, 15 or 31 sample headers, 64-row patterns of Amiga periods, 8-bit
// samples. Every sample becomes a one-sample instrument and every period a note, so that the player treats
// MOD and XM songs alike.
#include <cstdlib>
#include <cstring>

#include "modengine/engine_internal.h"
#include "modengine/loaders/byte_reader.h"
#include "modengine/loaders/loader_common.h"

const ModSignature ModSignatureTable[MOD_NUM_SIGNATURES] = {
    {{'M', '.', 'K', '.'}, 4, 31},  {{'M', '!', 'K', '!'}, 4, 31},  {{'M', '&', 'K', '!'}, 4, 31},
    {{'F', 'L', 'T', '4'}, 4, 31},  {{'F', 'L', 'T', '8'}, 4, 31},  // read as four channels
    {{'N', '.', 'T', '.'}, 4, 15},  {{'C', 'D', '8', '1'}, 8, 31},  {{'O', 'K', 'T', 'A'}, 8, 31},
    {{'T', 'D', 'Z', '1'}, 1, 31},  {{'T', 'D', 'Z', '2'}, 2, 31},  {{'T', 'D', 'Z', '3'}, 3, 31},
    {{'T', 'D', 'Z', '4'}, 4, 31},  {{'T', 'D', 'Z', '5'}, 5, 31},  {{'T', 'D', 'Z', '6'}, 6, 31},
    {{'T', 'D', 'Z', '7'}, 7, 31},  {{'T', 'D', 'Z', '8'}, 8, 31},  {{'T', 'D', 'Z', '9'}, 9, 31},
    {{'1', 'C', 'H', 'N'}, 1, 31},  {{'2', 'C', 'H', 'N'}, 2, 31},  {{'3', 'C', 'H', 'N'}, 3, 31},
    {{'4', 'C', 'H', 'N'}, 4, 31},  {{'5', 'C', 'H', 'N'}, 5, 31},  {{'6', 'C', 'H', 'N'}, 6, 31},
    {{'7', 'C', 'H', 'N'}, 7, 31},  {{'8', 'C', 'H', 'N'}, 8, 31},  {{'9', 'C', 'H', 'N'}, 9, 31},
    {{'1', '0', 'C', 'H'}, 10, 31}, {{'1', '1', 'C', 'H'}, 11, 31}, {{'1', '2', 'C', 'H'}, 12, 31},
    {{'1', '3', 'C', 'H'}, 13, 31}, {{'1', '4', 'C', 'H'}, 14, 31}, {{'1', '5', 'C', 'H'}, 15, 31},
    {{'1', '6', 'C', 'H'}, 16, 31}, {{'1', '7', 'C', 'H'}, 17, 31}, {{'1', '8', 'C', 'H'}, 18, 31},
    {{'1', '9', 'C', 'H'}, 19, 31}, {{'2', '0', 'C', 'H'}, 20, 31}, {{'2', '1', 'C', 'H'}, 21, 31},
    {{'2', '2', 'C', 'H'}, 22, 31}, {{'2', '3', 'C', 'H'}, 23, 31}, {{'2', '4', 'C', 'H'}, 24, 31},
    {{'2', '5', 'C', 'H'}, 25, 31}, {{'2', '6', 'C', 'H'}, 26, 31}, {{'2', '7', 'C', 'H'}, 27, 31},
    {{'2', '8', 'C', 'H'}, 28, 31}, {{'2', '9', 'C', 'H'}, 29, 31}, {{'3', '0', 'C', 'H'}, 30, 31},
    {{'3', '1', 'C', 'H'}, 31, 31}, {{'3', '2', 'C', 'H'}, 32, 31}, {{'1', '6', 'C', 'N'}, 16, 31},
    {{'3', '2', 'C', 'N'}, 32, 31}, {{' ', ' ', ' ', ' '}, 4, 15},
};

const int16_t ModPeriodTable[MOD_NUM_PERIODS] = {
    1712, 1616, 1525, 1440, 1359, 1283, 1211, 1143, 1078, 1018, 961, 907,  //
    856,  808,  763,  720,  679,  641,  605,  571,  539,  509,  480, 453,  //
    428,  404,  381,  360,  340,  321,  303,  286,  270,  254,  240, 227,  //
    214,  202,  191,  180,  170,  160,  151,  143,  135,  127,  120, 113,  //
    107,  101,  95,   90,   85,   80,   76,   71,   67,   64,   60,  57,   //
    53,   50,   48,   45,   42,   40,   38,   36,   34,   32,   30,  28,   //
    27,   25,   24,   22,   21,   20,   19,   18,   17,   16,   15,  14,   //
};

namespace {

constexpr uint64_t kMinFileSize = 1084;
constexpr uint64_t kSignatureOffset = 1080;
constexpr int kRows = 64;
constexpr int kFirstNote = 25;     // the note of ModPeriodTable[0]
constexpr int kHighestNote = 107;  // the note of ModPeriodTable[83]

const ModSignature* findSignature(const uint8_t* text) {
    for (const ModSignature& sig : ModSignatureTable)
        if (std::memcmp(sig.text, text, 4) == 0) return &sig;
    return nullptr;
}

// Reads sample header k into a new sample at samples[16k]; false on a bad loop or a failed allocation.
bool readSampleHeader(ModContext* ctx, ByteReader& r, int k) {
    ModSample* s = MOD__NewSample();
    if (!s) return false;
    ctx->samples[k * MOD_SAMPLES_PER_INSTRUMENT] = s;
    r.bytes(s->name, 22);
    s->name[21] = 0;
    s->length = 2 * r.u16be();
    int nibble = r.u8() & 15;
    s->finetune = 16 * (nibble < 8 ? nibble : nibble - 16);
    s->volume = r.u8();
    s->loopStart = 2 * r.u16be();
    s->loopLength = 2 * r.u16be();
    s->type = 0;
    s->panning = 128;
    if (s->loopLength <= 2 || s->length == 0) {
        // A loop of one word or less is how trackers write "no loop".
        s->loopStart = 0;
        s->loopLength = 0;
    } else {
        s->type |= 1;
        if (s->length < s->loopStart + s->loopLength) return false;
    }
    return !r.failed();
}

bool makeInstrument(ModContext* ctx, int k) {
    ModInstrument* ins = MOD__NewInstrument();
    if (!ins) return false;
    ctx->instruments[k] = ins;
    ins->numSamples = 1;
    std::memset(ins->sampleMap, k, sizeof(ins->sampleMap));
    for (ModSample*& s : ins->noteSamples) s = ctx->samples[k * MOD_SAMPLES_PER_INSTRUMENT];
    return true;
}

bool readPattern(ModContext* ctx, ByteReader& r, int n) {
    if (!modNewPattern(ctx, n, kRows, ctx->numChannels)) return false;
    ModPattern* p = ctx->patterns[n];
    const uint8_t* src = r.take(uint64_t(kRows) * ctx->numChannels * 4);
    if (!src) return false;
    for (int i = 0; i < kRows * ctx->numChannels; ++i, src += 4) {
        ModCell& c = p->cells[i];
        int period = (src[0] & 15) << 8 | src[1];
        int instrument = (src[0] & 0xF0) | src[2] >> 4;
        c.note = static_cast<uint8_t>(modNoteFromAmigaPeriod(period));
        c.instrument = static_cast<uint8_t>(instrument);
        // A cell that names an instrument carries an explicit set-volume command, as the player expects of XM.
        if (instrument >= 1 && instrument <= ctx->numInstruments)
            c.volumeColumn =
                static_cast<uint8_t>(16 + ctx->samples[(instrument - 1) * MOD_SAMPLES_PER_INSTRUMENT]->volume);
        c.effect = src[2] & 15;
        c.param = src[3];
    }
    return true;
}

bool readSampleData(ModContext* ctx, ByteReader& r, int k) {
    ModSample* s = ctx->samples[k * MOD_SAMPLES_PER_INSTRUMENT];
    if (s->length <= 0) return true;  // no bytes in the file, no data
    const uint8_t* src = r.take(uint64_t(s->length));
    if (!src) return false;
    ModLoop loop = {(s->type & 1) != 0, uint64_t(s->loopStart), uint64_t(s->loopStart) + uint64_t(s->loopLength),
                    false};
    return modStoreFrames(s, reinterpret_cast<const int8_t*>(src), nullptr, uint64_t(s->length), loop);
}

bool loadMOD(ModContext* ctx, const uint8_t* bytes, ByteReader& r) {
    if (!r.has(kMinFileSize)) return false;
    const ModSignature* sig = findSignature(bytes + kSignatureOffset);
    if (!sig) return false;

    r.bytes(ctx->songName, 20);
    ctx->songName[19] = 0;
    ctx->songName[20] = 0;
    ctx->numChannels = sig->channels;
    ctx->numInstruments = sig->instruments;

    for (int k = 0; k < ctx->numInstruments; ++k)
        if (!readSampleHeader(ctx, r, k)) return false;
    for (int k = 0; k < ctx->numInstruments; ++k)
        if (!makeInstrument(ctx, k)) return false;

    ctx->songLength = r.u8();
    r.skip(1);  // the restart byte is not used
    r.bytes(ctx->orders, 128);
    // The file has 128 order entries; the rest read as the end marker, so a song length above 128 ends there.
    std::memset(ctx->orders + 128, 255, MOD_MAX_ORDERS - 128);
    int highest = 0;
    for (int i = 0; i < 128; ++i)
        if (ctx->orders[i] > highest) highest = ctx->orders[i];
    ctx->numPatterns = highest + 1;  // every pattern the order list names, played or not

    r.skip(4);
    if (r.failed() || !r.has(uint64_t(ctx->numChannels) * ctx->numPatterns * 256)) return false;
    for (int n = 0; n < ctx->numPatterns; ++n)
        if (!readPattern(ctx, r, n)) return false;
    for (int k = 0; k < ctx->numInstruments; ++k)
        if (!readSampleData(ctx, r, k)) return false;

    ctx->idText[0] = 0;
    ctx->idByte = 0;
    ctx->trackerName[0] = 0;
    ctx->version = 0;
    ctx->headerSize = 0;
    ctx->restartPos = 0;
    ctx->songFlags = 0;  // Amiga periods
    ctx->defaultSpeed = 6;
    ctx->defaultTempo = 125;
    return true;
}

}  // namespace

int modNoteFromAmigaPeriod(int period) {
    if (period <= 0) return 0;
    for (int g = 0; g < MOD_NUM_PERIODS - 1; ++g) {
        // The midpoint towards the next shorter period, the halved difference rounded towards minus infinity;
        // a period on the midpoint belongs to the longer one.
        int difference = ModPeriodTable[g + 1] - ModPeriodTable[g];
        int threshold = ModPeriodTable[g] + (difference - (difference & 1)) / 2;
        if (period >= threshold) return g + kFirstNote;
    }
    return kHighestNote;  // 1..13: above the table's highest note
}

int MOD__LoadMOD(ModContext* ctx, const void* data, size_t size) {
    if (!ctx) return 0;
    MOD__Unload(ctx);  // never build over records that would then leak
    ByteReader r(data, size);
    if (!loadMOD(ctx, static_cast<const uint8_t*>(data), r)) {
        MOD__Unload(ctx);
        return 0;
    }
    return -1;
}

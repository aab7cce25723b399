// libFuzzer target: any bytes handed to MOD__Load must end in -1 or 0 without touching memory outside the
// buffers, and a loaded song must keep the promises the player and the mixer rely on, then render without
// reading outside the song, dividing by zero, overflowing or hanging.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "modengine/modengine.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// Reads every frame the mixer may read, so that the sanitizer sees a buffer that is too short.
int touchFrames(const ModSample* s) {
    int sum = 0;
    for (int32_t i = 0; i <= s->length; ++i)
        sum += (s->playFlags & MOD_PLAY_16BIT) ? static_cast<const int16_t*>(s->data)[i]
                                               : static_cast<const int8_t*>(s->data)[i];
    return sum;
}

// Every song: its counts within the engine's bounds, and exactly its patterns present, each with its last cell
// readable.
void checkCountsAndPatterns(const ModContext* ctx) {
    check(ctx->numChannels >= 1 && ctx->numChannels <= MOD_MAX_CHANNELS);
    check(ctx->numPatterns >= 1 && ctx->numPatterns <= MOD_MAX_PATTERNS);
    check(ctx->numInstruments >= 1 && ctx->numInstruments <= MOD_MAX_INSTRUMENTS);
    for (int n = 0; n < MOD_MAX_PATTERNS; ++n) {
        const ModPattern* p = ctx->patterns[n];
        check((n < ctx->numPatterns) == (p != nullptr));
        if (!p) continue;
        check(p->numRows >= 1 && p->cells != nullptr);
        volatile uint8_t last = p->cells[p->numRows * ctx->numChannels - 1].param;
        (void)last;
    }
}

void checkSong(const ModContext* ctx) {
    checkCountsAndPatterns(ctx);
    for (int j = 0; j < MOD_MAX_INSTRUMENTS; ++j) {
        const ModInstrument* ins = ctx->instruments[j];
        check((j < ctx->numInstruments) == (ins != nullptr));
        if (!ins) continue;
        check(ins->numSamples >= 0 && ins->numSamples <= MOD_SAMPLES_PER_INSTRUMENT);
        for (const ModSample* s : ins->noteSamples) {
            bool own = false;
            for (int k = 0; k < ins->numSamples; ++k) own |= s == ctx->samples[j * MOD_SAMPLES_PER_INSTRUMENT + k];
            check(s == nullptr || own);
        }
    }
    volatile int sink = 0;
    for (int i = 0; i < MOD_MAX_SAMPLES; ++i) {
        const ModSample* s = ctx->samples[i];
        if (!s) continue;
        int j = i / MOD_SAMPLES_PER_INSTRUMENT;
        check(ctx->instruments[j] && i % MOD_SAMPLES_PER_INSTRUMENT < ctx->instruments[j]->numSamples);
        if (!s->data) {
            check(s->playFlags == 0);
            continue;
        }
        check(s->playFlags & MOD_PLAY_DATA);
        check(s->length >= 0 && s->length <= MOD_MAX_SAMPLE_FRAMES);
        if (s->playFlags & MOD_PLAY_LOOP)
            check(s->loopLength > 0 && s->loopStart >= 0 && s->loopStart + s->loopLength == s->length);
        else
            check(s->length >= 255 && s->loopLength == 0);
        sink = sink + touchFrames(s);
    }
}

// An IT song: its samples are the song's own (the first half of the slots, their sustain-loop copies in the
// second), named by the instruments' note tables; envelopes keep their point numbers inside their points.
void checkItSong(const ModContext* ctx) {
    checkCountsAndPatterns(ctx);
    const int half = MOD_MAX_SAMPLES / 2;
    for (int j = 0; j < MOD_MAX_INSTRUMENTS; ++j) {
        const ModInstrument* ins = ctx->instruments[j];
        check((j < ctx->numInstruments) == (ins != nullptr));
        if (!ins) continue;
        for (const ModSample* s : ins->itNoteSamples) {
            bool own = false;
            for (int k = 0; k < ctx->numSamples; ++k) own |= s == ctx->samples[k];
            check(s == nullptr || own);
        }
        for (const ModItEnvelope& e : ins->itEnv) {
            check(e.numPoints >= 0 && e.numPoints <= MOD_IT_ENV_POINTS);
            if (!(e.flags & MOD_ENV_ON)) continue;
            check(e.numPoints >= 2);
            for (int p : {e.loopStart, e.loopEnd, e.sustainStart, e.sustainEnd}) check(p >= 0 && p < e.numPoints);
        }
    }
    volatile int sink = 0;
    for (int i = 0; i < MOD_MAX_SAMPLES; ++i) {
        const ModSample* s = ctx->samples[i];
        if (!s) continue;
        check(i < ctx->numSamples || (i >= half && i - half < ctx->numSamples));
        check(!s->sustainLoop || s->sustainLoop == ctx->samples[i + half]);
        if (!s->data) {
            check(s->playFlags == 0);
            continue;
        }
        check(s->length >= 0 && s->length <= MOD_MAX_SAMPLE_FRAMES);
        if (s->playFlags & MOD_PLAY_LOOP)
            check(s->loopLength > 0 && s->loopStart >= 0 && s->loopStart + s->loopLength == s->length);
        else
            check(s->length >= 255 && s->loopLength == 0);
        sink = sink + touchFrames(s);
    }
}

// Plays a loaded song for a few seconds of song time in odd buffer sizes, changing the rate, the looping and
// the volume between calls, with choices drawn from the input so that a finding replays exactly.
void renderSong(ModContext* ctx, const uint8_t* data, size_t size) {
    static const int kRates[] = {1, 3000, 8000, 22050, 44100, 96000, 882000};
    static uint32_t buffer[4096];
    uint32_t random = 2166136261u;
    for (size_t i = 0; i < size && i < 64; ++i) random = (random ^ data[i]) * 16777619u;
    auto next = [&random](uint32_t range) {
        random = random * 1664525u + 1013904223u;
        return (random >> 8) % range;
    };
    int64_t songMicroseconds = 0, frames = 0;
    while (songMicroseconds < 3000000 && frames < 200000) {
        int rate = kRates[next(7)];
        MOD__SetRate(ctx, rate);
        MOD__SetLoop(ctx, next(2) ? -1 : 0);
        MOD__SetVolume(ctx, static_cast<int>(next(600)) - 50);
        MOD__SetAutoGain(ctx, next(4) ? -1 : 0);
        int n = 1 + static_cast<int>(next(next(2) ? 4096 : 300));
        check(MOD__Render(ctx, buffer, n) == -1);
        check(ctx->tickCountdown >= 0 && ctx->tickSamples >= 1);
        frames += n;
        songMicroseconds += int64_t{n} * 1000000 / rate;
        if (next(50) == 0) check(MOD__Reset(ctx) == -1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ModContext* ctx = MOD__Create();
    if (!ctx) return 0;
    int result = MOD__Load(ctx, data, size);
    check(result == -1 || result == 0);
    if (result) {
        check(ctx->kind == MOD_KIND_MOD || ctx->kind == MOD_KIND_XM || ctx->kind == MOD_KIND_S3M ||
              ctx->kind == MOD_KIND_IT);
        if (ctx->kind == MOD_KIND_IT)
            checkItSong(ctx);
        else
            checkSong(ctx);
        renderSong(ctx, data, size);
    } else {
        check(ctx->kind == MOD_KIND_NONE);
    }
    MOD__Destroy(ctx);
    return 0;
}

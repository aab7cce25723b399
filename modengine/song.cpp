// The song's records: allocation, freeing, unloading and the last step of loading a sample.
#include <cstdlib>
#include <cstring>

#include "modengine/engine_internal.h"

ModPattern* MOD__NewPattern() { return static_cast<ModPattern*>(std::calloc(1, sizeof(ModPattern))); }

bool modNewPattern(ModContext* ctx, int n, int rows, int channels) {
    ModPattern* p = MOD__NewPattern();
    if (!p) return false;
    ctx->patterns[n] = p;
    p->numRows = rows;
    p->cells = static_cast<ModCell*>(std::calloc(size_t(rows) * channels, sizeof(ModCell)));
    return p->cells != nullptr;
}

ModInstrument* MOD__NewInstrument() { return static_cast<ModInstrument*>(std::calloc(1, sizeof(ModInstrument))); }

ModSample* MOD__NewSample() { return static_cast<ModSample*>(std::calloc(1, sizeof(ModSample))); }

int MOD__FreePattern(ModPattern* pattern) {
    if (!pattern) return 0;
    std::free(pattern->cells);
    std::free(pattern);
    return -1;
}

int MOD__FreeInstrument(ModInstrument* instrument) {
    if (!instrument) return 0;
    std::free(instrument);  // noteSamples only borrow the context's samples
    return -1;
}

int MOD__FreeSample(ModSample* sample) {
    if (!sample) return 0;
    std::free(sample->data);
    std::free(sample->rightData);
    std::free(sample);
    return -1;
}

int MOD__Unload(ModContext* ctx) {
    if (!ctx) return 0;
    for (ModPattern*& p : ctx->patterns) {
        if (p) MOD__FreePattern(p);
        p = nullptr;
    }
    for (ModInstrument*& i : ctx->instruments) {
        if (i) MOD__FreeInstrument(i);
        i = nullptr;
    }
    for (ModSample*& s : ctx->samples) {
        if (s) MOD__FreeSample(s);
        s = nullptr;
    }
    ctx->kind = MOD_KIND_NONE;
    return -1;
}

namespace {

// Frames are read and written through one accessor per width so the tail arithmetic is written once; a stereo
// sample's sides get the same guard or tail.
template <typename Frame>
void finishSide(const ModSample* s, void* data) {
    Frame* f = static_cast<Frame*>(data);
    if (s->playFlags & MOD_PLAY_LOOP) {
        // The mixer interpolates towards frame length, which must be the frame the loop continues with.
        f[s->length] = f[s->loopStart];
        return;
    }
    // The tail fades by 1/64 per frame so that a sample that ends does not click. A sample without a whole
    // frame fades from silence rather than reading before its first frame.
    int32_t v = s->length > 0 ? int32_t(f[s->length - 1]) * 4096 : 0;
    for (int32_t m = 0; m < 256; ++m) {
        f[s->length + m] = static_cast<Frame>(v >> 12);
        v -= v >> 6;
    }
}

template <typename Frame>
void finishFrames(ModSample* s) {
    if (s->playFlags & MOD_PLAY_LOOP) s->length = s->loopStart + s->loopLength;
    finishSide<Frame>(s, s->data);
    if (s->rightData) finishSide<Frame>(s, s->rightData);
    if (!(s->playFlags & MOD_PLAY_LOOP)) s->length += 255;
}

}  // namespace

void MOD__FinishSample(ModSample* sample) {
    if (!sample || !sample->data || !(sample->playFlags & MOD_PLAY_DATA)) return;
    if (sample->playFlags & MOD_PLAY_16BIT)
        finishFrames<int16_t>(sample);
    else
        finishFrames<int8_t>(sample);
}

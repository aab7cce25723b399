// Helpers shared by the engine's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "modengine/modengine.h"
#include "tools/modwriter/module_writer.h"

struct ContextDeleter {
    void operator()(ModContext* ctx) const { MOD__Destroy(ctx); }
};
using ContextPtr = std::unique_ptr<ModContext, ContextDeleter>;

inline ContextPtr newContext() {
    ContextPtr ctx(MOD__Create());
    if (!ctx) throw std::bad_alloc();
    return ctx;
}

inline int load(ModContext* ctx, const modwriter::Bytes& bytes) { return MOD__Load(ctx, bytes.data(), bytes.size()); }

// A context that holds no song: kind 0 and no pattern, instrument or sample left behind.
inline ::testing::AssertionResult holdsNothing(const ModContext* ctx) {
    if (ctx->kind != MOD_KIND_NONE) return ::testing::AssertionFailure() << "kind " << ctx->kind;
    for (int i = 0; i < MOD_MAX_PATTERNS; ++i)
        if (ctx->patterns[i]) return ::testing::AssertionFailure() << "pattern " << i << " left";
    for (int i = 0; i < MOD_MAX_INSTRUMENTS; ++i)
        if (ctx->instruments[i]) return ::testing::AssertionFailure() << "instrument " << i << " left";
    for (int i = 0; i < MOD_MAX_SAMPLES; ++i)
        if (ctx->samples[i]) return ::testing::AssertionFailure() << "sample " << i << " left";
    return ::testing::AssertionSuccess();
}

// Frame i of a sample, whatever its width.
inline int frameAt(const ModSample* s, int i) {
    if (s->playFlags & MOD_PLAY_16BIT) return static_cast<const int16_t*>(s->data)[i];
    return static_cast<const int8_t*>(s->data)[i];
}

// Frame i of a stereo sample's right side.
inline int rightFrameAt(const ModSample* s, int i) {
    if (s->playFlags & MOD_PLAY_16BIT) return static_cast<const int16_t*>(s->rightData)[i];
    return static_cast<const int8_t*>(s->rightData)[i];
}

inline std::vector<int> framesOf(const ModSample* s, int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(frameAt(s, i));
    return v;
}

inline const ModCell& cellAt(const ModContext* ctx, int pattern, int row, int channel) {
    return ctx->patterns[pattern]->cells[row * ctx->numChannels + channel];
}

inline bool operator==(const ModCell& a, const ModCell& b) {
    return a.note == b.note && a.instrument == b.instrument && a.volumeColumn == b.volumeColumn &&
           a.effect == b.effect && a.param == b.param;
}
inline std::ostream& operator<<(std::ostream& os, const ModCell& c) {
    return os << "{" << int(c.note) << ", " << int(c.instrument) << ", " << int(c.volumeColumn) << ", " << int(c.effect)
              << ", " << int(c.param) << "}";
}

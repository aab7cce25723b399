// Helpers of the player's tests: small songs from the module writer, and stepping a loaded song tick by tick
// through the renderer.
#pragma once

#include <functional>
#include <vector>

#include "modengine/modxm/modxm_effects.h"
#include "tests/modengine/test_support.h"
#include "tests/support/fixtures.h"

namespace player {

using modwriter::Cell;

constexpr int kC4 = 49;  // XM note byte of note 48, period 4608 * 4096 in linear mode
constexpr int kBase = 4608 * 4096;
constexpr int kSemitone = 64 * 4096;

using fixtures::toneInstrument;

inline modwriter::XmPattern pattern(int rows, const std::vector<Cell>& cells) {
    modwriter::XmPattern p;
    p.rows = rows;
    p.cells = cells;
    return p;
}

// An XM song of one pattern (linear frequencies, tempo 125) with the tone instrument.
inline modwriter::XmSong xmSong(const std::vector<Cell>& cells, int channels = 1, int rows = 16, int speed = 6) {
    modwriter::XmSong song;
    song.channels = channels;
    song.speed = speed;
    song.patterns = {pattern(rows, cells)};
    song.instruments = {toneInstrument()};
    return song;
}

inline ContextPtr loaded(const modwriter::Bytes& bytes) {
    ContextPtr ctx = newContext();
    EXPECT_EQ(load(ctx.get(), bytes), -1);
    return ctx;
}
inline ContextPtr loaded(const modwriter::XmSong& song) { return loaded(modwriter::writeXm(song)); }
inline ContextPtr loaded(const modwriter::ModSong& song) { return loaded(modwriter::writeMod(song)); }

// Renders up to the next tick boundary and then exactly one tick: the renderer processes that tick (or, at the
// end of a song played straight through, the rewind) and mixes its frames.
inline void renderTick(ModContext* ctx) {
    std::vector<uint32_t> buffer(ctx->tickCountdown > 1 ? ctx->tickCountdown : 1);
    if (ctx->tickCountdown > 0) MOD__Render(ctx, buffer.data(), ctx->tickCountdown);
    MOD__Render(ctx, buffer.data(), 1);
    buffer.resize(ctx->tickCountdown > 1 ? ctx->tickCountdown : 1);
    if (ctx->tickCountdown > 0) MOD__Render(ctx, buffer.data(), ctx->tickCountdown);
}

// A value read after each of `ticks` ticks.
inline std::vector<int> afterEachTick(ModContext* ctx, int ticks, const std::function<int(const ModContext&)>& read) {
    std::vector<int> values;
    for (int t = 0; t < ticks; t++) {
        renderTick(ctx);
        values.push_back(read(*ctx));
    }
    return values;
}

// The row each of `ticks` ticks plays.
inline std::vector<int> rowsPlayed(ModContext* ctx, int ticks) {
    std::vector<int> rows;
    for (int t = 0; t < ticks; t++) {
        rows.push_back(ctx->row);
        renderTick(ctx);
    }
    return rows;
}

inline std::vector<int> repeat(int value, int count) { return std::vector<int>(count, value); }

}  // namespace player

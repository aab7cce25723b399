// What the loaders share: frame buffers with room behind them for the tail, the tuning from a sample rate, the
// order list with its markers, and decoded frames stored as a sample with its loop.
#pragma once

#include <cstdint>

#include "modengine/engine_internal.h"

// The frames MOD__FinishSample writes behind a sample's own: the loop's guard frame or the 256-frame fade tail.
constexpr uint64_t kModTailFrames = 256;
// The frames a sample keeps at most: a looping one all the engine's positions can address, any other 255 fewer,
// which its fade tail takes.
constexpr uint64_t kModMaxLoopedFrames = MOD_MAX_SAMPLE_FRAMES;
constexpr uint64_t kModMaxPlainFrames = MOD_MAX_SAMPLE_FRAMES - 255;

// A zeroed buffer for `frames` frames of 8 or 16 bits and the tail behind them; null when memory runs out.
void* modNewFrames(uint64_t frames, bool wide);

// The relative note and finetune (1/128 semitone) that play a sample recorded at `rate` frames a second for the
// format's reference note (S3M's C-4, IT's C-5) at the engine's C-4, 8363 Hz; a rate of 0 plays as 8363.
void modSetTuning(ModSample* s, uint32_t rate);

// What an end marker (255) does in a stored order list.
enum ModOrderEnd {
    MOD_ORDERS_KEEP_END = 0,     // it stays, and so do the orders behind it (a jump may reach them): S3M
    MOD_ORDERS_STOP_AT_END = 1,  // the list ends at the first: IT
};
// The stored order list without its skip markers (254) into ctx->orders (the rest 255) and ctx->songLength;
// returns the length. orderIndex, when given (MOD_MAX_ORDERS entries), gets for each stored position the order it
// plays once the skip markers are gone, so that jumps can be moved with them.
int modReadOrderList(ModContext* ctx, const uint8_t* stored, int count, ModOrderEnd end, int* orderIndex);

// A loop over frames start..end, forward or ping-pong.
struct ModLoop {
    bool on;
    uint64_t start, end;
    bool pingPong;
};

// Stores `count` decoded frames into s: a mono sample's (right null) or a stereo sample's two sides. A loop that
// the frames do not hold is dropped; a looping sample is cut at its loop's end with a ping-pong loop unrolled
// behind it (played backwards as part of one forward loop); everything is cut to what the engine addresses;
// then MOD__FinishSample adds the guard frame or the fade tail. Sets data, rightData, length, loop and playFlags;
// false when memory runs out.
bool modStoreFrames(ModSample* s, const int8_t* left, const int8_t* right, uint64_t count, ModLoop loop);
bool modStoreFrames(ModSample* s, const int16_t* left, const int16_t* right, uint64_t count, ModLoop loop);

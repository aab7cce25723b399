// The limiter: the automatic gain through one block of mixed sums, chosen before the block is written so that
// nothing is clamped. The block is its own look-ahead: the gain falls along a straight line that covers the
// block's peaks before they are reached, holds, then recovers towards unity.
#include <cstdint>
#include <initializer_list>

#include "modengine/engine_internal.h"

namespace {

constexpr int32_t kOutputMax = 32767;
// The gain has 16 fractional bits.
constexpr int64_t kLimiterUnity = 65536;
// Every |sum| * gain stays at or below this, so that (sum * gain) >> 16 lies within -32767..32767.
constexpr int64_t kGainedMax = int64_t{kOutputMax} * kLimiterUnity;
// The release: the gain recovers by frames / (rate / kReleasePerSecond) of what it lacks, a time constant of
// 40 ms; and it holds for 20 ms after the last block that needed it lower.
constexpr int32_t kReleasePerSecond = 25;
constexpr int32_t kHoldPerSecond = 50;
constexpr int32_t kDefaultRate = 44100;

}  // namespace

int32_t modLimiterHoldFrames(int32_t rate) { return (rate > 0 ? rate : kDefaultRate) / kHoldPerSecond; }

bool modGainPath(int32_t* gain, int32_t* hold, const int32_t* left, const int32_t* right, int frames, int32_t rate,
                 int32_t* path) {
    const int64_t unity = kLimiterUnity;
    int64_t start = *gain < 0 ? 0 : (*gain > unity ? unity : *gain);
    if (frames <= 0) return false;
    if (rate <= 0) rate = kDefaultRate;
    // x ^ (x >> 31) is |x| for x >= 0 and |x| - 1 below: one plain loop per side that the compiler vectorises;
    // adding 1 gives a peak that is never below the true one.
    int32_t highest = 0;
    for (int k = 0; k < frames; k++) {
        int32_t magnitude = left[k] ^ (left[k] >> 31);
        highest = magnitude > highest ? magnitude : highest;
    }
    for (int k = 0; k < frames; k++) {
        int32_t magnitude = right[k] ^ (right[k] >> 31);
        highest = magnitude > highest ? magnitude : highest;
    }
    int64_t peak = int64_t{highest} + 1;
    int64_t ceiling = peak > 0 ? kGainedMax / peak : unity;  // the highest gain the block's peak allows
    // Where the gain would go without a peak: nowhere while it holds, else up by frames / (rate / 25) of what it
    // lacks, at least one step.
    int64_t risen = start;
    if (ceiling < start) {  // falling: hold once the peak has passed
        *hold = modLimiterHoldFrames(rate);
    } else if (*hold > 0) {
        *hold = *hold > frames ? *hold - frames : 0;
    } else if (start < unity) {
        int64_t releaseFrames = rate / kReleasePerSecond > 0 ? rate / kReleasePerSecond : 1;
        risen = start + ((unity - start) * frames + releaseFrames - 1) / releaseFrames;
        if (risen > unity) risen = unity;
    }
    if (start == unity && risen == unity && ceiling >= unity) {
        *gain = static_cast<int32_t>(kLimiterUnity);
        return false;
    }
    // The path runs as a straight line from the last gain, in steps of 32 fractional bits, and stops at `bound`.
    int64_t slope;
    int64_t bound;
    if (start <= ceiling) {
        bound = risen < ceiling ? risen : ceiling;  // up, or held under the peak
        slope = ((bound - start) * 65536 + frames - 1) / frames;
    } else {
        // Down: steep enough that every frame that would clip at the last gain is covered when it is reached,
        // and no steeper; it ends at the ceiling.
        bound = ceiling;
        slope = 0;
        for (int k = 0; k < frames; k++) {
            for (int32_t value : {left[k], right[k]}) {
                int64_t magnitude = value < 0 ? -int64_t{value} : value;
                if (magnitude * start <= kGainedMax) continue;
                int64_t allowed = kGainedMax / magnitude;
                int64_t drop = ((start - allowed) * 65536 + k) / (k + 1);  // rounded up
                if (drop > slope) slope = drop;
            }
        }
        slope = -slope;
    }
    int64_t g = start * 65536;
    for (int k = 0; k < frames; k++) {
        g += slope;
        int64_t frameGain = g >> 16;
        if (slope >= 0 ? frameGain > bound : frameGain < bound) frameGain = bound;
        path[k] = static_cast<int32_t>(frameGain);
    }
    *gain = path[frames - 1];
    return true;
}

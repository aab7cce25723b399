// The loaders' shared rules: see loader_common.h.
#include "modengine/loaders/loader_common.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kReferenceRate = 8363.0;  // the rate that plays the engine's C-4 as recorded
constexpr uint8_t kOrderSkip = 254;        // "+++": a marker the player steps over
constexpr uint8_t kOrderEnd = 255;         // "---": the song ends here

template <typename Frame>
Frame* copySide(const Frame* frames, uint64_t count, uint64_t stored, const ModLoop& loop) {
    Frame* data = static_cast<Frame*>(modNewFrames(stored, sizeof(Frame) == 2));
    if (!data) return nullptr;
    std::memcpy(data, frames, (count < stored ? count : stored) * sizeof(Frame));
    if (loop.on && loop.pingPong)
        for (uint64_t k = loop.end; k < stored; ++k) data[k] = data[2 * loop.end - 1 - k];
    return data;
}

template <typename Frame>
bool storeFrames(ModSample* s, const Frame* left, const Frame* right, uint64_t count, ModLoop loop) {
    if (loop.on && (loop.end > count || loop.start >= loop.end || loop.start >= kModMaxLoopedFrames)) loop.on = false;
    uint64_t length = loop.on ? loop.end : (count < kModMaxPlainFrames ? count : kModMaxPlainFrames);
    uint64_t loopLength = loop.on ? (loop.end - loop.start) * (loop.pingPong ? 2 : 1) : 0;
    if (loop.on && loop.start + loopLength > kModMaxLoopedFrames) loopLength = kModMaxLoopedFrames - loop.start;
    uint64_t stored = loop.on ? loop.start + loopLength : length;
    Frame* data = copySide(left, length, stored, loop);
    Frame* rightData = right ? copySide(right, length, stored, loop) : nullptr;
    if (!data || (right && !rightData)) {
        std::free(data);
        std::free(rightData);
        return false;
    }
    s->data = data;
    s->rightData = rightData;
    s->length = static_cast<int32_t>(stored);
    s->loopStart = loop.on ? static_cast<int32_t>(loop.start) : 0;
    s->loopLength = static_cast<int32_t>(loopLength);
    s->playFlags = MOD_PLAY_DATA | (loop.on ? MOD_PLAY_LOOP : 0) | (sizeof(Frame) == 2 ? MOD_PLAY_16BIT : 0);
    MOD__FinishSample(s);
    return true;
}

}  // namespace

void* modNewFrames(uint64_t frames, bool wide) { return std::calloc(size_t(frames + kModTailFrames), wide ? 2 : 1); }

void modSetTuning(ModSample* s, uint32_t rate) {
    double semitones = 12.0 * std::log2((rate > 0 ? double(rate) : kReferenceRate) / kReferenceRate);
    int note = static_cast<int>(std::floor(semitones));  // within -157..+228 for any 32-bit rate
    int finetune = static_cast<int>(std::lround((semitones - note) * 128.0));
    if (finetune == 128) {
        note += 1;
        finetune = 0;
    }
    s->relativeNote = note;
    s->finetune = finetune;
}

int modReadOrderList(ModContext* ctx, const uint8_t* stored, int count, ModOrderEnd end, int* orderIndex) {
    std::memset(ctx->orders, kOrderEnd, sizeof ctx->orders);
    int kept = 0;
    bool ended = false;
    int positions = count < MOD_MAX_ORDERS ? count : MOD_MAX_ORDERS;
    for (int k = 0; k < positions; ++k) {
        if (orderIndex) orderIndex[k] = kept;
        if (ended || stored[k] == kOrderSkip) continue;
        if (stored[k] == kOrderEnd && end == MOD_ORDERS_STOP_AT_END) {
            ended = true;
            continue;
        }
        ctx->orders[kept++] = stored[k];
    }
    if (orderIndex)
        for (int k = positions; k < MOD_MAX_ORDERS; ++k) orderIndex[k] = kept;
    ctx->songLength = kept;
    return kept;
}

bool modStoreFrames(ModSample* s, const int8_t* left, const int8_t* right, uint64_t count, ModLoop loop) {
    return storeFrames(s, left, right, count, loop);
}

bool modStoreFrames(ModSample* s, const int16_t* left, const int16_t* right, uint64_t count, ModLoop loop) {
    return storeFrames(s, left, right, count, loop);
}

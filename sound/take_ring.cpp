#include "sound/take_ring.h"

#include <algorithm>
#include <cstring>
#include <limits>

TakeRing::TakeRing(size_t bytes, int channelCount) : storage(bytes), channels(std::max(1, channelCount)) {}

void TakeRing::put(size_t at, const void* from, size_t bytes) {
    const size_t first = std::min(bytes, storage.size() - at);
    std::memcpy(storage.data() + at, from, first);
    std::memcpy(storage.data(), static_cast<const uint8_t*>(from) + first, bytes - first);
}

void TakeRing::get(size_t at, void* to, size_t bytes) const {
    const size_t first = std::min(bytes, storage.size() - at);
    std::memcpy(to, storage.data() + at, first);
    std::memcpy(static_cast<uint8_t*>(to) + first, storage.data(), bytes - first);
}

bool TakeRing::push(int64_t mixedNs, const int16_t* samples, int frames) {
    if (frames <= 0 || storage.empty()) return false;
    const size_t payload = static_cast<size_t>(frames) * channels * sizeof(int16_t);
    const size_t bytes = sizeof(Block) + payload;
    const uint64_t h = head.load(std::memory_order_relaxed);
    const uint64_t used = h - tail.load(std::memory_order_acquire);
    // The carried count stays within a block's field: beyond it the drops are still counted in `dropped`.
    const bool countFits = pendingDrop <= std::numeric_limits<int32_t>::max() - frames;
    if (bytes > storage.size() - used) {
        if (countFits) pendingDrop += frames;
        dropped.fetch_add(static_cast<uint64_t>(frames), std::memory_order_relaxed);
        return false;
    }
    const Block block{mixedNs, frames, static_cast<int32_t>(pendingDrop)};
    const size_t at = static_cast<size_t>(h % storage.size());
    put(at, &block, sizeof block);
    put((at + sizeof block) % storage.size(), samples, payload);
    pendingDrop = 0;
    head.store(h + bytes, std::memory_order_release);
    return true;
}

bool TakeRing::pop(Block* block, std::vector<int16_t>* samples) {
    const uint64_t t = tail.load(std::memory_order_relaxed);
    if (head.load(std::memory_order_acquire) - t < sizeof(Block)) return false;
    const size_t at = static_cast<size_t>(t % storage.size());
    get(at, block, sizeof *block);
    samples->resize(static_cast<size_t>(block->frames) * channels);
    get((at + sizeof *block) % storage.size(), samples->data(), samples->size() * sizeof(int16_t));
    tail.store(t + sizeof *block + samples->size() * sizeof(int16_t), std::memory_order_release);
    return true;
}

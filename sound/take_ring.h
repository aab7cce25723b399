// The ring between the sound thread and the take's writer: the sound thread copies each mixed block into it with
// the moment it was mixed, and never waits; the writer takes the blocks out in order. A block that finds no room
// is dropped and counted, and the next block that fits carries the count, so the writer puts silence of that
// length where the dropped sound was.
//
// Threads: one producer (the playing driver's sound thread) and one consumer (the writer). push never blocks,
// allocates or makes a system call.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class TakeRing {
public:
    // What precedes a block's samples in the ring.
    struct Block {
        int64_t mixedNs;        // CLOCK_MONOTONIC when the block was mixed
        int32_t frames;         // frames of sound that follow
        int32_t droppedBefore;  // frames dropped just before this block, for want of room
    };

    // Room for `bytes` of blocks and their samples (interleaved 16-bit, `channels` to a frame).
    TakeRing(size_t bytes, int channels);

    // Sound thread: copies `frames` frames mixed at `mixedNs`. False when there was no room: the frames are
    // counted as dropped.
    bool push(int64_t mixedNs, const int16_t* samples, int frames);

    // Writer: takes the oldest block and its samples into `samples` (resized to hold them). False when empty.
    bool pop(Block* block, std::vector<int16_t>* samples);

    // Frames dropped so far, in all (any thread).
    uint64_t droppedFrames() const { return dropped.load(std::memory_order_relaxed); }

private:
    void put(size_t at, const void* from, size_t bytes);
    void get(size_t at, void* to, size_t bytes) const;

    std::vector<uint8_t> storage;
    int channels;
    std::atomic<uint64_t> head{0};  // bytes ever written; the producer's
    std::atomic<uint64_t> tail{0};  // bytes ever read; the consumer's
    int64_t pendingDrop = 0;        // the producer's: dropped frames not yet handed on with a block
    std::atomic<uint64_t> dropped{0};
};

// The program's one clock: the monotonic clock, which no change of the wall-clock time moves.
#pragma once

#include <cstdint>
#include <ctime>

constexpr std::int64_t kNsPerMs = 1000000;
constexpr std::int64_t kNsPerSecond = 1000000000;

// The monotonic clock in nanoseconds: the frame pacing, the Allegro thread's ticks and the decoder's deadlines
// keep time by it.
std::int64_t monotonicNs();

// The monotonic clock in milliseconds.
inline std::int64_t monotonicMs() { return monotonicNs() / kNsPerMs; }

// A monotonic clock reading (or a span) in nanoseconds as clock_nanosleep and ppoll take it.
inline timespec timespecOfNs(std::int64_t ns) {
    return timespec{static_cast<time_t>(ns / kNsPerSecond), static_cast<long>(ns % kNsPerSecond)};
}

// Milliseconds since the program started, read from the monotonic clock: no timer has to wake every
// millisecond to keep it. Wraps past 2^31 - 1 (after about 24 days) to 0.
int msCounter();

#include "program/clock.h"

namespace {
const std::int64_t startMs = monotonicMs();  // set before main runs
}  // namespace

std::int64_t monotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

int msCounter() { return static_cast<int>((monotonicMs() - startMs) % 2147483648LL); }

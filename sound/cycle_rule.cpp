#include "sound/cycle_rule.h"

#include <algorithm>
#include <limits>

bool CycleRule::missed(long long nowMs) {
    if (!burst.underrun(nowMs) || cycle >= maxFrames) return false;
    cycle = std::min(cycle * 2, maxFrames);
    return true;
}

bool CycleRule::programMissed(long long nowMs) {
    ++unfilled;
    return missed(nowMs);
}

bool CycleRule::graphSkipped(unsigned count, long long nowMs) {
    if (count == 0) return false;
    skipped += count;
    return missed(nowMs);
}

unsigned skippedCycles(unsigned long long expected, unsigned long long position, unsigned long long duration) {
    if (expected == 0 || position <= expected) return 0;
    const unsigned long long gap = position - expected;
    const unsigned long long cycles = duration > 0 ? gap / duration + (gap % duration >= (duration + 1) / 2) : 1;
    return static_cast<unsigned>(std::clamp<unsigned long long>(cycles, 1, std::numeric_limits<unsigned>::max()));
}

// The refill of a stream slot's ring before each mix: exactly what the mix reads is rendered, once, across the
// ring's end too, and a writer behind the mixer starts at the mixer's position.
#include <gtest/gtest.h>

#include "sound/driver_stream.h"

namespace {

TEST(DriverStreamRefill, RendersWhatTheNextMixReads) {
    constexpr int kRing = 4096;
    const struct {
        const char* what;
        int writePos, readPos, need;
        int from, count;
    } cases[] = {
        {"first refill: from the mixer's position", 0, 0, 132, 0, 132},
        {"steady: what the last mix consumed", 132, 128, 132, 132, 128},
        {"already far enough ahead", 300, 168, 132, 300, 0},
        {"across the ring's end", 4090, 4086, 132, 4090, 128},
        {"the writer wrapped, the mixer not yet", 36, 4050, 132, 36, 50},
        {"both wrapped", 36, 32, 132, 36, 128},
        {"behind the mixer (a stale ring): restart there", 100, 900, 132, 900, 132},
        {"a mix longer than half the ring is cut to half", 0, 0, 5000, 0, 2048},
    };
    for (const auto& c : cases) {
        RefillSpan span = refillSpan(c.writePos, c.readPos, c.need, kRing);
        EXPECT_EQ(span.from, c.from) << c.what;
        EXPECT_EQ(span.count, c.count) << c.what;
    }
}

}  // namespace

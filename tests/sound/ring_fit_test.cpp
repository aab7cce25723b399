// The driver's ring: never smaller than what the device pulls in a cycle plus one mix, doubled after a burst of
// underruns (and only after a burst), always whole mixes and never past its cap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sound/ring_fit.h"

namespace {

TEST(RingFit, TheRingHoldsTheDevicesPullAndOneMix) {
    const struct {
        const char* what;
        int mix, periods, pull, max;
        int ring;
    } cases[] = {
        {"nothing known of the device: the periods asked for", 128, 3, 0, 8192, 384},
        {"a device period below the ring changes nothing", 128, 3, 256, 8192, 384},
        {"a graph pulling 1024 frames a cycle", 128, 3, 1024, 8192, 1152},
        {"a pull that is not whole mixes is rounded up", 128, 3, 1000, 8192, 1152},
        {"one period asked for is taken as two", 128, 1, 0, 8192, 256},
        {"the cap wins over the device", 128, 3, 20000, 4096, 4096},
        {"a cap below two mixes still leaves two", 128, 3, 0, 100, 256},
        {"a mix of 256 frames", 256, 3, 1024, 8192, 1280},
    };
    for (const auto& c : cases) EXPECT_EQ(ringFor(c.mix, c.periods, c.pull, c.max), c.ring) << c.what;
}

TEST(RingFit, ABurstOfUnderrunsDoublesTheRingUpToItsCap) {
    const struct {
        int ring, mix, max;
        int grown;
    } cases[] = {
        {384, 128, 8192, 768},   {768, 128, 8192, 1536}, {6144, 128, 8192, 8192},
        {8192, 128, 8192, 8192}, {384, 128, 500, 384},  // a cap below the next size: the ring stays
    };
    for (const auto& c : cases) EXPECT_EQ(grownRing(c.ring, c.mix, c.max), c.grown) << c.ring << " cap " << c.max;
}

TEST(RingFit, OnlyUnderrunsThatComeTogetherMakeABurst) {
    const struct {
        const char* what;
        int count, windowMs;
        std::vector<long long> times;
        std::string bursts;  // per underrun: 'B' completes a burst, '.' does not
    } cases[] = {
        {"three within the window", 3, 500, {0, 21, 42, 63}, "..B."},
        {"a quantum-sized starvation: one a cycle", 3, 500, {0, 21, 42, 63, 84, 105}, "..B..B"},
        {"the odd underrun of a busy machine", 3, 500, {0, 4000, 9000, 9100, 20000}, "....."},
        {"three, but spread past the window", 3, 500, {0, 300, 600, 900}, "...."},
        {"a burst after odd ones", 3, 500, {0, 4000, 9000, 9100, 9200}, "....B"},
        {"one is a burst when one is all it takes", 1, 500, {0, 5000}, "BB"},
        {"a busy machine: six within 20 s", 6, 20000, {0, 3000, 7000, 9000, 15000, 19000, 45000}, ".....B."},
    };
    for (const auto& c : cases) {
        UnderrunBurst burst(c.count, c.windowMs);
        std::string seen;
        for (long long t : c.times) seen += burst.underrun(t) ? 'B' : '.';
        EXPECT_EQ(seen, c.bursts) << c.what;
    }
}

}  // namespace

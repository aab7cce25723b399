// The cycle the PipeWire stream asks for: doubled after a burst of missed cycles (and only after a burst), of
// either kind, never past its limit; the cycles the program did not fill and those the graph skipped counted
// apart; the graph's clock read for skipped cycles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sound/cycle_rule.h"

namespace {

TEST(CycleRule, ABurstOfMissedCyclesDoublesTheCycleUpToItsLimit) {
    // Events: "p@T" the program missed a cycle at T ms, "gN@T" the graph skipped N cycles at T ms. `grew` lists
    // the events (by index) after which the rule asked for a longer cycle.
    const struct {
        const char* what;
        int first, max;
        std::vector<std::string> events;
        int frames;
        const char* grew;
        unsigned programMisses, graphSkips;
    } cases[] = {
        {"one miss alone moves nothing", 256, 1024, {"p@1000"}, 256, "", 1, 0},
        {"two within the window: 512", 256, 1024, {"p@1000", "p@15000"}, 512, "1", 2, 0},
        {"two further apart than the window", 256, 1024, {"p@1000", "p@22000"}, 256, "", 2, 0},
        {"either kind makes up a burst", 256, 1024, {"g1@1000", "p@2000"}, 512, "1", 1, 1},
        {"a burst at 512 goes to 1024", 256, 1024, {"p@0", "p@10", "g3@5000", "g1@6000"}, 1024, "1 3", 2, 4},
        {"never past the limit, and no step asked there",
         256,
         1024,
         {"p@0", "p@1", "p@2", "p@3", "p@4", "p@5", "p@6"},
         1024,
         "1 3",
         7,
         0},
        {"a first cycle at the limit never grows", 1024, 1024, {"p@0", "p@1", "p@2"}, 1024, "", 3, 0},
        {"a first cycle above the limit stays", 2048, 1024, {"p@0", "p@1"}, 2048, "", 2, 0},
        {"a small first cycle steps by doubling", 128, 1024, {"p@0", "p@1", "p@2", "p@3"}, 512, "1 3", 4, 0},
        {"a graph event of no skipped cycle is none", 256, 1024, {"g0@0", "g0@1"}, 256, "", 0, 0},
    };
    for (const auto& c : cases) {
        CycleRule rule(c.first, c.max, 2, 20000);
        std::string grew;
        for (size_t i = 0; i < c.events.size(); ++i) {
            const std::string& e = c.events[i];
            const long long at = std::stoll(e.substr(e.find('@') + 1));
            const bool stepped = e[0] == 'p' ? rule.programMissed(at) : rule.graphSkipped(std::stoul(e.substr(1)), at);
            if (stepped) grew += (grew.empty() ? "" : " ") + std::to_string(i);
        }
        EXPECT_EQ(rule.frames(), c.frames) << c.what;
        EXPECT_EQ(grew, c.grew) << c.what;
        EXPECT_EQ(rule.programMisses(), c.programMisses) << c.what;
        EXPECT_EQ(rule.graphSkips(), c.graphSkips) << c.what;
    }
}

TEST(CycleRule, TheGraphsClockTellsTheSkippedCycles) {
    const struct {
        const char* what;
        unsigned long long expected, position, duration;
        unsigned skipped;
    } cases[] = {
        {"first cycle: nothing known", 0, 123456, 256, 0},
        {"on time", 1024, 1024, 256, 0},
        {"one cycle skipped", 1024, 1280, 256, 1},
        {"three skipped", 1024, 1792, 256, 3},
        {"a part of a cycle past counts as one", 1024, 1100, 256, 1},
        {"the clock started again (went back)", 99999, 512, 256, 0},
        {"a zero duration still counts one", 1024, 2048, 0, 1},
        {"a jump beyond counting is capped", 1, ~0ULL, 1, ~0U},
    };
    for (const auto& c : cases) EXPECT_EQ(skippedCycles(c.expected, c.position, c.duration), c.skipped) << c.what;
}

}  // namespace

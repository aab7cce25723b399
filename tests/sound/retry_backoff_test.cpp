// Reopening a lost sound device: the waits between tries double up to a cap, the loss is reported once per run
// of failures, and a success starts the next loss from the first wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sound/retry_backoff.h"

namespace {

TEST(RetryBackoff, WaitsDoubleUpToTheCapAndASuccessStartsAgain) {
    const struct {
        int first, cap;
        const char* tries;  // per try: 'x' failed, 'o' worked
        std::vector<int> waits;
        std::vector<bool> reported;  // per failed try: reported as a loss
    } cases[] = {
        {50, 1000, "xxxxxxxx", {50, 100, 200, 400, 800, 1000, 1000, 1000}, {1, 0, 0, 0, 0, 0, 0, 0}},
        {50, 1000, "xxoxx", {50, 100, 50, 100}, {1, 0, 1, 0}},  // a second loss is reported again
        {50, 120, "xxxx", {50, 100, 120, 120}, {1, 0, 0, 0}},   // a cap between two doublings
        {500, 100, "xxx", {500, 500, 500}, {1, 0, 0}},          // a cap below the first wait is the first
        {0, 0, "xxx", {1, 1, 1}, {1, 0, 0}},                    // never a zero wait: no spin
    };
    for (const auto& c : cases) {
        RetryBackoff backoff(c.first, c.cap);
        std::vector<int> waits;
        std::vector<bool> reported;
        for (const char* t = c.tries; *t != '\0'; ++t) {
            if (*t == 'o') {
                backoff.succeeded();
                continue;
            }
            waits.push_back(backoff.failed());
            reported.push_back(backoff.justLost());
        }
        EXPECT_EQ(waits, c.waits) << c.first << "/" << c.cap << " " << c.tries;
        EXPECT_EQ(reported, c.reported) << c.first << "/" << c.cap << " " << c.tries;
    }
}

TEST(RetryBackoff, AServerAwayForHoursNeitherOverflowsNorWaitsPastTheCap) {
    RetryBackoff backoff(50, 1000);
    int last = 0;
    for (int i = 0; i < 100'000; ++i) last = backoff.failed();
    EXPECT_EQ(last, 1000);
    EXPECT_EQ(backoff.failedTries(), 100'000);
    EXPECT_FALSE(backoff.justLost());
}

}  // namespace

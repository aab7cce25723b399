// When to try again to reopen a sound device that was lost (its server restarted or went away): soon after the
// loss, then less and less often up to a cap, so a server that stays away costs one wake-up per cap, and one that
// comes back is found again within the cap. The loss is reported once, not once per try.
//
// A pure rule, owned by whichever thread retries; it neither sleeps nor reads a clock.
#pragma once

#include <algorithm>

class RetryBackoff {
public:
    // The first wait is `firstMs`; each failed try doubles it, up to `capMs`.
    constexpr RetryBackoff(int firstMs, int capMs) : first(std::max(1, firstMs)), cap(std::max(first, capMs)) {}

    // After a failed try (or the loss itself): how long to wait before the next one.
    constexpr int failed() {
        const int wait = std::min(next, cap);
        next = next > cap / 2 ? cap : next * 2;  // no overflow, whatever the cap
        ++failures;
        return wait;
    }

    // After a try that worked: the next loss starts again from the first wait.
    constexpr void succeeded() {
        next = first;
        failures = 0;
    }

    // True on the first failure of a loss, when it is to be reported; a run of failed tries reports nothing more.
    constexpr bool justLost() const { return failures == 1; }
    // Failed tries since the last success.
    constexpr int failedTries() const { return failures; }

private:
    int first;
    int cap;
    int next = first;
    int failures = 0;
};

// How long to wait before trying a lost sound device again: the first retry comes soon, each failed one doubles
// the wait up to a ceiling, and a success starts over. The ceiling keeps the sound's return within about a second
// of the device's; the doubling keeps a device that stays away from costing more than a few tries a second.
// Pure: the caller owns the clock and calls it from one thread.
#pragma once

#include <algorithm>

class RetryBackoff {
public:
    RetryBackoff(int firstMs, int maxMs) : first(std::max(1, firstMs)), ceiling(std::max(first, maxMs)), next(first) {}

    // The wait before the coming try, in milliseconds; the one after it is twice as long, up to the ceiling.
    int nextDelayMs() {
        const int delay = next;
        next = next > ceiling / 2 ? ceiling : next * 2;  // doubling only what stays below the ceiling
        return delay;
    }

    // The device is back: the next loss starts again from the first, short wait.
    void reset() { next = first; }

private:
    int first;
    int ceiling;
    int next;
};

#include "sound/ring_fit.h"

#include <algorithm>

namespace {

int wholeMixes(long long frames, int mixFrames) { return static_cast<int>((frames + mixFrames - 1) / mixFrames); }

}  // namespace

int ringFor(int mixFrames, int periods, int devicePull, int maxFrames) {
    mixFrames = std::max(1, mixFrames);
    const long long wanted = std::max<long long>(static_cast<long long>(mixFrames) * std::max(2, periods),
                                                 static_cast<long long>(std::max(0, devicePull)) + mixFrames);
    const int mixes = std::min(wholeMixes(wanted, mixFrames), std::max(2, maxFrames / mixFrames));
    return mixes * mixFrames;
}

int grownRing(int ring, int mixFrames, int maxFrames) {
    return ringFor(mixFrames, 2, 2LL * ring > maxFrames ? maxFrames : 2 * ring - mixFrames, maxFrames);
}

bool UnderrunBurst::underrun(long long nowMs) {
    const int n = std::min(count, kMaxCount);
    times[next] = nowMs;
    next = (next + 1) % n;
    if (seen < n) ++seen;
    // With n underruns seen, times[next] is the oldest of them.
    if (seen < n || nowMs - times[next] > windowMs) return false;
    seen = 0;
    return true;
}

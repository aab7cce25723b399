#include "sound/premix_clients.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>

namespace {

constexpr int kRealtimePriority = 10;  // above the desktop, below the sound server's own threads
constexpr int kMaxClients = 16;        // the eight slots, and room for a slot's old and new instrument

// Written by the main thread, read by the sound thread; a null entry is free.
std::atomic<PreMixClient*> clients[kMaxClients];
// Odd while the sound thread is inside a mix cycle; each cycle adds two.
std::atomic<unsigned> mixCycle{0};

}  // namespace

bool addPreMixClient(PreMixClient* client) {
    for (auto& entry : clients) {
        PreMixClient* empty = nullptr;
        if (entry.compare_exchange_strong(empty, client)) return true;
    }
    return false;
}

void removePreMixClient(PreMixClient* client) {
    for (auto& entry : clients) {
        PreMixClient* present = client;
        if (entry.compare_exchange_strong(present, nullptr)) break;
    }
    waitForMixCycle();
}

void beginMixCycle() { mixCycle.fetch_add(1); }

void endMixCycle() { mixCycle.fetch_add(1); }

void runPreMixClients(int mixFrames, int mixRate) {
    for (auto& entry : clients) {
        if (PreMixClient* client = entry.load(std::memory_order_acquire)) client->preMix(mixFrames, mixRate);
    }
}

// The cycle is read with a read-modify-write, as the sound thread's cycle begins with one: of the two, either
// this comes first and that cycle sees what the caller changed before, or that comes first and this sees the
// cycle running and waits for it.
void waitForMixCycle() {
    const unsigned seen = mixCycle.fetch_add(0);
    if ((seen & 1) == 0) return;
    while (mixCycle.load() == seen) sched_yield();
}

int soundThreadRealtimePriority() {
    rlimit limit{};
    int priority = kRealtimePriority;
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0)
        priority = std::min<int>(priority, static_cast<int>(limit.rlim_cur));
    return priority;
}

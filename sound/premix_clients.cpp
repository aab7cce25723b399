#include "sound/premix_clients.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <sys/resource.h>

#include <algorithm>
#include <mutex>

namespace {

constexpr int kRealtimePriority = 10;  // above the desktop, below the sound server's own threads
constexpr int kMaxClients = 16;        // the eight slots, and room for a slot's old and new instrument

std::mutex clientsLock;  // held by the sound thread for one round of refills, by the main thread to add or remove
PreMixClient* clients[kMaxClients];
int clientCount = 0;

}  // namespace

bool addPreMixClient(PreMixClient* client) {
    std::lock_guard<std::mutex> lock(clientsLock);
    if (clientCount >= kMaxClients) return false;
    clients[clientCount++] = client;
    return true;
}

void removePreMixClient(PreMixClient* client) {
    std::lock_guard<std::mutex> lock(clientsLock);
    for (int i = 0; i < clientCount; ++i) {
        if (clients[i] == client) {
            clients[i] = clients[--clientCount];
            return;
        }
    }
}

void runPreMixClients(int mixFrames, int mixRate) {
    std::lock_guard<std::mutex> lock(clientsLock);
    for (int i = 0; i < clientCount; ++i) clients[i]->preMix(mixFrames, mixRate);
}

int soundThreadRealtimePriority() {
    rlimit limit{};
    int priority = kRealtimePriority;
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0)
        priority = std::min<int>(priority, static_cast<int>(limit.rlim_cur));
    return priority;
}

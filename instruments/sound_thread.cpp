#include "instruments/sound_thread.h"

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

void fillMixerDriver(DIGI_DRIVER& d, int id, const char* name) {
    d.id = id;
    d.name = name;
    d.desc = name;
    d.ascii_name = name;
    d.max_voices = MIXER_MAX_SFX;
    d.def_voices = MIXER_DEF_SFX;
    d.loop_voice = _mixer_loop_voice;
    d.get_position = _mixer_get_position;
    d.set_position = _mixer_set_position;
    d.get_volume = _mixer_get_volume;
    d.stop_volume_ramp = _mixer_stop_volume_ramp;
    d.get_frequency = _mixer_get_frequency;
    d.set_frequency = _mixer_set_frequency;
    d.sweep_frequency = _mixer_sweep_frequency;
    d.stop_frequency_sweep = _mixer_stop_frequency_sweep;
    d.get_pan = _mixer_get_pan;
    d.set_pan = _mixer_set_pan;
    d.sweep_pan = _mixer_sweep_pan;
    d.stop_pan_sweep = _mixer_stop_pan_sweep;
    d.set_echo = _mixer_set_echo;
    d.set_tremolo = _mixer_set_tremolo;
    d.set_vibrato = _mixer_set_vibrato;
}

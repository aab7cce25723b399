#include "sound/voice_handoff.h"

#include <sched.h>

namespace {

bool valid(int voice) { return voice >= 0 && voice < VoiceHandoff::kVoices; }

}  // namespace

void VoiceHandoff::post(int voice) {
    if (!valid(voice)) return;
    int idle = Idle;
    if (states[voice].compare_exchange_strong(idle, Pending)) pendingCount.fetch_add(1);
}

bool VoiceHandoff::cancel(int voice) {
    if (!valid(voice)) return false;
    for (;;) {
        int state = Pending;
        if (states[voice].compare_exchange_strong(state, Idle)) {
            pendingCount.fetch_sub(1);
            return true;
        }
        if (state == Idle) return false;
        sched_yield();  // Applying: the sound thread finishes it in a few stores
    }
}

int VoiceHandoff::applyPending(void (*release)(int voice)) {
    if (pendingCount.load() == 0) return 0;
    int applied = 0;
    for (int voice = 0; voice < kVoices; ++voice) {
        int state = Pending;
        if (!states[voice].compare_exchange_strong(state, Applying)) continue;
        release(voice);
        states[voice].store(Idle);
        pendingCount.fetch_sub(1);
        ++applied;
    }
    return applied;
}

bool VoiceHandoff::pending(int voice) const { return valid(voice) && states[voice].load() == Pending; }

#include "sound/silence_gate.h"

bool anyVoiceAudible(const VoiceLevel* voices, int count) {
    for (int i = 0; i < count; ++i) {
        if (voices[i].playing && voices[i].volume > 0) return true;
    }
    return false;
}

#include "sound/driver_buffers.h"

#include <allegro.h>

#include "sound/allegro_config.h"

namespace {

// For Allegro's own ALSA driver, which plays when the program's own driver cannot (sound/sound_install.h) or
// allegro.cfg asks for it; the program's own driver chooses its period itself.
// 2 fragments of 512 frames at 44100 Hz: 23 ms of sound queued in the driver. The driver's defaults queue
// several times that (about 150 ms), which a player hears as the instrument lagging the hand. Fragments of 256
// frames come out broken: the driver is refilled only about every 10 ms.
const struct {
    const char* key;
    const char* value;
} kDriverBuffers[] = {
    {"alsa_fragsize", "512"},
    {"alsa_numfrags", "2"},
};

}  // namespace

void chooseDriverBuffers() {
    for (const auto& setting : kDriverBuffers) {
        if (get_config_string("sound", setting.key, nullptr) != nullptr) continue;  // the user's choice stands
        // Set for this run only, beside any other value set so far (the recording's route): nothing is written to a
        // configuration file.
        overrideAllegroConfig("sound", setting.key, setting.value);
    }
}

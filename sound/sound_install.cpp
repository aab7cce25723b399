#include "sound/sound_install.h"

#include <allegro.h>
#include <allegro/platform/aintunix.h>

#include <cstdio>
#include <cstring>

#include "sound/alsa_driver.h"
#include "sound/driver_choice.h"
#include "sound/driver_news.h"
#include "sound/pipewire_driver.h"
#include "sound/take_recorder.h"

namespace {

char description[256] = "sound: no driver";

// Installs one path; false when it cannot play, with its reason printed where there is one to give. A PipeWire
// daemon that is simply not there is no failure when the choice was automatic.
bool installPath(SoundPath path, bool named) {
    char where[256];
    switch (path) {
    case SoundPath::PipeWire:
        if (!pipewireSocketPresent(where, sizeof where)) {
            if (named) std::printf("sound: PipeWire: no daemon's socket to connect to\n");
            return false;
        }
        if (install_sound(pipewireDriverId(), MIDI_NONE, nullptr) == 0) {
            std::snprintf(description, sizeof description, "%s", pipewireDescription());
            return true;
        }
        if (pipewireOpenFailure()[0] != '\0') std::printf("%s\n", pipewireOpenFailure());
        return false;
    case SoundPath::OwnAlsa:
        if (install_sound(alsaDriverId(), MIDI_NONE, nullptr) == 0) {
            std::snprintf(description, sizeof description, "%s", alsaDescription());
            return true;
        }
        return false;
    case SoundPath::Allegro:
        routeTakeThroughAlsaTee();
        if (install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) == 0) {
            std::snprintf(description, sizeof description, "sound: Allegro's driver %s", digi_driver->ascii_name);
            return true;
        }
        return false;
    }
    return false;
}

}  // namespace

int installSound() {
    static bool registered = false;
    if (!registered) {
        // Neither is autodetected: the choice below names each path, and Allegro's own autodetection is the
        // last of them.
        _unix_register_digi_driver(alsaDriverId(), alsaDigiDriver(), FALSE, TRUE);
        _unix_register_digi_driver(pipewireDriverId(), pipewireDigiDriver(), FALSE, TRUE);
        registered = true;
    }
    const char* setting = get_config_string("sound", "driver", nullptr);
    const bool allegroCard = get_config_id("sound", "digi_card", DIGI_AUTODETECT) != DIGI_AUTODETECT;
    const DriverChoice choice = chooseDrivers(setting, allegroCard, alsaDeviceRecordsToFile(alsaConfiguredDevice()));
    if (choice.unknownSetting) std::printf("sound: unknown driver \"%s\" in allegro.cfg, choosing auto\n", setting);
    const bool named = setting != nullptr && !choice.unknownSetting && std::strcmp(setting, "auto") != 0;
    for (int i = 0; i < choice.count; ++i) {
        if (installPath(choice.paths[i], named && i == 0)) {
            if (ownSoundDriverPlays()) startTake(get_mixer_frequency(), get_mixer_channels());
            return 0;
        }
    }
    return -1;
}

void reportSoundDriverNews() {
    printDriverNews();
    reportTakeNews();
}

bool ownSoundDriverPlays() {
    return digi_driver != nullptr && (digi_driver->id == alsaDriverId() || digi_driver->id == pipewireDriverId());
}

const char* soundDriverDescription() { return description; }

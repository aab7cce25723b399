#include "sound/driver_choice.h"

#include <strings.h>

namespace {

void add(DriverChoice& choice, SoundPath path, bool recording) {
    if (path == SoundPath::PipeWire && recording) return;
    for (int i = 0; i < choice.count; ++i)
        if (choice.paths[i] == path) return;
    choice.paths[choice.count++] = path;
}

}  // namespace

DriverChoice chooseDrivers(const char* setting, bool allegroCardSet, bool recording) {
    DriverChoice choice;
    const bool given = setting != nullptr && setting[0] != '\0';
    if (given && strcasecmp(setting, "allegro") == 0) {
        add(choice, SoundPath::Allegro, recording);
    } else if (given && strcasecmp(setting, "alsa") == 0) {
        add(choice, SoundPath::OwnAlsa, recording);
        add(choice, SoundPath::Allegro, recording);
    } else if (given && strcasecmp(setting, "pipewire") == 0) {
        // Asked for by name, and still the rest after it: a program that plays beats one that is silent.
        add(choice, SoundPath::PipeWire, recording);
        add(choice, SoundPath::OwnAlsa, recording);
        add(choice, SoundPath::Allegro, recording);
    } else if (!given && allegroCardSet) {
        add(choice, SoundPath::Allegro, recording);
    } else {
        choice.unknownSetting = given && strcasecmp(setting, "auto") != 0;
        add(choice, SoundPath::PipeWire, recording);
        add(choice, SoundPath::OwnAlsa, recording);
        add(choice, SoundPath::Allegro, recording);
    }
    return choice;
}

const char* soundPathName(SoundPath path) {
    switch (path) {
    case SoundPath::PipeWire: return "pipewire";
    case SoundPath::OwnAlsa: return "alsa";
    case SoundPath::Allegro: return "allegro";
    }
    return "?";
}

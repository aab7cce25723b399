// Which sound paths the program tries, in order, from allegro.cfg's [sound] section: `driver = auto | pipewire |
// alsa | allegro` (auto: PipeWire's own protocol, then the program's own ALSA driver, then Allegro's drivers) and
// the older `digi_card = ALSA`, which still means Allegro's ALSA driver alone. Pure, so the table is testable.
#pragma once

enum class SoundPath { PipeWire, OwnAlsa, Allegro };

struct DriverChoice {
    SoundPath paths[3];
    int count = 0;
    bool unknownSetting = false;  // the driver key held something else: treated as auto, and said so
};

// setting: the `driver` key's text, or null when absent. allegroCardSet: a `digi_card` names one of Allegro's
// drivers. recording: the ALSA device allegro.cfg names records into a file (a tee: or file: device); that
// recording only happens on an ALSA path, so PipeWire is left out rather than losing the recording unseen.
DriverChoice chooseDrivers(const char* setting, bool allegroCardSet, bool recording);

// The key's value for a path, as written in allegro.cfg and in the "sound: ..." messages.
const char* soundPathName(SoundPath path);

// The sound path choice from allegro.cfg.
#include <gtest/gtest.h>

#include <string>

#include "sound/driver_choice.h"

namespace {

std::string order(const DriverChoice& choice) {
    std::string out;
    for (int i = 0; i < choice.count; ++i) out += std::string(out.empty() ? "" : " ") + soundPathName(choice.paths[i]);
    return out;
}

TEST(DriverChoice, TriesThePathsInTheOrderTheSettingsGive) {
    const struct {
        const char* setting;
        bool allegroCard;
        bool recording;
        const char* paths;
        bool unknown;
    } cases[] = {
        {nullptr, false, false, "pipewire alsa allegro", false},  // nothing said: auto
        {"auto", false, false, "pipewire alsa allegro", false},
        {"", false, false, "pipewire alsa allegro", false},
        {"PipeWire", false, false, "pipewire alsa allegro", false},  // by name first, the rest after it
        {"alsa", false, false, "alsa allegro", false},
        {"allegro", false, false, "allegro", false},
        {"ALLEGRO", false, false, "allegro", false},
        {nullptr, true, false, "allegro", false},      // digi_card = ALSA, as before the key
        {"alsa", true, false, "alsa allegro", false},  // the driver key wins over digi_card
        {"pipewire", true, false, "pipewire alsa allegro", false},
        {"jack", false, false, "pipewire alsa allegro", true},  // unknown: auto, and reported
        {nullptr, false, true, "alsa allegro", false},          // a recording device needs an ALSA path
        {"pipewire", false, true, "alsa allegro", false},
        {"allegro", false, true, "allegro", false},
    };
    for (const auto& c : cases) {
        const DriverChoice choice = chooseDrivers(c.setting, c.allegroCard, c.recording);
        const std::string what = std::string("driver=") + (c.setting ? c.setting : "(none)") +
                                 (c.allegroCard ? " digi_card" : "") + (c.recording ? " recording" : "");
        EXPECT_EQ(order(choice), c.paths) << what;
        EXPECT_EQ(choice.unknownSetting, c.unknown) << what;
    }
}

}  // namespace

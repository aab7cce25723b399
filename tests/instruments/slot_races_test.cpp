// Slots loaded and released at a high rate while the program's own sound driver mixes on its thread: endless-scale,
// module and sample instruments started, moved and stopped over and over, as a performer changing the slots'
// instruments would, only thousands of times faster. The driver plays into ALSA's null device, which takes every
// period at once, so that mixes follow each other without a pause. Under ThreadSanitizer (the TW_TSAN tree) this
// finds any access the main thread and the sound thread share without order; in the other trees, any use of a
// freed sample or stream.
#include <allegro.h>
#include <allegro/platform/aintunix.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "instruments/inf_scaler.h"
#include "instruments/wrapped_sample.h"
#include "instruments/ymod.h"
#include "sound/allegro_config.h"
#include "sound/sound_install.h"
#include "tests/support/allegro_without_devices.h"
#include "tests/support/fixtures.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/wav_writer.h"
#include "tools/modwriter/module_writer.h"

namespace {

constexpr int kBufferLength = 1024;  // the sound buffer length at 44100 Hz the program uses by default
constexpr int kSlots = 8;
constexpr auto kChurn = std::chrono::milliseconds(1500);

_DRIVER_INFO* unixDigiDrivers() { return _unix_digi_driver_list; }

// Allegro's system driver without devices has neither mutexes nor the Unix list of sound drivers the program
// registers its own in: the mixer locks as on a desktop with the Unix mutexes, and install_sound finds the
// program's drivers in the Unix list.
void giveAllegroUnixParts() {
    giveAllegroUnixMutexes();
    if (_unix_digi_driver_list == nullptr) _unix_driver_lists_init();
    system_driver->digi_drivers = unixDigiDrivers;
}

std::unique_ptr<WrappedSample> makeInstrument(int kind, const std::string& wav, const std::string& song) {
    switch (kind % 3) {
    case 0: return std::unique_ptr<WrappedSample>(InfScaler::createN(kBufferLength));
    case 1: return std::unique_ptr<WrappedSample>(YMod::createN(song.c_str(), kBufferLength));
    default: return std::unique_ptr<WrappedSample>(WrappedSample::createN(wav.c_str()));
    }
}

TEST(SlotRaces, SlotsLoadedAndReleasedAgainstARunningMix) {
    ASSERT_EQ(installAllegroWithoutDevices(), 0);
    giveAllegroUnixParts();
    // Overrides, which Allegro never writes into an allegro.cfg; the gate stays open, so the mix runs all along,
    // sounding or not.
    overrideAllegroConfig("sound", "driver", "alsa");
    overrideAllegroConfig("sound", "alsa_device", "null");
    overrideAllegroConfig("sound", "silence_gate", "0");
    reserve_voices(32, 0);
    ASSERT_EQ(installSound(), 0);
    ASSERT_TRUE(ownSoundDriverPlays()) << soundDriverDescription();

    ScratchFolder scratch;
    const std::string wav = scratch.file("tone.wav", testwav::sineWav(22050, 50, 50));
    const modwriter::Bytes songBytes = modwriter::writeXm(fixtures::richXm());
    const std::string song = scratch.file("song.xm", testwav::Bytes(songBytes.begin(), songBytes.end()));

    std::unique_ptr<WrappedSample> slots[kSlots];
    int changes = 0;
    const auto end = std::chrono::steady_clock::now() + kChurn;
    for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
        for (int s = 0; s < kSlots; ++s) {
            if (!slots[s] || (round + s) % 3 == 0) {
                if (slots[s]) slots[s]->stop();
                slots[s] = makeInstrument(round + s, wav, song);
                ASSERT_TRUE(slots[s]) << "slot " << s << " round " << round;
                if (slots[s]->play(0, 128, 1000, 1) >= 0) ++changes;
            }
            slots[s]->adjust(64 + (round * 7 + s * 13) % 128, 128, 800 + (round * 11 + s) % 400, 1);
            slots[s]->poll();
        }
    }
    for (auto& slot : slots) {
        if (slot) slot->stop();
        slot.reset();
    }
    remove_sound();
    EXPECT_GT(changes, kSlots * 10);
}

}  // namespace

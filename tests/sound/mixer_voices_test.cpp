// Allegro's mixer through the drivers' voice calls, with no device: a voice advances through its sample at the
// frequency it was given, also where that frequency falls between the mixer's own steps.
#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "sound/mixer_voices.h"
#include "tests/support/allegro_without_devices.h"

namespace {

constexpr int kRate = 48000;
constexpr int kMixFrames = 64;  // the PipeWire output's piece
constexpr int kMixes = 3000;    // 4 s

class MixerVoices : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(installAllegroWithoutDevices(), 0);
        giveAllegroUnixMutexes();
        int voices = 4;
        ASSERT_EQ(_mixer_init(kMixFrames * 2, kRate, TRUE, TRUE, &voices), 0);
        resetVoiceLevels(voices, nullptr);
        driver = mixerDriver(record, AL_ID('T', 'E', 'S', 'T'), "test", DriverEntryPoints{});
        sample = create_sample(16, FALSE, 44100, 1 << 20);  // 24 s at 44100 Hz: no loop is reached
        ASSERT_NE(sample, nullptr);
    }
    void TearDown() override {
        if (sample != nullptr) destroy_sample(sample);
        _mixer_exit();
    }

    // Starts voice 0 on the sample at `hz` as Allegro's voice calls do (the physical voice's fields first), mixes
    // kMixes mixes, tuned or not, and gives the largest distance in frames between where the voice is and where
    // its frequency would have brought it.
    double furthestFromItsFrequency(int hz, bool tuned) {
        _phys_voice[0] = PHYS_VOICE{};
        _phys_voice[0].vol = 255 << 12;
        _phys_voice[0].pan = 128 << 12;
        _phys_voice[0].freq = sample->freq << 12;
        driver->init_voice(0, sample);
        _phys_voice[0].freq = hz << 12;
        driver->set_frequency(0, hz);
        driver->start_voice(0);
        std::vector<short> out(kMixFrames * 2);
        double furthest = 0;
        for (int mix = 1; mix <= kMixes; ++mix) {
            if (tuned) tuneVoiceSteps(kMixFrames, kRate);
            _mix_some_samples(reinterpret_cast<uintptr_t>(out.data()), 0, TRUE);
            const double exact = static_cast<double>(hz) * mix * kMixFrames / kRate;
            furthest = std::max(furthest, std::fabs(driver->get_position(0) - exact));
        }
        driver->release_voice(0);
        applyVoiceReleases();
        return furthest;
    }

    DIGI_DRIVER record{};
    DIGI_DRIVER* driver = nullptr;
    SAMPLE* sample = nullptr;
};

TEST_F(MixerVoices, VoicesAdvanceAtTheirFrequencyBetweenTheMixersSteps) {
    const struct {
        const char* what;
        int hz;
        double untunedFrames;  // how far the mixer's own step leaves it behind in 4 s, at least
    } cases[] = {
        {"a 44100 Hz sample at its own pitch (1.5 cents flat untuned)", 44100, 140},
        {"a fifth up from it, between two steps (2 cents)", 66075, 290},
        {"two octaves down, nearly a step below the next (23 cents)", 11020, 570},
        {"a 22050 Hz stream voice (8.8 cents)", 22050, 440},
        {"a frequency on a step: nothing to tune", 48000 * 300 / 256, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_GE(furthestFromItsFrequency(c.hz, false), c.untunedFrames);
        EXPECT_LE(furthestFromItsFrequency(c.hz, true), 1.0) << "within an eighth of a sample and the whole frame";
    }
}

// A stream's owner renders for the rate the mixer plays its voice at, and the voice keeps the mixer's own step.
TEST_F(MixerVoices, AStreamKeepsTheMixersStepAtTheRateItIsPlayedAt) {
    const struct {
        int hz, mixRate;
        double played;
    } rates[] = {{44100, 48000, 44062.5}, {22050, 48000, 21937.5}, {44100, 44100, 44100}, {22050, 44100, 22050}};
    for (const auto& r : rates)
        EXPECT_DOUBLE_EQ(mixerPlayedRate(r.hz, r.mixRate), r.played) << r.hz << " " << r.mixRate;

    keepMixerStep(sample);
    const double played = mixerPlayedRate(44100, kRate) * kMixes * kMixFrames / kRate;
    const double exact = 44100.0 * kMixes * kMixFrames / kRate;
    EXPECT_NEAR(furthestFromItsFrequency(44100, true), exact - played, 1.0) << "left at the mixer's step";
}

}  // namespace

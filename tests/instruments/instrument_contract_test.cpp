// The contract every instrument class keeps with the voice bank: the factories, prepare, and the four values
// that play and adjust leave in the common fields.
#include <allegro.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "instruments/inf_scaler.h"
#include "instruments/wrapped_sample.h"
#include "tests/instruments/instruments_test_support.h"

using namespace testwav;

namespace {

struct Values {
    int volume, pan, frequency, loop;
};

void expectFields(const WrappedSample& instrument, const Values& v) {
    EXPECT_EQ(instrument.volume, v.volume);
    EXPECT_EQ(instrument.pan, v.pan);
    EXPECT_EQ(instrument.frequency, v.frequency);
    EXPECT_EQ(instrument.loop, v.loop);
}

class InstrumentContract : public ScratchFolderTest {
protected:
    struct Kind {
        const char* name;
        std::function<WrappedSample*()> create;
        Values initial;
        int prepareResult;
    };

    std::vector<Kind> kinds() {
        std::string wav = file("tone.wav", sineWav(22050, 10, 50));
        return {
            {"sample", [wav] { return WrappedSample::createN(wav.c_str()); }, {0, 128, 1000, 0}, -1},
            {"endless scale", [] { return InfScaler::createN(1536); }, {255, 128, 1000, 1}, 0},
        };
    }
};

TEST_F(InstrumentContract, PlayAndAdjustStoreExactlyTheValuesGiven) {
    // The voice bank's own values, the ends of every range, and values it never sends.
    const Values rows[] = {
        {0, 128, 1000, 1}, {255, 0, 500, 0}, {17, 255, 2000, 1},  {200, 128, 1, 1},
        {90, 64, 4000, 0}, {-3, 300, 0, -1}, {1000, -1, -500, 7},
    };
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<WrappedSample> instrument(kind.create());
        ASSERT_NE(instrument, nullptr);
        expectFields(*instrument, kind.initial);
        EXPECT_EQ(instrument->prepare(), kind.prepareResult);

        for (const Values& v : rows) {
            SCOPED_TRACE(::testing::Message() << "volume " << v.volume << " frequency " << v.frequency);
            EXPECT_GE(instrument->play(v.volume, v.pan, v.frequency, v.loop), 0);
            expectFields(*instrument, v);
            instrument->poll();
            Values next{v.pan, v.volume, v.frequency + 1, !v.loop};
            instrument->adjust(next.volume, next.pan, next.frequency, next.loop);
            expectFields(*instrument, next);
            instrument->stop();
            instrument->stop();                                        // a second stop is harmless
            instrument->adjust(v.volume, v.pan, v.frequency, v.loop);  // and so is adjust while stopped
            expectFields(*instrument, v);
        }
    }
}

// A keyboard's pitch falls between thousandths: each instrument plays it as finely as it can, and keeps the nearest
// whole thousandth in its field.
TEST_F(InstrumentContract, AdjustFinePlaysAPitchBetweenThousandths) {
    const double fifth = 1498.307;  // 7 semitones up; 1498 is 0.35 cents flat
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<WrappedSample> instrument(kind.create());
        ASSERT_NE(instrument, nullptr);
        ASSERT_GE(instrument->play(100, 128, 1000, 1), 0);
        instrument->adjustFine(120, 128, fifth, 1);
        EXPECT_EQ(instrument->frequency, 1498);
        EXPECT_EQ(instrument->volume, 120);
        // The endless scale's tuning (the sample's voice rate is not readable under the null sound driver; the
        // MIDI benchmark measures it at the sink).
        if (auto* inf = dynamic_cast<InfScaler*>(instrument.get())) {
            InfScaler exact(1536);
            exact.setFrequency(fifth);
            EXPECT_DOUBLE_EQ(inf->period, exact.period);
        }
        instrument->adjustFine(120, 128, std::nan(""), 1);  // a pitch that is no number keeps the last one
        EXPECT_EQ(instrument->frequency, 1498);
        instrument->stop();
    }
}

// Every failed load leaves nothing behind; the AddressSanitizer run of this test checks for leaks.
TEST_F(InstrumentContract, SampleFactoryGivesNullForFilesItCannotPlay) {
    Bytes good = sineWav(22050, 10, 50);
    std::filesystem::create_directory(folder + "/dir.wav");
    const struct {
        const char* what;
        std::string name;
    } rows[] = {
        {"missing file", folder + "/missing.wav"},
        {"folder", folder},
        {"folder named like a sample", folder + "/dir.wav"},
        {"text file", file("notes.wav", text("not a sound at all\n"))},
        {"empty name", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(WrappedSample::createN(row.name.c_str()), nullptr);
    }
    EXPECT_EQ(WrappedSample::createN(nullptr), nullptr);

    std::unique_ptr<WrappedSample> loaded(WrappedSample::createN(file("tone.wav", good).c_str()));
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->sample, nullptr);
    EXPECT_EQ(loaded->sample->len, 500u);
}

TEST_F(InstrumentContract, EndlessScaleWithoutAStreamStaysSilentAndRecovers) {
    // Take every voice Allegro has, so that no stream can be opened.
    std::vector<AUDIOSTREAM*> hogs;
    while (AUDIOSTREAM* s = play_audio_stream(64, 16, FALSE, 22050, 0, 128)) hogs.push_back(s);
    ASSERT_FALSE(hogs.empty());

    std::unique_ptr<InfScaler> inf(InfScaler::createN(1536));
    ASSERT_NE(inf, nullptr);
    EXPECT_EQ(inf->play(255, 128, 1000, 1), -1);
    EXPECT_EQ(inf->stream, nullptr);
    inf->adjust(100, 128, 1500, 1);
    inf->poll();
    inf->stop();
    EXPECT_EQ(inf->stream, nullptr);
    EXPECT_EQ(inf->backlogCount, 0);  // nothing is rendered for a stream that is not there

    for (AUDIOSTREAM* s : hogs) stop_audio_stream(s);
    EXPECT_EQ(inf->play(255, 128, 1000, 1), 0);
    EXPECT_NE(inf->stream, nullptr);
}

}  // namespace

// The performance control, frame by frame: Allegro's key[], key_shifts and mouse state are set directly and
// GSound::update runs as the frame loop would run it. The instruments are real; what they were told is read back
// from their volume, frequency and loop fields.
#include <allegro.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "instruments/inf_scaler.h"
#include "instruments/wrapped_sample.h"
#include "tests/support/program_globals.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/wav_writer.h"

namespace {

constexpr int kCentreX = 320;
constexpr int kCentreY = 240;

class Control : public ::testing::Test, protected ProgramGlobals {
protected:
    static void SetUpTestSuite() {
        installAllegroWithoutDevices();
        scratch = new ScratchFolder;
        samplePath = scratch->file("control_tone.wav", testwav::sineWav(22050, 10, 50));
    }
    static void TearDownTestSuite() {
        delete scratch;
        scratch = nullptr;
    }

    void SetUp() override {
        gfx.width = 640;
        gfx.height = 480;
        std::memset(const_cast<char*>(key), 0, KEY_MAX);
        key_shifts = 0;
        mouse_b = 0;
        mouseCaptured = 0;
        for (int i = 0; i < kSlots; ++i) slotKeys[i] = GSound::keyForLetter(settings.keyBind[i]);
        at(kCentreX, kCentreY);
    }

    void TearDown() override { bank.releaseAll(); }

    void at(int x, int y) {
        mouse_x = x;
        mouse_y = y;
    }
    void hold(int code, bool down = true) { const_cast<volatile char*>(key)[code] = down ? 1 : 0; }

    // Holds the slot's key for one capturing frame, so that the next update controls the slot.
    void grab(int code) {
        hold(code);
        at(kCentreX, kCentreY);
        bank.update();
    }
    // One controlled frame with the mouse moved by (dx, dy) from the centre.
    void frame(int dx = 0, int dy = 0) {
        at(kCentreX + dx, kCentreY + dy);
        bank.update();
    }

    Voice& slot(int i) { return *bank.getVoice(i); }
    WrappedSample& instrument(int i) { return *bank.getVoice(i)->instrument; }

    static ScratchFolder* scratch;
    static std::string samplePath;
};
ScratchFolder* Control::scratch = nullptr;
std::string Control::samplePath;

TEST_F(Control, FirstFrameOfAKeyOnlyCapturesTheMouse) {
    ASSERT_EQ(bank.loadSlot(0, samplePath.c_str()), 0);
    hold(KEY_Q);
    at(400, 100);
    bank.update();
    EXPECT_EQ(slot(0).held, -1);
    EXPECT_EQ(bank.anyKeyHeld, -1);
    EXPECT_EQ(slot(0).volume, 0) << "the capturing frame changes nothing";
    EXPECT_EQ(slot(0).pitch, 3.0);
    EXPECT_EQ(mouseCaptured, -1);

    frame(100, -140);
    EXPECT_EQ(slot(0).volume, 140);
    EXPECT_DOUBLE_EQ(slot(0).pitch, 3.0 + 100 / 4000.0);
    EXPECT_EQ(slot(0).frequency, static_cast<int>(std::floor(std::pow(10.0, 3.025) + 0.5)));
    EXPECT_EQ(instrument(0).volume, 140);
    EXPECT_EQ(instrument(0).frequency, slot(0).frequency);
    EXPECT_EQ(instrument(0).loop, 1);

    hold(KEY_Q, false);
    frame(200, -200);
    EXPECT_EQ(slot(0).held, 0);
    EXPECT_EQ(slot(0).volume, 140) << "a released slot keeps its volume";
    EXPECT_EQ(bank.anyKeyHeld, 0);
    EXPECT_EQ(mouseCaptured, 0);
}

TEST_F(Control, KeptMouseControlsFromTheFirstFrame) {
    settings.releaseMouse = 0;
    ASSERT_EQ(bank.loadSlot(0, samplePath.c_str()), 0);
    bank.update();  // no key: the mouse is captured all the same
    EXPECT_EQ(mouseCaptured, -1);
    hold(KEY_Q);
    frame(0, -10);
    EXPECT_EQ(slot(0).volume, 10);
}

TEST_F(Control, VolumeAndPitchStayInRange) {
    ASSERT_EQ(bank.loadSlot(0, samplePath.c_str()), 0);
    grab(KEY_Q);
    frame(1300, -1000);
    EXPECT_DOUBLE_EQ(slot(0).pitch, 3.30102999566398);
    EXPECT_EQ(slot(0).frequency, 2000);
    EXPECT_EQ(slot(0).volume, 255);
    frame(500, 0);
    EXPECT_EQ(slot(0).frequency, 2000);
    frame(-5000, 5000);
    EXPECT_DOUBLE_EQ(slot(0).pitch, 2.69897000433602);
    EXPECT_EQ(slot(0).frequency, 500);
    EXPECT_EQ(slot(0).volume, 0);
}

TEST_F(Control, EndlessScaleWrapsAroundBothEnds) {
    ASSERT_EQ(bank.loadSlot(0, "$inf$"), 0);
    grab(KEY_Q);
    frame(1200);  // 3.3
    frame(100);   // past the top by about 0.024
    EXPECT_NEAR(slot(0).pitch, 2.69897000433602 + (3.0 + 1300 / 4000.0 - 3.30102999566398), 1e-12);
    EXPECT_LT(slot(0).frequency, 530);
    const double nearBottom = slot(0).pitch;
    frame(-400);  // below the bottom by d: continues at the top minus d
    EXPECT_NEAR(slot(0).pitch, 3.30102999566398 - (2.69897000433602 - (nearBottom - 0.1)), 1e-12);
    EXPECT_GT(slot(0).frequency, 1600);
    EXPECT_LE(slot(0).frequency, 2000);
}

TEST_F(Control, SnapReachesExactlyTheTwentyFiveSemitones) {
    ASSERT_EQ(bank.loadSlot(0, samplePath.c_str()), 0);
    grab(KEY_Q);
    hold(KEY_LCONTROL);
    frame(-1500);
    std::set<int> reached;
    for (int step = 0; step < 2500; ++step) {
        frame(1);
        EXPECT_EQ(slot(0).snapped, -1);
        reached.insert(instrument(0).frequency);
    }
    const std::set<int> semitones = {500,  530,  561,  595,  630,  667,  707,  749,  794,  841,  891,  944, 1000,
                                     1059, 1122, 1189, 1260, 1335, 1414, 1498, 1587, 1682, 1782, 1888, 2000};
    EXPECT_EQ(reached, semitones);

    hold(KEY_LCONTROL, false);
    frame(-300);
    EXPECT_EQ(slot(0).snapped, 0);
    EXPECT_EQ(slot(0).frequency, static_cast<int>(std::floor(std::pow(10.0, slot(0).pitch) + 0.5)))
        << "the unsnapped pitch kept moving underneath";
}

TEST_F(Control, ShiftFreezesThePitchButNotTheVolume) {
    ASSERT_EQ(bank.loadSlot(0, samplePath.c_str()), 0);
    grab(KEY_Q);
    hold(KEY_LSHIFT);
    frame(300, -50);
    EXPECT_EQ(slot(0).pitch, 3.0);
    EXPECT_EQ(slot(0).pitchFrozen, -1);
    EXPECT_EQ(slot(0).volume, 50);
}

TEST_F(Control, FadeSequenceAndCapsLockInversion) {
    ASSERT_EQ(bank.loadSlot(0, samplePath.c_str()), 0);
    grab(KEY_Q);
    frame(0, -255);
    hold(KEY_SPACE);
    std::vector<int> given;
    for (int n = 0; n < 14; ++n) {
        frame();
        given.push_back(instrument(0).volume);
    }
    EXPECT_EQ(given, (std::vector<int>{235, 215, 195, 175, 155, 135, 115, 95, 75, 55, 35, 15, 0, 0}));
    hold(KEY_SPACE, false);
    frame();
    EXPECT_EQ(instrument(0).volume, 255);

    key_shifts = KB_CAPSLOCK_FLAG;
    frame();
    EXPECT_EQ(instrument(0).volume, 235) << "with Caps Lock, no Space fades";
    hold(KEY_SPACE);
    frame();
    EXPECT_EQ(instrument(0).volume, 255);
}

TEST_F(Control, DiveDividesTheFrequencyFrameByFrame) {
    ASSERT_EQ(bank.loadSlot(0, samplePath.c_str()), 0);
    grab(KEY_Q);
    hold(KEY_ALT);
    std::vector<int> given;
    for (int n = 0; n < 4; ++n) {
        frame();
        given.push_back(instrument(0).frequency);
    }
    EXPECT_EQ(given, (std::vector<int>{1000, 500, 333, 250}));
    hold(KEY_ALT, false);
    frame();
    EXPECT_EQ(instrument(0).frequency, 1000);
    EXPECT_EQ(slot(0).divider, 0);
}

TEST_F(Control, BendStopsAtAnOctaveEachWayAndDecays) {
    ASSERT_EQ(bank.loadSlot(0, samplePath.c_str()), 0);
    grab(KEY_Q);
    mouse_b = 1;
    for (int n = 0; n < 100; ++n) frame();
    EXPECT_EQ(slot(0).bend, -41);
    EXPECT_EQ(instrument(0).frequency, 500);
    mouse_b = 2;
    for (int n = 0; n < 200; ++n) frame();
    EXPECT_EQ(slot(0).bend, 83);
    EXPECT_EQ(instrument(0).frequency, 2000);
    mouse_b = 3;  // both buttons act as none
    std::vector<int> decay;
    for (int n = 0; n < 8; ++n) {
        frame();
        decay.push_back(slot(0).bend);
    }
    EXPECT_EQ(decay, (std::vector<int>{41, 20, 10, 5, 2, 1, 0, 0}));
    EXPECT_EQ(instrument(0).frequency, 1000);
}

TEST_F(Control, TabRestartsOncePerPress) {
    ASSERT_EQ(bank.loadSlot(0, "$inf$"), 0);
    grab(KEY_Q);
    frame(0, -100);
    hold(KEY_TAB);
    frame();
    EXPECT_EQ(slot(0).restartLatch, -1);
    frame();
    frame();
    EXPECT_EQ(slot(0).restartLatch, -1);
    hold(KEY_TAB, false);
    frame();
    EXPECT_EQ(slot(0).restartLatch, 0);
    hold(KEY_TAB);
    frame();
    EXPECT_EQ(slot(0).restartLatch, -1);
}

TEST_F(Control, AllSlotsKeyGrabsEveryLoadedSlotAndSkipsEmptyOnes) {
    ASSERT_EQ(bank.loadSlot(0, samplePath.c_str()), 0);
    ASSERT_EQ(bank.loadSlot(2, "$inf$"), 0);
    grab(KEY_3);
    frame(0, -30);
    EXPECT_EQ(slot(0).volume, 30);
    EXPECT_EQ(slot(2).volume, 30);
    EXPECT_EQ(bank.getVoice(1), nullptr);
    hold(KEY_3, false);
    hold(KEY_E);
    frame(0, -30);
    EXPECT_EQ(slot(0).volume, 30) << "slot 1 is not grabbed by E";
    EXPECT_EQ(slot(2).volume, 60);
}

TEST_F(Control, KeyLettersBecomeKeyCodes) {
    const struct {
        char letter;
        int code;
    } cases[] = {{'A', KEY_A}, {'Z', KEY_Z}, {'Q', KEY_Q}, {'0', KEY_0}, {'9', KEY_9}, {'q', KEY_Q},
                 {'a', KEY_A}, {'z', KEY_Z}, {'!', 0},     {' ', 0},     {'@', 0},     {'[', 0},
                 {'`', 0},     {'{', 0},     {'\x80', 0},  {'\xff', 0}};
    for (const auto& c : cases) EXPECT_EQ(GSound::keyForLetter(c.letter), c.code) << c.letter;
}

}  // namespace

// With the X input extension the motion comes as raw reports, split by the slot keys; the pointer's position
// then means nothing.
class RawControl : public Control {
protected:
    void SetUp() override {
        Control::SetUp();
        bank.rawMotion = true;
        ASSERT_EQ(bank.loadSlot(0, samplePath.c_str()), 0);
        ASSERT_EQ(bank.loadSlot(1, samplePath.c_str()), 0);
    }
    void press(int code) {
        bank.motion.keyDown(code);
        hold(code);
    }
    void release(int code) {
        bank.motion.keyUp(code);
        hold(code, false);
    }
    void report(double dx, double dy, int times = 1) {
        for (int n = 0; n < times; ++n) bank.motion.motion(dx, dy);
    }
};

TEST_F(RawControl, EveryReportReachesVolumeAndPitch) {
    press(KEY_Q);
    report(5, -5, 4);  // made in the frame that captures the mouse: waits for the next one
    at(600, 10);       // the pointer's position plays no part
    bank.update();
    EXPECT_EQ(slot(0).volume, 0);
    report(5, -5, 116);
    report(0.5, 0, 3);
    bank.update();
    EXPECT_EQ(slot(0).volume, 255);
    EXPECT_DOUBLE_EQ(slot(0).pitch, 3.0 + 601 / 4000.0);  // 600 + 1.5 whole: the 0.5 waits
    report(-5, 0, 120);
    report(-0.5, 0, 3);
    bank.update();
    EXPECT_DOUBLE_EQ(slot(0).pitch, 3.0);
    EXPECT_EQ(slot(1).volume, 0) << "slot 2 was not held";
}

TEST_F(RawControl, KeyReleasedMidFrameKeepsOnlyTheMotionBeforeIt) {
    press(KEY_Q);
    press(KEY_W);
    bank.update();  // capture
    report(0, -30);
    release(KEY_Q);
    report(0, -50);
    bank.update();
    EXPECT_EQ(slot(0).held, 0);
    EXPECT_EQ(slot(0).volume, 30) << "the motion before the release still counts";
    EXPECT_EQ(instrument(0).volume, 30);
    EXPECT_EQ(slot(1).volume, 80) << "W stayed down for all of it";
    report(0, -20);
    bank.update();
    press(KEY_Q);
    bank.update();
    EXPECT_EQ(slot(0).volume, 30) << "motion while Q was up does not carry into the next grab";
    EXPECT_EQ(slot(1).volume, 100);
}

TEST_F(RawControl, AKeyHeldBeforeTheRawEventsWereWatchedStillGrabs) {
    hold(KEY_Q);  // down before the program watched: no raw event for it
    bank.update();
    report(0, -40);
    bank.update();
    EXPECT_EQ(slot(0).volume, 40);
    report(0, -10);
    release(KEY_Q);
    bank.update();
    EXPECT_EQ(slot(0).volume, 50);
}

TEST_F(RawControl, MotionBetweenFramesMovesTheHeldSlotsAtOnceAndOnlyThem) {
    press(KEY_Q);
    bank.update();  // capture
    bank.update();
    hold(KEY_SPACE);  // the fade is a per-frame effect: it waits for the frame
    report(0, -30);
    bank.applyArrivedMotion();
    EXPECT_EQ(slot(0).volume, 30);
    EXPECT_EQ(instrument(0).volume, 30) << "the instrument hears it before the next frame";
    EXPECT_EQ(slot(0).fade, 0);
    // Q goes up and W down between frames, before Allegro's key state shows either.
    report(0, -20);
    bank.motion.keyUp(KEY_Q);
    bank.motion.keyDown(KEY_W);
    report(4, -50);
    bank.applyArrivedMotion();
    EXPECT_EQ(slot(0).volume, 50) << "only the motion before the release";
    EXPECT_EQ(slot(1).volume, 0) << "W is not held until a frame grabs it";
    hold(KEY_Q, false);
    hold(KEY_W);
    hold(KEY_SPACE, false);
    bank.update();
    EXPECT_EQ(slot(0).volume, 50);
    EXPECT_EQ(slot(0).held, 0);
    EXPECT_EQ(slot(1).volume, 50) << "the motion since W went down, kept for the frame that grabs it";
    EXPECT_DOUBLE_EQ(slot(1).pitch, 3.0 + 4 / 4000.0);
    bank.applyArrivedMotion();  // nothing new: nothing moves
    EXPECT_EQ(slot(1).volume, 50);
}

TEST_F(RawControl, WithoutTheExtensionThePointerIsReadAndSaidSoOnce) {
    testing::internal::CaptureStdout();
    bank.openRawMouse();  // no X display in the tests: as on a server without the extension
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "no raw mouse motion (X input extension 2): motion is read from the pointer \n");
    EXPECT_FALSE(bank.rawMotion);
    grab(KEY_Q);
    frame(40, -60);
    EXPECT_EQ(slot(0).volume, 60);
    EXPECT_DOUBLE_EQ(slot(0).pitch, 3.01);
}

// The module instrument without a sound card: loading and its failures, the rate that follows the frequency,
// the pause below 50, and stop rewinding the song. Songs come from the module writer.
#include <allegro.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "instruments/ymod.h"
#include "modengine/modengine.h"
#include "tests/support/allegro_without_devices.h"
#include "tests/support/fixtures.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/wav_writer.h"

namespace {

std::string output;  // what the instrument printed

class Module : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        installAllegroWithoutDevices();
        scratch = new ScratchFolder;
        dir = scratch->at("");
        modPath = dir + "song.mod";
        xmPath = dir + "song.XM";
        const modwriter::Bytes mod = modwriter::writeMod(fixtures::richMod());
        const modwriter::Bytes xm = modwriter::writeXm(fixtures::richXm());
        ASSERT_TRUE(testwav::writeFile(modPath, testwav::Bytes(mod.begin(), mod.end())));
        ASSERT_TRUE(testwav::writeFile(xmPath, testwav::Bytes(xm.begin(), xm.end())));
        ASSERT_TRUE(testwav::writeFile(dir + "text.mod", testwav::text("just some text, not a song")));
        ASSERT_TRUE(testwav::writeFile(dir + "empty.xm", {}));
        const modwriter::Bytes s3m = modwriter::writeS3m(fixtures::goldenS3m());
        ASSERT_TRUE(testwav::writeFile(dir + "song.S3m", testwav::Bytes(s3m.begin(), s3m.end())));
        ASSERT_TRUE(testwav::writeFile(dir + "song.it", testwav::text("IMPM a song of a format not played yet")));
    }
    // Runs the load and keeps what it printed.
    int loadPrinting(YMod& m, const std::string& name) {
        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
        int r = m.load(name.c_str());
        output = ::testing::internal::GetCapturedStdout();
        return r;
    }
    static void TearDownTestSuite() {
        delete scratch;
        scratch = nullptr;
    }
    static ScratchFolder* scratch;
    static std::string dir, modPath, xmPath;
};
ScratchFolder* Module::scratch = nullptr;
std::string Module::dir, Module::modPath, Module::xmPath;

TEST_F(Module, LoadResultsAndMessages) {
    const std::string name255 = dir + std::string(255 - dir.size() - 4, 'n') + ".mod";
    const struct {
        std::string name;
        int result;
        std::string printed;
    } cases[] = {
        {modPath, 0, ""},
        {xmPath, 0, ""},
        {dir + "text.mod", -2, ""},
        {dir + "empty.xm", -2, ""},
        {dir + "song.S3m", 0, ""},
        {dir + "song.it", -2, "ERROR: not a MOD, XM, S3M or IT song the engine plays: " + dir + "song.it\n"},
        {dir + "missing.mod", -5, "ERROR: NULL returned @ fopen(fn, \"rb\")\n"},
        {name255, -5, "ERROR: NULL returned @ fopen(fn, \"rb\")\n"},  // 255 characters is tried
        {name255 + "x", -2, ""},                                      // 256 is not
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(c.name.size() > 40 ? c.name.size() - 40 : 0));
        YMod m(1536);
        EXPECT_EQ(loadPrinting(m, c.name), c.result);
        EXPECT_EQ(output, c.printed);
    }
    // Names that are not regular files are never read: each fails at once, as a file that cannot be opened.
    const std::string fifo = dir + "fifo.mod", zero = dir + "zero.xm", folder = dir + "folder.mod";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const std::string& name : {fifo, zero, folder}) {
        SCOPED_TRACE(name);
        YMod m(1536);
        EXPECT_EQ(loadPrinting(m, name), -5);
        EXPECT_EQ(output, "ERROR: NULL returned @ fopen(fn, \"rb\")\n");
    }
    unlink(fifo.c_str());
    unlink(zero.c_str());
    rmdir(folder.c_str());

    YMod* made = YMod::createN(modPath.c_str(), 1536);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->modContext->kind, MOD_KIND_MOD);
    EXPECT_EQ(made->modContext->mixRate, 44100);
    EXPECT_EQ(made->modContext->trackerRules, 0);
    EXPECT_EQ(made->modContext->separation, 100);
    EXPECT_EQ(made->prepare(), -1);
    delete made;
    ModulePlayOptions options;
    options.trackerRules = true;
    options.separation = 30;
    made = YMod::createN(modPath.c_str(), 1536, options);  // the user's [modules] settings reach the engine
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->modContext->trackerRules, -1);
    EXPECT_EQ(made->modContext->separation, 30);
    delete made;
    EXPECT_EQ(YMod::createN((dir + "text.mod").c_str(), 1536), nullptr);
}

TEST_F(Module, NamesChooseTheModuleInstrument) {
    const struct {
        const char* name;
        bool module;
    } cases[] = {{"a.xm", true},   {"a.XM", true},   {"b.Mod", true},  {"dir.mod/c.wav", false},
                 {"a.xmz", false}, {"xm", false},    {"a.wav", false}, {"a.mod.wav", false},
                 {"c.s3m", true},  {"c.S3M", true},  {"d.it", true},   {"d.IT", true},
                 {"d.iT", true},   {"e.its", false}, {"s3m", false},   {"dir.it/f.wav", false}};
    for (const auto& c : cases) EXPECT_EQ(isModuleFileName(c.name), c.module) << c.name;
}

TEST_F(Module, FrequencySetsTheMixingRateAndPausesBelowFifty) {
    YMod* m = YMod::createN(xmPath.c_str(), 1536);
    ASSERT_NE(m, nullptr);
    const struct {
        int frequency;
        int rate;
    } cases[] = {{1000, 44100}, {2000, 22050}, {500, 88200}, {50, 882000}, {40, 882000}, {1000, 44100}};
    for (const auto& c : cases) {
        m->adjust(77, 128, c.frequency, 1);
        EXPECT_EQ(m->modContext->mixRate, c.rate) << c.frequency;
        EXPECT_EQ(m->frequency, c.frequency);
        EXPECT_EQ(m->volume, 77);
    }
    m->adjustFine(77, 128, 1498.307, 1);  // a keyboard's fifth: between thousandths, to the Hz
    EXPECT_EQ(m->modContext->mixRate, 29433);
    EXPECT_EQ(m->frequency, 1498);
    delete m;
}

TEST_F(Module, StopRewindsTheSong) {
    YMod* m = YMod::createN(modPath.c_str(), 1536);
    ASSERT_NE(m, nullptr);
    uint32_t frames[4096];
    for (int i = 0; i < 20; ++i) MOD__Render(m->modContext, frames, 4096);
    EXPECT_TRUE(m->modContext->order > 0 || m->modContext->row > 0);
    m->stop();
    EXPECT_EQ(m->modContext->order, 0);
    EXPECT_EQ(m->modContext->row, 0);
    delete m;
}

TEST_F(Module, ABufferLongerThanASecondDoesNotStart) {
    // Each poll renders one whole buffer: hours of song per frame would stall the program.
    for (int length : {kModMaxStreamLength, kModMaxStreamLength + 1, 2000000000}) {
        YMod* m = YMod::createN(modPath.c_str(), length);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->play(0, 128, 1000, 1), length <= kModMaxStreamLength ? 0 : -1) << length;
        EXPECT_EQ(m->stream == nullptr, length > kModMaxStreamLength);
        delete m;
    }
}

}  // namespace

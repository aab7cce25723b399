// The IT loader: what a written song becomes in memory, the sample formats (compressed ones against their
// uncompressed twins), and the files it must refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "modengine/engine_internal.h"
#include "tests/modengine/test_support.h"
#include "tests/support/it_fixtures.h"

namespace {

using namespace modwriter;

ContextPtr loadedIt(const ItSong& song) {
    ContextPtr ctx = newContext();
    Bytes bytes = writeIt(song);
    EXPECT_EQ(load(ctx.get(), bytes), -1);
    return ctx;
}

TEST(ItLoader, RichSong) {
    ContextPtr ctx = loadedIt(fixtures::richIt());
    EXPECT_EQ(MOD_KIND_IT, ctx->kind);
    EXPECT_STREQ("rich", ctx->songName);
    EXPECT_EQ(4, ctx->numChannels) << "the highest channel a pattern uses";
    EXPECT_EQ(2, ctx->songLength) << "the \"+++\" order is left out";
    EXPECT_EQ(0, ctx->orders[0]);
    EXPECT_EQ(1, ctx->orders[1]);
    EXPECT_EQ(2, ctx->numInstruments);
    EXPECT_EQ(3, ctx->numSamples);
    EXPECT_EQ(1, ctx->songFlags) << "linear slides";
    EXPECT_EQ(16, ctx->patterns[0]->numRows);
    // Cells keep the file's values: note + 1, the volume column + 1, the command letter.
    EXPECT_EQ((ModCell{61, 1, 65, 13, 0x30}), cellAt(ctx.get(), 0, 0, 0));
    EXPECT_EQ((ModCell{kItNoteOff, 0, 0, 0, 0}), cellAt(ctx.get(), 0, 4, 1));
    EXPECT_EQ((ModCell{kItNoteCut, 0, 0, 0, 0}), cellAt(ctx.get(), 0, 12, 0));
    EXPECT_EQ((ModCell{kItNoteFade, 0, 0, 0, 0}), cellAt(ctx.get(), 0, 10, 1));

    const ModInstrument* enveloped = ctx->instruments[1];
    EXPECT_STREQ("enveloped", enveloped->name);
    EXPECT_EQ(MOD_NNA_FADE, enveloped->newNoteAction);
    EXPECT_EQ(MOD_DCT_NOTE, enveloped->duplicateCheck);
    EXPECT_EQ(MOD_NNA_FADE, enveloped->duplicateAction);
    EXPECT_EQ(64, enveloped->itFadeout);
    EXPECT_EQ(4, enveloped->itEnv[0].numPoints);
    EXPECT_EQ(MOD_ENV_ON | MOD_ENV_SUSTAIN_LOOP, enveloped->itEnv[0].flags);
    EXPECT_EQ(-32, enveloped->itEnv[1].points[0].value);
    EXPECT_EQ(ctx->samples[1], enveloped->itNoteSamples[60]);
    EXPECT_EQ(-1, enveloped->defaultPanning);
    const ModInstrument* filtered = ctx->instruments[0];
    EXPECT_EQ(60, filtered->filterCutoff);
    EXPECT_EQ(40, filtered->filterResonance);
    EXPECT_EQ(48, filtered->defaultPanning);
    EXPECT_EQ(ctx->samples[0], filtered->itNoteSamples[0]);
}

TEST(ItLoader, SamplesTuningLoopsAndSustainLoops) {
    ContextPtr ctx = loadedIt(fixtures::richIt());
    const ModSample* looped = ctx->samples[0];
    EXPECT_EQ(12, looped->relativeNote) << "16726 Hz is an octave above 8363 Hz";
    EXPECT_EQ(0, looped->finetune);
    EXPECT_EQ(MOD_PLAY_DATA | MOD_PLAY_LOOP, looped->playFlags);
    EXPECT_EQ(64, looped->length);
    EXPECT_EQ(fixtures::sineFrames(64, 32, 100)[5], frameAt(looped, 5));

    // Ping-pong 200..400 unrolled into a forward loop of 400 frames; the sustain copy loops 50..100 both ways.
    const ModSample* sustained = ctx->samples[1];
    EXPECT_EQ(MOD_PLAY_DATA | MOD_PLAY_LOOP | MOD_PLAY_16BIT, sustained->playFlags);
    EXPECT_EQ(200, sustained->loopStart);
    EXPECT_EQ(400, sustained->loopLength);
    EXPECT_EQ(frameAt(sustained, 399), frameAt(sustained, 400));
    ASSERT_NE(nullptr, sustained->sustainLoop);
    EXPECT_EQ(50, sustained->sustainLoop->loopStart);
    EXPECT_EQ(100, sustained->sustainLoop->loopLength);
    EXPECT_EQ(100, sustained->sustainEnd);
    EXPECT_EQ(frameAt(sustained, 99), frameAt(sustained->sustainLoop, 100));
    EXPECT_EQ(8, sustained->vibSpeed);

    // A stereo sample keeps both sides, each with its own fade tail.
    const ModSample* stereo = ctx->samples[2];
    std::vector<int> left = fixtures::sineFrames(3000, 40, 90), right = fixtures::sineFrames(3000, 40, 30);
    ASSERT_NE(nullptr, stereo->rightData);
    EXPECT_EQ(left[10], frameAt(stereo, 10));
    EXPECT_EQ(right[10], rightFrameAt(stereo, 10));
    EXPECT_EQ(right[2999], rightFrameAt(stereo, 3000));
    EXPECT_EQ(nullptr, looped->rightData);
    EXPECT_EQ(-1, stereo->ownPanning);
    EXPECT_EQ(64, stereo->panning);
}

TEST(ItLoader, OldInstrumentsAndSampleMode) {
    ItSong old = fixtures::richIt();
    old.cmwt = 0x0100;
    old.instruments[1].volumeEnvelope.points = {{0, 64}, {10, 0}};
    ContextPtr ctx = loadedIt(old);
    const ModInstrument* ins = ctx->instruments[1];
    EXPECT_EQ(2, ins->itEnv[0].numPoints);
    EXPECT_EQ(10, ins->itEnv[0].points[1].tick);
    EXPECT_EQ(128, ins->itFadeout) << "the old layout counts its fade out of 512";
    EXPECT_EQ(MOD_NNA_FADE, ins->newNoteAction);
    EXPECT_FALSE(ins->itEnv[1].flags & MOD_ENV_ON) << "the old layout has no panning envelope";

    ItSong plain = fixtures::richIt();
    plain.instruments.clear();
    ContextPtr samples = loadedIt(plain);
    EXPECT_EQ(3, samples->numInstruments) << "sample mode: one instrument per sample";
    EXPECT_EQ(samples->samples[2], samples->instruments[2]->itNoteSamples[100]);
}

// A compressed sample decodes to the frames of its plain twin: both widths, both variants, signals with large
// and small steps so that every width change is taken, and more frames than one block holds.
TEST(ItLoader, CompressedSamplesMatchTheirPlainTwins) {
    std::vector<int> quiet = fixtures::sineFrames(3000, 300, 3);
    std::vector<int> jumps(3000);
    for (int k = 0; k < 3000; ++k) jumps[k] = (k * 7919 % 255) - 127;
    struct Case {
        const char* name;
        bool sixteen;
        std::vector<int> frames;
    } cases[] = {
        {"8-bit sine", false, fixtures::sineFrames(70000, 97, 120)},
        {"8-bit quiet", false, quiet},
        {"8-bit jumps", false, jumps},
        {"16-bit sine", true, fixtures::sineFrames(40000, 1000, 32000)},
        {"16-bit quiet", true, quiet},
        {"16-bit jumps", true, fixtures::sineFrames(3000, 3, 30000)},
    };
    for (const Case& c : cases) {
        for (bool twice : {false, true}) {
            ItSample plain;
            plain.frames = c.frames;
            plain.sixteenBit = c.sixteen;
            ItSample packed = plain;
            packed.compressed = true;
            packed.twice = twice;
            ContextPtr a = loadedIt(fixtures::itWithSample(plain));
            ContextPtr b = loadedIt(fixtures::itWithSample(packed));
            const ModSample* sa = a->samples[0];
            const ModSample* sb = b->samples[0];
            ASSERT_EQ(sa->length, sb->length) << c.name;
            int differ = 0;
            for (int k = 0; k < sa->length; ++k) differ += frameAt(sa, k) != frameAt(sb, k);
            EXPECT_EQ(0, differ) << c.name << (twice ? " twice" : " once");
        }
    }
}

// Whatever a compressed stream holds, the decoder stays inside its buffers and the sample gets its length.
TEST(ItLoader, DamagedCompressedStreamsStayBounded) {
    for (uint32_t seed = 1; seed < 40; ++seed) {
        ItSample s;
        s.compressed = true;
        s.sixteenBit = seed % 2 == 0;
        s.length = 2000;  // compressed frames take a bit at least: 600 bytes could hold 4800
        Bytes noise;
        uint32_t x = seed;
        for (int k = 0; k < 600; ++k) {
            x = x * 1103515245u + 12345u;
            noise.push_back(static_cast<uint8_t>(x >> 16));
        }
        if (seed % 3 == 0) noise[0] = noise[1] = 0xFF;  // a block longer than the file
        s.raw = noise;
        ContextPtr ctx = newContext();
        Bytes bytes = writeIt(fixtures::itWithSample(s));
        ASSERT_EQ(-1, load(ctx.get(), bytes)) << seed;
        EXPECT_EQ(2000 + 255, ctx->samples[0]->length) << seed;
    }
}

TEST(ItLoader, SampleFormats) {
    ItSample wide;
    wide.sixteenBit = true;
    wide.unsignedData = true;
    wide.frames = {-32768, -1, 0, 32767};
    ContextPtr a = loadedIt(fixtures::itWithSample(wide));
    EXPECT_EQ((std::vector<int>{-32768, -1, 0, 32767}), framesOf(a->samples[0], 0, 3));
    ItSample narrow;
    narrow.unsignedData = true;
    narrow.frames = {-128, -1, 0, 127};
    ContextPtr b = loadedIt(fixtures::itWithSample(narrow));
    EXPECT_EQ((std::vector<int>{-128, -1, 0, 127}), framesOf(b->samples[0], 0, 3));
    ItSample empty;
    ContextPtr c = loadedIt(fixtures::itWithSample(empty));
    EXPECT_EQ(nullptr, c->samples[0]->data);
    ItSample badLoop = narrow;
    badLoop.loop = true;
    badLoop.loopStart = 3;
    badLoop.loopEnd = 99;  // beyond the sample: no loop
    ContextPtr d = loadedIt(fixtures::itWithSample(badLoop));
    EXPECT_EQ(MOD_PLAY_DATA, d->samples[0]->playFlags);
}

// A stereo sample longer than the engine holds is cut to the cap on both sides, each read from its own data:
// the right side stored behind all of the left, plain or in compressed blocks.
TEST(ItLoader, StereoSamplesBeyondTheCapReadEachSideFromItsOwnData) {
    const int frames = MOD_MAX_SAMPLE_FRAMES + 40000;  // the cut falls inside a compressed block
    struct Case {
        const char* name;
        bool sixteen, compressed;
        int left, right;
    } cases[] = {
        {"8-bit plain", false, false, 40, -80},
        {"8-bit compressed", false, true, 40, -80},
        {"16-bit compressed", true, true, 4000, -8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItSample s;
        s.sixteenBit = c.sixteen;
        s.compressed = c.compressed;
        s.frames.assign(frames, c.left);
        s.right.assign(frames, c.right);
        ContextPtr ctx = loadedIt(fixtures::itWithSample(s));
        const ModSample* loaded = ctx->samples[0];
        ASSERT_EQ(MOD_MAX_SAMPLE_FRAMES, loaded->length);
        ASSERT_NE(nullptr, loaded->rightData);
        for (int at : {0, MOD_MAX_SAMPLE_FRAMES / 2, MOD_MAX_SAMPLE_FRAMES - 256}) {
            EXPECT_EQ(c.left, frameAt(loaded, at)) << at;
            EXPECT_EQ(c.right, rightFrameAt(loaded, at)) << at;
        }
    }
}

TEST(ItLoader, Rejections) {
    struct Case {
        const char* name;
        std::function<void(ItSong&)> edit;
        std::function<void(Bytes&, const Marks&)> cut;
    } cases[] = {
        {"magic", [](ItSong& s) { s.magic = "IMPX"; }, nullptr},
        {"header cut short", nullptr, [](Bytes& b, const Marks&) { b.resize(0x80); }},
        {"offset table cut short", nullptr, [](Bytes& b, const Marks& m) { b.resize(m.at("orders") + 5); }},
        {"no orders", [](ItSong& s) { s.orders = {}; }, nullptr},
        {"only the end marker",
         [](ItSong& s) {
             s.orders = {255, 0};
         },
         nullptr},
        {"129 instruments", [](ItSong& s) { s.numInstruments = 129; }, nullptr},
        {"1025 samples", [](ItSong& s) { s.numSamples = 1025; }, nullptr},
        {"257 patterns", [](ItSong& s) { s.numPatterns = 257; }, nullptr},
        {"pattern of 0 rows", [](ItSong& s) { s.patterns[0].rows = 0; }, nullptr},
        {"pattern of 1025 rows", [](ItSong& s) { s.patterns[0].rows = 1025; }, nullptr},
        {"pattern data beyond the end", nullptr, [](Bytes& b, const Marks& m) { b.resize(m.at("pattern1") + 10); }},
        {"instrument magic", nullptr, [](Bytes& b, const Marks& m) { b[m.at("instrument1")] = 'X'; }},
        {"sample magic", nullptr, [](Bytes& b, const Marks& m) { b[m.at("sample2")] = 'X'; }},
        {"plain sample data beyond the end", nullptr, [](Bytes& b, const Marks& m) { b.resize(m.at("data2") + 100); }},
        {"sample pointer beyond the end", [](ItSong& s) { s.samples[0].pointer = 0x7FFFFFFF; }, nullptr},
        {"sample length beyond the file", [](ItSong& s) { s.samples[0].length = 0xFFFFFFF0u; }, nullptr},
    };
    for (const Case& c : cases) {
        ItSong song = fixtures::richIt();
        if (c.edit) c.edit(song);
        Marks marks;
        Bytes bytes = writeIt(song, &marks);
        if (c.cut) c.cut(bytes, marks);
        ContextPtr ctx = newContext();
        EXPECT_EQ(0, MOD__LoadIT(ctx.get(), bytes.data(), bytes.size())) << c.name;
        EXPECT_TRUE(holdsNothing(ctx.get())) << c.name;
    }
}

}  // namespace

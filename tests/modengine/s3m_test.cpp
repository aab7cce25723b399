// S3M songs: what the loader makes of the file (channels, panning, samples, cells), the files it refuses, the
// commands as the player plays them and the parameter memory the commands share.
#include <cmath>

#include "tests/modengine/player_support.h"

using namespace modwriter;
using namespace player;

namespace {

int letter(char c) { return modS3mLetter(c); }

ContextPtr loadedS3m(const S3mSong& song, bool trackerRules = false) {
    ContextPtr ctx = loaded(writeS3m(song));
    MOD__SetTrackerRules(ctx.get(), trackerRules ? -1 : 0);
    MOD__Reset(ctx.get());
    return ctx;
}

// A one-channel song at the given speed with a looping tone sample, volume 64, C4 speed 8363.
S3mSong toneSong(const std::vector<Cell>& cells, int speed = 3) {
    S3mSong song;
    song.speed = speed;
    song.channelTypes = {0};
    song.patterns = {cells};
    S3mSample tone;
    tone.frames.assign(32, 100);
    tone.loop = true;
    tone.loopEnd = 32;
    song.instruments = {tone};
    return song;
}

TEST(S3mLoader, ReadsTheGoldenSong) {
    ContextPtr ctx = loaded(writeS3m(fixtures::goldenS3m()));
    EXPECT_EQ(ctx->kind, MOD_KIND_S3M);
    EXPECT_EQ(ctx->numChannels, 4);  // five channel types, one disabled
    EXPECT_EQ(ctx->songLength, 5);   // the skip marker left out, the end marker kept
    EXPECT_EQ(std::vector<int>(ctx->orders, ctx->orders + 6), (std::vector<int>{0, 1, 0, 255, 1, 255}));
    EXPECT_EQ(ctx->numInstruments, 3);
    EXPECT_EQ(ctx->numPatterns, 2);
    EXPECT_EQ(ctx->defaultSpeed, 4);
    EXPECT_EQ(ctx->defaultTempo, 140);
    EXPECT_EQ(ctx->globalVolume, 56 * 4096);
    EXPECT_EQ(ctx->songFlags & 1, 0);  // Amiga periods
    // Left 1 from the pan table, right 1, left 2 and right 2 by their sides.
    int pans[4];
    for (int c = 0; c < 4; c++) pans[c] = ctx->channels[c].panning >> 12;
    EXPECT_EQ(std::vector<int>(pans, pans + 4), (std::vector<int>{34, 0xCC, 0x33, 0xCC}));

    const ModSample* saw = ctx->samples[0];
    EXPECT_EQ(saw->playFlags, MOD_PLAY_DATA | MOD_PLAY_LOOP);
    EXPECT_EQ(framesOf(saw, 0, 2), (std::vector<int>{-128, -124, -120}));  // unsigned bytes made signed
    EXPECT_EQ(saw->loopLength, 64);
    EXPECT_EQ(saw->volume, 48);
    const ModSample* wide = ctx->samples[16];
    EXPECT_EQ(wide->playFlags, MOD_PLAY_DATA | MOD_PLAY_16BIT);
    EXPECT_EQ(frameAt(wide, 1), 997 - 10000);
    EXPECT_EQ(wide->relativeNote, 12);  // C4 speed 16726: an octave up
    EXPECT_EQ(wide->finetune, 0);
    EXPECT_EQ(ctx->instruments[2]->type, 2);  // AdLib: no frames, no sample on any note
    EXPECT_EQ(ctx->samples[32]->data, nullptr);
    EXPECT_EQ(ctx->instruments[2]->noteSamples[48], nullptr);

    // Cells move to the enabled channels; a named instrument without a volume sets its sample's volume.
    EXPECT_EQ(cellAt(ctx.get(), 0, 0, 0), (ModCell{49, 1, 0x10 + 48, uint8_t(letter('J')), 0x47}));
    EXPECT_EQ(cellAt(ctx.get(), 0, 0, 2), (ModCell{0, 0, 0, 0, 0}));  // the disabled channel's B01 is gone
    EXPECT_EQ(cellAt(ctx.get(), 0, 2, 2), (ModCell{56, 1, 0x10 + 40, uint8_t(letter('D')), 0xF2}));
    EXPECT_EQ(cellAt(ctx.get(), 0, 12, 2), (ModCell{97, 0, 0, uint8_t(letter('S')), 0x8C}));  // ^^ cuts
}

TEST(S3mLoader, HeaderVariants) {
    struct Case {
        const char* what;
        std::function<void(S3mSong&)> change;
        std::function<void(const ModContext&)> expect;
    } cases[] = {
        {"mono: every channel centred", [](S3mSong& s) { s.masterVolume = 0x30; },
         [](const ModContext& c) {
             for (int k = 0; k < 4; k++) EXPECT_EQ(c.channels[k].panning, 128 * 4096);
         }},
        {"signed 8-bit samples", [](S3mSong& s) { s.sampleFormat = 1; },
         [](const ModContext& c) {
             EXPECT_EQ(framesOf(c.samples[0], 0, 1), (std::vector<int>{-128, -124}));
         }},
        {"a stereo sample keeps both sides",
         [](S3mSong& s) { s.instruments[1].right.assign(s.instruments[1].frames.size(), 1000); },
         [](const ModContext& c) {
             ASSERT_NE(c.samples[16]->rightData, nullptr);
             EXPECT_EQ(frameAt(c.samples[16], 1), 997 - 10000);
             EXPECT_EQ(rightFrameAt(c.samples[16], 1), 1000);
         }},
        {"a stereo sample cut by the file's end: the right side's missing frames are silent",
         [](S3mSong& s) {
             s.instruments[1].right.assign(10, 1000);
             s.instruments[1].length = 3000;
         },
         [](const ModContext& c) {
             ASSERT_NE(c.samples[16]->rightData, nullptr);
             EXPECT_EQ(rightFrameAt(c.samples[16], 5), 1000);
             EXPECT_EQ(rightFrameAt(c.samples[16], 20), 0);
         }},
        {"C4 speed 0 plays as 8363", [](S3mSong& s) { s.instruments[1].c4Speed = 0; },
         [](const ModContext& c) { EXPECT_EQ(c.samples[16]->relativeNote, 0); }},
        {"C4 speed a quarter-tone up",
         [](S3mSong& s) {
             s.instruments[1].c4Speed = static_cast<uint32_t>(std::lround(8363 * std::pow(2, 1.5 / 12)));
         },
         [](const ModContext& c) {
             EXPECT_EQ(c.samples[16]->relativeNote, 1);
             EXPECT_NEAR(c.samples[16]->finetune, 64, 1);
         }},
        {"speed 0 and tempo 32 fall back to 6 and 125",
         [](S3mSong& s) {
             s.speed = 0;
             s.tempo = 32;
         },
         [](const ModContext& c) {
             EXPECT_EQ(c.speed, 6);
             EXPECT_EQ(c.tempo, 125);
         }},
        {"global volume above 64 plays as 64", [](S3mSong& s) { s.globalVolume = 200; },
         [](const ModContext& c) { EXPECT_EQ(c.globalVolume, 64 * 4096); }},
        {"loop end beyond the sample ends at the sample",
         [](S3mSong& s) {
             s.instruments[0].loopStart = 10;
             s.instruments[0].loopEnd = 1000;
         },
         [](const ModContext& c) { EXPECT_EQ(c.samples[0]->loopLength, 54); }},
        {"packed sample data loads silent", [](S3mSong& s) { s.instruments[0].packing = 1; },
         [](const ModContext& c) { EXPECT_EQ(c.samples[0]->data, nullptr); }},
        {"the file's last sample cut short keeps what is there", [](S3mSong& s) { s.instruments[1].length = 100000; },
         [](const ModContext& c) { EXPECT_EQ(c.samples[16]->length, 3000 + 255); }},
        {"fast slides from the header flag", [](S3mSong& s) { s.flags = 0x40; },
         [](const ModContext& c) { EXPECT_EQ(c.songFlags, MOD_SONG_FAST_SLIDES); }},
        {"fast slides from the first tracker version", [](S3mSong& s) { s.version = 0x1300; },
         [](const ModContext& c) { EXPECT_EQ(c.songFlags, MOD_SONG_FAST_SLIDES); }},
    };
    for (const Case& c : cases) {
        S3mSong song = fixtures::goldenS3m();
        c.change(song);
        ContextPtr ctx = newContext();
        ASSERT_EQ(load(ctx.get(), writeS3m(song)), -1) << c.what;
        SCOPED_TRACE(c.what);
        c.expect(*ctx);
    }
}

// Every pattern has 64 rows, read until complete whatever length the pattern stores for its packed data, and
// bounded only by the file's end. The song keeps a sample behind its pattern, so data the rows do not need is
// there to be misread.
TEST(S3mLoader, PatternsReadAllTheirRows) {
    S3mSong song = toneSong({{0, 0, kC4, 1, 0, letter('A'), 4},
                             {40, 0, kC4 + 2, 1, 0x10 + 30, 0, 0},
                             {63, 0, kC4 + 4, 1, 0, letter('A'), 9}});
    Marks marks;
    const Bytes file = writeS3m(song, &marks);
    const size_t at = marks.at("pattern0");
    const int exact = file[at] | file[at + 1] << 8;
    auto stored = [&](int length) {
        Bytes b = file;
        b[at] = length & 0xFF;
        b[at + 1] = length >> 8 & 0xFF;
        return b;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        bool rowsToTheEnd;  // row 63 is in the file
    } cases[] = {
        {"stored length exact", stored(exact), true},
        {"stored length 30 bytes short", stored(exact - 30), true},
        {"stored length without its own two bytes", stored(exact - 2), true},
        {"stored length zero", stored(0), true},
        {"stored length beyond the file", stored(0xFFFF), true},
        {"the file ends after row 50",
         [&] {
             Bytes b = file;
             b.resize(at + exact - 6 - 12);  // row 63 holds 6 bytes, rows 51..62 an end byte each
             return b;
         }(),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContextPtr ctx = newContext();
        ASSERT_EQ(load(ctx.get(), c.bytes), -1);
        EXPECT_EQ(ctx->patterns[0]->numRows, 64);
        EXPECT_EQ(cellAt(ctx.get(), 0, 0, 0).param, 4);
        EXPECT_EQ(cellAt(ctx.get(), 0, 40, 0).volumeColumn, 0x10 + 30);
        ModCell last = cellAt(ctx.get(), 0, 63, 0);
        EXPECT_EQ(last.note, c.rowsToTheEnd ? kC4 + 4 : 0);
        EXPECT_EQ(last.param, c.rowsToTheEnd ? 9 : 0);
    }
}

// Files the loader refuses: each is loaded over a song already held and must leave the context empty.
TEST(S3mLoader, Rejections) {
    auto cut = [](const std::string& mark, long offset) {
        Marks marks;
        Bytes b = writeS3m(fixtures::goldenS3m(), &marks);
        b.resize(marks.at(mark) + offset);
        return b;
    };
    auto changed = [](const std::function<void(S3mSong&)>& change) {
        S3mSong song = fixtures::goldenS3m();
        change(song);
        return writeS3m(song);
    };
    auto pointer = [](int index, uint16_t value) {
        Marks marks;
        Bytes b = writeS3m(fixtures::goldenS3m(), &marks);
        b[marks.at("pointers") + 2 * index] = value & 0xFF;
        b[marks.at("pointers") + 2 * index + 1] = value >> 8;
        return b;
    };
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"header cut", cut("orders", -1)},
        {"order list cut", cut("pointers", -1)},
        {"pointers cut", cut("pointers", 3)},
        {"no signature",
         [] {
             Bytes b = writeS3m(fixtures::goldenS3m());
             b[47] = 'N';
             return b;
         }()},
        {"no orders", changed([](S3mSong& s) { s.numOrders = 0; })},
        {"257 orders", changed([](S3mSong& s) { s.numOrders = 257; })},
        {"only markers in the order list", changed([](S3mSong& s) {
             s.orders = {254, 255};
         })},
        {"129 instruments", changed([](S3mSong& s) { s.numInstruments = 129; })},
        {"257 patterns", changed([](S3mSong& s) { s.numPatterns = 257; })},
        {"every channel disabled", changed([](S3mSong& s) {
             s.channelTypes = {0x80, 0x88};
         })},
        {"instrument header beyond the file", pointer(1, 0xFFFF)},
        {"instrument header cut", cut("instrument2", 79)},
        {"pattern beyond the file", pointer(3 + 1, 0xFFFF)},
    };
    for (const Case& c : cases) {
        ContextPtr ctx = newContext();
        ASSERT_EQ(-1, load(ctx.get(), writeXm(fixtures::richXm())));
        EXPECT_EQ(0, load(ctx.get(), c.bytes)) << c.what;
        EXPECT_TRUE(holdsNothing(ctx.get())) << c.what;
    }
}

// The commands D, E, F, I, J, K, L, Q, R and S share one memory: a zero parameter plays the last nonzero one
// given to any of them, and G keeps its own. Speed 3 with the trackers' rules: slides step on ticks 1 and 2.
TEST(S3mPlayer, SharedEffectMemory) {
    constexpr int kC5 = kC4 + 12;
    auto volume = [](const ModContext& c) { return c.channels[0].volume >> 12; };
    auto period = [](const ModContext& c) { return (c.channels[0].period >> 12) - 1712; };
    struct Case {
        const char* what;
        std::vector<Cell> cells;
        std::function<int(const ModContext&)> read;
        std::vector<int> expected;  // after each tick
    } cases[] = {
        {"D00 repeats D04",
         {{0, 0, kC4, 1, 0x10 + 32, letter('D'), 0x04}, {1, 0, 0, 0, 0, letter('D'), 0x00}},
         volume,
         {32, 28, 24, 24, 20, 16, 16, 16, 16}},
        {"D00 repeats a fine slide",
         {{0, 0, kC4, 1, 0x10 + 32, letter('D'), 0xF2}, {1, 0, 0, 0, 0, letter('D'), 0x00}},
         volume,
         {30, 30, 30, 28, 28, 28, 28, 28, 28}},
        {"E00 slides by the D's 04",
         {{0, 0, kC4, 1, 0, letter('D'), 0x04}, {1, 0, 0, 0, 0, letter('E'), 0x00}},
         period,
         {0, 0, 0, 0, 16, 32, 32, 32, 32}},
        {"F00 after a fine E slides finely up",
         {{0, 0, kC4, 1, 0, letter('E'), 0xF3}, {1, 0, 0, 0, 0, letter('F'), 0x00}},
         period,
         {12, 12, 12, 0, 0, 0, 0, 0, 0}},
        {"D00 after S slides by the S's parameter",
         {{0, 0, kC4, 1, 0x10 + 32, letter('S'), 0x12}, {1, 0, 0, 0, 0, letter('D'), 0x00}},
         volume,
         {32, 32, 32, 32, 30, 28, 28, 28, 28}},  // D12: both nibbles set, the slide down by 2 wins
        {"E00 with nothing remembered does nothing",
         {{0, 0, kC4, 1, 0, 0, 0}, {1, 0, 0, 0, 0, letter('E'), 0x00}},
         period,
         {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"G00 keeps G's own speed, not the shared D04",
         {{0, 0, kC5, 1, 0, 0, 0},
          {1, 0, kC4, 0, 0, letter('G'), 0x08},
          {2, 0, 0, 0, 0, letter('D'), 0x04},
          {3, 0, 0, 0, 0, letter('G'), 0x00}},
         period,
         {-856, -856, -856, -856, -824, -792, -792, -792, -792, -792, -760, -728}},
    };
    for (const Case& c : cases) {
        ContextPtr ctx = loadedS3m(toneSong(c.cells), true);
        EXPECT_EQ(afterEachTick(ctx.get(), static_cast<int>(c.expected.size()), c.read), c.expected) << c.what;
    }
}

// A pattern loop counts down, and the next loop without an SB0 of its own starts on the row after the last one.
TEST(S3mPlayer, PatternLoopsStartAfterTheLastOne) {
    for (bool tracker : {false, true}) {
        ContextPtr ctx =
            loadedS3m(toneSong({{1, 0, 0, 0, 0, letter('S'), 0xB1}, {3, 0, 0, 0, 0, letter('S'), 0xB2}}, 1), tracker);
        EXPECT_EQ(rowsPlayed(ctx.get(), 12), (std::vector<int>{0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 4, 5})) << tracker;
    }
}

// What each S3M command plays: the letter and parameter in the cell, the engine's effect and parameter after.
TEST(S3mPlayer, CommandsPlayAsTheEnginesOwn) {
    struct Case {
        char letter;
        int param;
        int effect;
        int played;
    } cases[] = {
        {'A', 0x40, MOD_FX_SET_SPEED, 0x40},
        {'C', 0x32, MOD_FX_PATTERN_BREAK, 0x32},
        {'C', 0x70, MOD_FX_PATTERN_BREAK, 0x00},  // row 70 is beyond the pattern
        {'D', 0x30, MOD_FX_VOLUME_SLIDE, 0x30},
        {'D', 0x05, MOD_FX_VOLUME_SLIDE, 0x05},
        {'D', 0x35, MOD_FX_VOLUME_SLIDE, 0x05},  // both nibbles: the slide down wins
        {'D', 0x3F, MOD_FX_E, modSubParam(MOD_E_FINE_VOLUME_UP, 3)},
        {'D', 0xF3, MOD_FX_E, modSubParam(MOD_E_FINE_VOLUME_DOWN, 3)},
        {'D', 0xFF, MOD_FX_E, modSubParam(MOD_E_FINE_VOLUME_UP, 15)},
        {'D', 0xF0, MOD_FX_VOLUME_SLIDE, 0xF0},
        {'E', 0x20, MOD_FX_PORTAMENTO_DOWN, 0x20},
        {'E', 0xF2, MOD_FX_E, modSubParam(MOD_E_FINE_PORTAMENTO_DOWN, 2)},
        {'E', 0xE2, MOD_FX_X, modSubParam(MOD_X_EXTRA_FINE_PORTAMENTO_DOWN, 2)},
        {'F', 0xF0, 0, 0},  // a fine slide by 0
        {'F', 0xE5, MOD_FX_X, modSubParam(MOD_X_EXTRA_FINE_PORTAMENTO_UP, 5)},
        {'K', 0x2F, MOD_FX_VIBRATO_VOLUME_SLIDE, 0x20},
        {'S', 0x20, MOD_FX_E, modSubParam(MOD_E_SET_FINETUNE, 8)},  // a semitone down
        {'S', 0x28, MOD_FX_E, modSubParam(MOD_E_SET_FINETUNE, 0)},
        {'S', 0xB2, MOD_FX_E, modSubParam(MOD_E_PATTERN_LOOP, 2)},
        {'S', 0x53, MOD_FX_X, modSubParam(MOD_X_PANBRELLO_WAVEFORM, 3)},
        {'S', 0xF1, 0, 0},
        {'T', 0x12, MOD_FX_TEMPO, 0x12},
        {'U', 0x44, MOD_FX_FINE_VIBRATO, 0x44},
        {'X', 0xA4, MOD_FX_SET_PANNING, 0xA4},
        {'Z', 0x10, 0, 0},
    };
    ContextPtr ctx = loaded(writeS3m(toneSong({})));
    for (const Case& c : cases) {
        ModChannel ch{};
        ModCell played = modS3mCell(ctx.get(), &ch, ModCell{49, 1, 0, uint8_t(letter(c.letter)), uint8_t(c.param)});
        EXPECT_EQ(played, (ModCell{49, 1, 0, uint8_t(c.effect), uint8_t(c.played)})) << c.letter << std::hex << c.param;
    }
}

// Commands the XM letters do not name, the C4 speed's pitch and the fast slides of the early tracker.
TEST(S3mPlayer, OwnCommandsAndTuning) {
    // T0x and T1x slide the tempo on the ticks after the trigger tick; Txx sets it.
    ContextPtr tempo = loadedS3m(toneSong({{0, 0, kC4, 1, 0, letter('T'), 0x14},
                                           {1, 0, 0, 0, 0, letter('T'), 0x03},
                                           {2, 0, 0, 0, 0, letter('T'), 0x40}}));
    EXPECT_EQ(afterEachTick(tempo.get(), 7, [](const ModContext& c) { return c.tempo; }),
              (std::vector<int>{125, 129, 133, 133, 130, 127, 64}));
    // Axx sets any speed, above the XM limit too.
    ContextPtr speed = loadedS3m(toneSong({{0, 0, kC4, 1, 0, letter('A'), 0x40}}));
    renderTick(speed.get());
    EXPECT_EQ(speed->speed, 0x40);

    // U is H at a quarter of the depth.
    auto swing = [](char command) {
        ContextPtr ctx = loadedS3m(toneSong({{0, 0, kC4, 1, 0, letter(command), 0x8F}}, 8), true);
        int low = INT32_MAX, high = INT32_MIN;
        for (int v : afterEachTick(ctx.get(), 8, [](const ModContext& c) { return c.channels[0].outPeriod; })) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
        return high - low;
    };
    EXPECT_GT(swing('H'), 0);
    EXPECT_EQ(swing('H'), 4 * swing('U'));

    // A C4 speed of 16726 plays an octave up: twice the step of 8363.
    S3mSong song = toneSong({{0, 0, kC4, 1, 0, 0, 0}});
    ContextPtr plain = loadedS3m(song);
    song.instruments[0].c4Speed = 16726;
    ContextPtr octave = loadedS3m(song);
    renderTick(plain.get());
    renderTick(octave.get());
    EXPECT_NEAR(octave->channels[0].step, 2.0 * plain->channels[0].step, 2.0);
    // C-4 at 8363 Hz through the PC tracker's clock: 14317056 / 1712 Hz.
    EXPECT_NEAR(plain->channels[0].step, 14317056.0 / 1712 * 4096 / 44100, 1.0);

    // The early tracker's fast slides: with the trackers' rules D04 also slides on the trigger tick.
    S3mSong fast = toneSong({{0, 0, kC4, 1, 0x10 + 32, letter('D'), 0x04}});
    std::vector<int> slides[2];
    for (int flags : {0, 0x40}) {
        fast.flags = flags;
        ContextPtr ctx = loadedS3m(fast, true);
        slides[flags != 0] =
            afterEachTick(ctx.get(), 3, [](const ModContext& c) { return c.channels[0].volume >> 12; });
    }
    EXPECT_EQ(slides[0], (std::vector<int>{32, 28, 24}));
    EXPECT_EQ(slides[1], (std::vector<int>{28, 24, 20}));
}

}  // namespace

// The sequencer and the channel output stage, tick by tick, on songs made by the module writer: the effects
// and flows where players go wrong, each as a table of the state after every tick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/modengine/player_support.h"
#include "tools/modwriter/it_writer.h"

namespace {

using namespace player;

const ModChannel& ch0(const ModContext& ctx) { return ctx.channels[0]; }

struct TickCase {
    std::string name;
    std::vector<Cell> cells;
    int speed;
    std::function<int(const ModContext&)> read;
    std::vector<int> expected;
};

void runTickCases(const std::vector<TickCase>& cases, int channels = 1) {
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.name);
        ContextPtr ctx = loaded(xmSong(c.cells, channels, 16, c.speed));
        EXPECT_EQ(afterEachTick(ctx.get(), static_cast<int>(c.expected.size()), c.read), c.expected);
    }
}

int volumeOf(const ModContext& ctx) { return ch0(ctx).volume; }
int periodOf(const ModContext& ctx) { return ch0(ctx).period; }
int outPeriodOf(const ModContext& ctx) { return ch0(ctx).outPeriod; }

TEST(Sequencer, SlideFractionSharesARowsSlideOverItsTicks) {
    EXPECT_EQ(modSlideFraction(6), 3413);  // 20480 / 6
    EXPECT_EQ(modSlideFraction(1), 0);
    EXPECT_EQ(modSlideFraction(0), 0);  // a speed below 1 counts as 1
    std::vector<Cell> speed1Rows;
    for (int row = 0; row < 6; row++)
        speed1Rows.push_back({row, 0, row == 0 ? kC4 : 0, row == 0 ? 1 : 0, 0, MOD_FX_VOLUME_SLIDE, 0x0F});
    std::vector<Cell> portaRows = speed1Rows, panRows = speed1Rows;
    for (Cell& c : portaRows) c.effect = MOD_FX_PORTAMENTO_UP, c.param = 0x10;
    for (Cell& c : panRows) c.effect = MOD_FX_PANNING_SLIDE, c.param = 0x0F;
    runTickCases({
        // A0F slides down by 15 * 3413 per tick, the trigger tick included; the output stage stops it at 0.
        {"A0F speed 6",
         {{0, 0, kC4, 1, 0, MOD_FX_VOLUME_SLIDE, 0x0F}},
         6,
         volumeOf,
         {210949, 159754, 108559, 57364, 6169, 0}},
        {"A0F speed 1", speed1Rows, 1, volumeOf, repeat(0x40000, 6)},
        {"110 speed 6",
         {{0, 0, kC4, 1, 0, MOD_FX_PORTAMENTO_UP, 0x10}},
         6,
         periodOf,
         {kBase - 218432, kBase - 2 * 218432, kBase - 3 * 218432, kBase - 4 * 218432, kBase - 5 * 218432,
          kBase - 6 * 218432}},
        {"110 speed 1", portaRows, 1, periodOf, repeat(kBase, 6)},
        {"P0F speed 6",
         {{0, 0, kC4, 1, 0, MOD_FX_PANNING_SLIDE, 0x0F}},
         6,
         [](const ModContext& c) { return ch0(c).panning; },
         {319508, 114728, 0, 0, 0, 0}},
        {"P0F speed 1", panRows, 1, [](const ModContext& c) { return ch0(c).panning; }, repeat(0x80000, 6)},
    });
}

TEST(Sequencer, PatternLoopsRepeatAndASecondLoopRestartsItsCount) {
    ContextPtr ctx = loaded(xmSong({{4, 0, 0, 0, 0, MOD_FX_E, 0x60},
                                    {8, 0, 0, 0, 0, MOD_FX_E, 0x61},
                                    {11, 0, 0, 0, 0, MOD_FX_E, 0x60},
                                    {12, 0, 0, 0, 0, MOD_FX_E, 0x61}},
                                   1, 16, 1));
    EXPECT_EQ(rowsPlayed(ctx.get(), 22),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 4, 5, 6, 7, 8, 9, 10, 11, 12, 11, 12, 13, 14}));
}

TEST(Sequencer, PatternDelayRepeatsTheRowsTicks) {
    ContextPtr ctx = loaded(xmSong({{1, 0, kC4, 1, 0, MOD_FX_E, 0xE2}}, 1, 16, 3));
    std::vector<int> rows = rowsPlayed(ctx.get(), 15);
    EXPECT_EQ(rows, (std::vector<int>{0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2}));
}

TEST(Sequencer, NoteDelayStartsTheNoteOnItsTick) {
    struct Case {
        int param;
        std::vector<int> notes, volumes;  // during row 1, then the first tick of row 2
    } cases[] = {
        {0xD0, {60, 60, 60, 60, 60, 60, -1}, {16, 16, 16, 16, 16, 16, 16}},
        {0xD3, {48, 48, 48, 60, 60, 60, -1}, {64, 64, 64, 16, 16, 16, 16}},
        {0xD6, {48, 48, 48, 48, 48, 48, -1}, {64, 64, 64, 64, 64, 64, 64}},  // never starts in its row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        ContextPtr ctx = loaded(xmSong({{0, 0, kC4, 1, 0, 0, 0}, {1, 0, kC4 + 12, 1, 0x20, MOD_FX_E, c.param}}));
        for (int t = 0; t < 6; t++) renderTick(ctx.get());  // row 0
        EXPECT_EQ(afterEachTick(ctx.get(), 7, [](const ModContext& x) { return ch0(x).note; }), c.notes);
        ctx = loaded(xmSong({{0, 0, kC4, 1, 0, 0, 0}, {1, 0, kC4 + 12, 1, 0x20, MOD_FX_E, c.param}}));
        for (int t = 0; t < 6; t++) renderTick(ctx.get());
        EXPECT_EQ(afterEachTick(ctx.get(), 7, [](const ModContext& x) { return ch0(x).volume >> 12; }), c.volumes);
    }
}

// Songs of one-row patterns at speed 1, so that every tick moves to the next order position unless told.
modwriter::XmSong orderSong(const std::vector<uint8_t>& orders, const std::vector<std::vector<Cell>>& patterns,
                            int rows = 1, int channels = 1) {
    modwriter::XmSong song = xmSong({}, channels, rows, 1);
    song.orders = orders;
    song.patterns.clear();
    for (const auto& cells : patterns) song.patterns.push_back(pattern(rows, cells));
    return song;
}

TEST(Sequencer, JumpAndBreakInOneRowFollowTheLaterChannel) {
    struct Case {
        int jumpChannel, breakChannel, order, row;
    } cases[] = {{0, 3, 1, 10}, {3, 0, 7, 10}};
    for (const Case& c : cases) {
        modwriter::XmSong song = xmSong({{0, c.jumpChannel, 0, 0, 0, MOD_FX_POSITION_JUMP, 0x07},
                                         {0, c.breakChannel, 0, 0, 0, MOD_FX_PATTERN_BREAK, 0x10}},
                                        4, 16, 1);
        song.orders = {0, 1, 1, 1, 1, 1, 1, 1, 1};
        song.patterns.push_back(pattern(16, {}));
        ContextPtr ctx = loaded(song);
        renderTick(ctx.get());
        EXPECT_EQ(ctx->order, c.order) << c.jumpChannel;
        EXPECT_EQ(ctx->row, c.row) << c.jumpChannel;
    }
}

// A break names a row of the pattern it lands in; a row past that pattern's end starts it from the top in all
// four formats, and never skips it. Orders 0, 1, 2 at speed 1: the break on order 0's first row lands in order 1.
TEST(Sequencer, BreakPastTheEndOfTheNextPatternStartsItAtRowZero) {
    auto xm = [](int row) {
        modwriter::XmSong song = xmSong({{0, 0, 0, 0, 0, MOD_FX_PATTERN_BREAK, row / 10 << 4 | row % 10}}, 1, 16, 1);
        song.orders = {0, 1, 2};
        song.patterns.push_back(pattern(8, {}));
        song.patterns.push_back(pattern(16, {}));
        return modwriter::writeXm(song);
    };
    auto mod = [](int row) {
        modwriter::ModSong song;
        song.songLength = 3;
        song.orders = {0, 1, 2};
        song.patterns = {
            {{0, 0, 0, 0, 0, MOD_FX_SPEED_TEMPO, 1}, {0, 1, 0, 0, 0, MOD_FX_PATTERN_BREAK, row / 10 << 4 | row % 10}},
            {},
            {}};
        return modwriter::writeMod(song);
    };
    auto s3m = [](int row) {
        modwriter::S3mSong song;
        song.speed = 1;
        song.orders = {0, 1, 2};
        song.patterns = {{{0, 0, 0, 0, 0, modS3mLetter('C'), row / 10 << 4 | row % 10}}, {}, {}};
        return modwriter::writeS3m(song);
    };
    auto it = [](int row) {
        modwriter::ItSong song;
        song.speed = 1;
        song.orders = {0, 1, 2};
        song.patterns = {{16, {{0, 0, -1, 0, -1, modwriter::itFx('C'), row}}, {}}, {8, {}, {}}, {16, {}, {}}};
        return modwriter::writeIt(song);
    };
    struct Case {
        const char* what;
        modwriter::Bytes bytes;
        int row;  // where order 1 starts
    } cases[] = {
        {"XM: row 20 of 8", xm(20), 0},    {"XM: row 5 of 8", xm(5), 5},      {"IT: row 20 of 8", it(20), 0},
        {"IT: row 5 of 8", it(5), 5},      {"MOD: row 70 of 64", mod(70), 0}, {"MOD: row 5 of 64", mod(5), 5},
        {"S3M: row 70 of 64", s3m(70), 0}, {"S3M: row 5 of 64", s3m(5), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContextPtr ctx = loaded(c.bytes);
        renderTick(ctx.get());
        EXPECT_EQ(ctx->order, 1);
        EXPECT_EQ(ctx->row, c.row);
        EXPECT_EQ(ctx->songEnd, 0);
    }
}

TEST(Sequencer, PositionJumpBackwardsOnlyWithSongLooping) {
    struct Case {
        int loop, param, order;
    } cases[] = {{0, 0x00, 6}, {0, 0x05, 5}, {-1, 0x00, 0}, {-1, 0x05, 5}};
    for (const Case& c : cases) {
        ContextPtr ctx =
            loaded(orderSong({0, 0, 0, 0, 0, 1, 0, 0}, {{}, {{0, 0, 0, 0, 0, MOD_FX_POSITION_JUMP, c.param}}}));
        MOD__SetLoop(ctx.get(), c.loop);
        for (int t = 0; t < 6; t++) renderTick(ctx.get());
        EXPECT_EQ(ctx->order, c.order) << c.loop << " " << c.param;
    }
}

TEST(Sequencer, OrderEntry255EndsTheSong) {
    ContextPtr ctx = loaded(orderSong({0, 0, 0, 0, 255, 0, 0}, {{{0, 0, kC4, 1, 0, 0, 0}}}));
    EXPECT_EQ(afterEachTick(ctx.get(), 4, [](const ModContext& c) { return c.songEnd; }),
              (std::vector<int>{0, 0, 0, -1}));
    renderTick(ctx.get());  // looping: the song starts again at order 0 with a reset
    EXPECT_EQ(ctx->songEnd, 0);
    EXPECT_EQ(ctx->order, 1);
}

TEST(Sequencer, SongEndRestartsAtRestartPositionKeepingTheChannels) {
    struct Case {
        int restartPos, orderAfter, volume;
    } cases[] = {
        {2, 3, 32},  // order 2 again: the channel still sounds at the volume order 1 gave it
        {5, 1, 64},  // beyond the song: full reset, order 0 starts the note again
    };
    for (const Case& c : cases) {
        modwriter::XmSong song =
            orderSong({0, 1, 2}, {{{0, 0, kC4, 1, 0, 0, 0}}, {{0, 0, 0, 0, 0, MOD_FX_SET_VOLUME, 0x20}}, {}});
        song.restartPos = c.restartPos;
        ContextPtr ctx = loaded(song);
        for (int t = 0; t < 3; t++) renderTick(ctx.get());
        ASSERT_EQ(ctx->songEnd, -1);
        renderTick(ctx.get());
        EXPECT_EQ(ctx->order, c.orderAfter) << c.restartPos;
        EXPECT_EQ(ch0(*ctx).volume >> 12, c.volume) << c.restartPos;
        EXPECT_NE(ch0(*ctx).sample, nullptr);
    }
}

TEST(Sequencer, RestartRowBeyondThePatternPlaysRowZero) {
    // Order 1 breaks to row 20 of order 2, past the song's end; the restart at order 1 (4 rows) then plays row 0,
    // whose fine volume slide shows each time the row is played.
    modwriter::XmSong song = orderSong({0, 1},
                                       {{{0, 1, 0, 0, 0, MOD_FX_SET_VOLUME, 0x10}},
                                        {{0, 0, 0, 0, 0, MOD_FX_PATTERN_BREAK, 0x20}, {0, 1, 0, 0, 0, MOD_FX_E, 0xA1}}},
                                       32, 2);
    song.patterns[1].rows = 4;
    song.restartPos = 1;
    ContextPtr ctx = loaded(song);
    for (int t = 0; t < 33; t++) renderTick(ctx.get());
    EXPECT_EQ(ctx->songEnd, -1);
    EXPECT_EQ(ctx->row, 20);
    EXPECT_EQ(ctx->channels[1].volume >> 12, 17);
    renderTick(ctx.get());
    EXPECT_EQ(ctx->channels[1].volume >> 12, 18);
}

TEST(Sequencer, SongPlayedStraightThroughStartsOverAfterATickOfSilence) {
    ContextPtr ctx = loaded(orderSong({0}, {{{0, 0, kC4, 1, 0, 0, 0}}}));
    MOD__SetLoop(ctx.get(), 0);
    renderTick(ctx.get());
    EXPECT_EQ(ctx->songEnd, -1);
    std::vector<uint32_t> silence(ctx->tickSamples);
    MOD__Render(ctx.get(), silence.data(), 1);  // the rewind: no tick, the reset channels are silent
    MOD__Render(ctx.get(), silence.data() + 1, ctx->tickCountdown);
    EXPECT_EQ(ctx->songEnd, 0);
    EXPECT_EQ(ch0(*ctx).sample, nullptr);
    for (uint32_t word : silence) ASSERT_EQ(word, 0x80008000u);
    renderTick(ctx.get());
    EXPECT_NE(ch0(*ctx).sample, nullptr);
}

TEST(Sequencer, SpeedAndTempoDependOnTheFormat) {
    struct Case {
        bool mod;
        int param, speed, tempo;
    } cases[] = {
        {true, 0x20, 32, 125}, {true, 0x21, 6, 33},    {true, 0x00, 6, 125},
        {false, 0x20, 6, 32},  {false, 0x1F, 31, 125}, {false, 0x00, 6, 125},
    };
    for (const Case& c : cases) {
        ContextPtr ctx;
        if (c.mod) {
            modwriter::ModSong song;
            song.patterns = {{{0, 0, 0, 0, 0, MOD_FX_SPEED_TEMPO, c.param}}};
            ctx = loaded(song);
        } else {
            ctx = loaded(xmSong({{0, 0, 0, 0, 0, MOD_FX_SPEED_TEMPO, c.param}}));
        }
        renderTick(ctx.get());
        EXPECT_EQ(ctx->speed, c.speed) << c.mod << " " << c.param;
        EXPECT_EQ(ctx->tempo, c.tempo) << c.mod << " " << c.param;
    }
}

TEST(Sequencer, SetPanningDependsOnTheFormat) {
    struct Case {
        bool mod;
        int param, panning, surround;
    } cases[] = {
        {true, 0x80, 0xFF000, 0},  {true, 0x40, 0x7F800, 0},
        {true, 0xA4, 0x7F800, -1}, {true, 0x90, 0xFF000, 0},  // out of range: channel 1 keeps its reset panning (right)
        {false, 0x80, 0x80000, 0}, {false, 0xFF, 0xFF000, 0},
    };
    for (const Case& c : cases) {
        ContextPtr ctx;
        if (c.mod) {
            modwriter::ModSong song;
            song.patterns = {{{0, 1, 0, 0, 0, MOD_FX_SET_PANNING, c.param}}};
            ctx = loaded(song);
        } else {
            ctx = loaded(xmSong({{0, 1, 0, 0, 0, MOD_FX_SET_PANNING, c.param}}, 2));
        }
        renderTick(ctx.get());
        EXPECT_EQ(ctx->channels[1].panning, c.panning) << c.mod << " " << c.param;
        EXPECT_EQ(ctx->channels[1].surround, c.surround) << c.mod << " " << c.param;
    }
}

// An instrument with a volume envelope (so that restarts show in its tick) and an optional relative note.
modwriter::XmSong envelopeSong(const std::vector<Cell>& cells, modwriter::XmEnvelope envelope, int fadeout = 0,
                               int relativeNote = 0) {
    modwriter::XmSong song = xmSong(cells);
    song.instruments[0].volume = envelope;
    song.instruments[0].fadeout = fadeout;
    song.instruments[0].samples[0].relativeNote = relativeNote;
    return song;
}

const modwriter::XmEnvelope kFlatEnvelope{{{0, 64}, {300, 64}}, -1, 0, 0, 0, 1};

TEST(Sequencer, RetriggerRestartsEveryYTicks) {
    auto envelopeTick = [](const ModContext& c) { return ch0(c).volumeEnvelopeTick; };
    struct Case {
        int note, relativeNote, param;
        std::vector<int> ticks;
    } cases[] = {
        {kC4, 0, 0x90, {1, 1, 1, 1, 1, 1}},  // E90: every tick after the trigger tick
        {kC4, 0, 0x93, {1, 2, 3, 1, 2, 3}},
        {kC4, 0, 0x92, {1, 2, 1, 2, 1, 2}},
        // baseNote 120 and -20 lie outside the note map: the sounding sample starts again.
        {91, 30, 0x92, {1, 2, 1, 2, 1, 2}},
        {11, -30, 0x92, {1, 2, 1, 2, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        ContextPtr ctx =
            loaded(envelopeSong({{0, 0, c.note, 1, 0, MOD_FX_E, c.param}}, kFlatEnvelope, 0, c.relativeNote));
        EXPECT_EQ(afterEachTick(ctx.get(), 6, envelopeTick), c.ticks);
        EXPECT_EQ(ch0(*ctx).sample, ctx->samples[0]);
    }
}

TEST(Sequencer, MultiRetriggerChangesTheVolume) {
    auto level = [](const ModContext& c) { return ch0(c).volume >> 12; };
    runTickCases({
        {"R23", {{0, 0, kC4, 1, 0, MOD_FX_MULTI_RETRIGGER, 0x23}}, 6, level, {64, 64, 64, 62, 62, 62}},
        {"R63", {{0, 0, kC4, 1, 0, MOD_FX_MULTI_RETRIGGER, 0x63}}, 6, level, {64, 64, 64, 40, 40, 40}},
        {"RF3", {{0, 0, kC4, 1, 0x20, MOD_FX_MULTI_RETRIGGER, 0xF3}}, 6, level, {16, 16, 16, 32, 32, 32}},
        {"R91", {{0, 0, kC4, 1, 0x20, MOD_FX_MULTI_RETRIGGER, 0x91}}, 6, level, {16, 17, 18, 19, 20, 21}},
    });
}

TEST(Sequencer, TremorMutesAfterItsOnTicks) {
    ContextPtr ctx = loaded(xmSong({{0, 0, kC4, 1, 0, MOD_FX_TREMOR, 0x12}}));
    EXPECT_EQ(afterEachTick(ctx.get(), 7, [](const ModContext& c) { return ch0(c).tremorMute; }),
              (std::vector<int>{0, 0, 0, -1, -1, -1, 0}));  // the next row has another effect
    ctx = loaded(xmSong({{0, 0, kC4, 1, 0, MOD_FX_TREMOR, 0x12}}));
    EXPECT_EQ(afterEachTick(ctx.get(), 6, [](const ModContext& c) { return ch0(c).outVolume; }),
              (std::vector<int>{0x40000, 0x40000, 0x40000, 0, 0, 0}));
}

TEST(Output, ModulationsPerTick) {
    auto outVolume = [](const ModContext& c) { return ch0(c).outVolume; };
    runTickCases({
        // 037: base, low nibble (+7), high nibble (+3), again.
        {"arpeggio",
         {{0, 0, kC4, 1, 0, 0x00, 0x37}},
         6,
         outPeriodOf,
         {kBase, kBase - 7 * kSemitone, kBase - 3 * kSemitone, kBase, kBase - 7 * kSemitone, kBase - 3 * kSemitone}},
        // 448: the phase moves by 4 * 3413 per tick through the sine: 0, 37, 71, 98, 122, 127 times 256 * 8.
        {"vibrato",
         {{0, 0, kC4, 1, 0, MOD_FX_VIBRATO, 0x48}},
         6,
         outPeriodOf,
         {kBase, kBase + 75776, kBase + 145408, kBase + 200704, kBase + 249856, kBase + 260096}},
        {"tremolo",
         {{0, 0, kC4, 1, 0x30, MOD_FX_TREMOLO, 0x48}},
         6,
         outVolume,
         {0x20000, 0x20000 + 37 * 1024, 0x20000 + 71 * 1024, 0x20000 + 98 * 1024, 0x20000 + 122 * 1024,
          0x20000 + 127 * 1024}},
    });
}

TEST(Output, VolumeColumnVibratoSpeedUsesTheStoredDepth) {
    // 408 stores depth 8 without moving the phase; the column's A4 alone then vibrates with it.
    ContextPtr ctx = loaded(xmSong({{0, 0, kC4, 1, 0, MOD_FX_VIBRATO, 0x08}, {1, 0, 0, 0, 0xA4, 0, 0}}));
    EXPECT_EQ(afterEachTick(ctx.get(), 6, outPeriodOf), repeat(kBase, 6));
    EXPECT_EQ(afterEachTick(ctx.get(), 6, outPeriodOf),
              (std::vector<int>{kBase, kBase + 75776, kBase + 145408, kBase + 200704, kBase + 249856, kBase + 260096}));
}

TEST(Output, TonePortamentoStopsAtItsTarget) {
    for (int semitones : {4, -4}) {  // up, then down
        ContextPtr ctx =
            loaded(xmSong({{0, 0, kC4, 1, 0, 0, 0}, {1, 0, kC4 + semitones, 0, 0, MOD_FX_TONE_PORTAMENTO, 0x40}}));
        for (int t = 0; t < 6; t++) renderTick(ctx.get());
        int target = kBase - semitones * kSemitone;
        int first = semitones > 0 ? kBase - 873728 : kBase + 873728;  // 0x40 * 4 * 3413 per tick
        EXPECT_EQ(afterEachTick(ctx.get(), 6, periodOf),
                  (std::vector<int>{first, target, target, target, target, target}));
        EXPECT_EQ(ch0(*ctx).baseNote, 48);  // the glide did not restart the sample
    }
}

TEST(Output, KeyOffCutsWithoutEnvelopeAndFadesWithOne) {
    ContextPtr plain = loaded(xmSong({{0, 0, kC4, 1, 0, 0, 0}, {1, 0, 97, 0, 0, 0, 0}}));
    for (int t = 0; t < 7; t++) renderTick(plain.get());
    EXPECT_EQ(ch0(*plain).volume, 0);
    EXPECT_EQ(ch0(*plain).outVolume, 0);
    EXPECT_EQ(ch0(*plain).keyOff, 0);

    for (int effect : {0, 20}) {  // the key-off note, then the K00 effect
        std::vector<Cell> cells = {{0, 0, kC4, 1, 0, 0, 0}, {1, 0, effect ? 0 : 97, 0, 0, effect, 0}};
        ContextPtr faded = loaded(envelopeSong(cells, kFlatEnvelope, 1024));
        for (int t = 0; t < 6; t++) renderTick(faded.get());
        EXPECT_EQ(afterEachTick(faded.get(), 4, [](const ModContext& c) { return ch0(c).fadeoutVolume; }),
                  (std::vector<int>{0x10000 - 2048, 0x10000 - 4096, 0x10000 - 6144, 0x10000 - 8192}));
        EXPECT_EQ(ch0(*faded).keyOff, -1);
        EXPECT_EQ(ch0(*faded).outVolume, (0x40000 >> 8) * ((0x10000 - 8192) >> 8));
    }
}

TEST(Output, EnvelopeHoldsAtSustainAndLoops) {
    auto envelopeTick = [](const ModContext& c) { return ch0(c).volumeEnvelopeTick; };
    modwriter::XmEnvelope sustain{{{0, 64}, {4, 32}, {8, 0}}, -1, 1, 0, 0, 1 | 2};
    ContextPtr held = loaded(envelopeSong({{0, 0, kC4, 1, 0, 0, 0}, {2, 0, 97, 0, 0, 0, 0}}, sustain));
    EXPECT_EQ(afterEachTick(held.get(), 12, envelopeTick), (std::vector<int>{1, 2, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4}));
    EXPECT_EQ(ch0(*held).outVolume, 0x20000);  // table value 32 at the sustain tick
    EXPECT_EQ(afterEachTick(held.get(), 4, envelopeTick), (std::vector<int>{5, 6, 7, 8}));  // released

    modwriter::XmEnvelope loop{{{0, 64}, {4, 32}, {8, 0}}, -1, 0, 0, 2, 1 | 4};
    ContextPtr looped = loaded(envelopeSong({{0, 0, kC4, 1, 0, 0, 0}}, loop));
    EXPECT_EQ(afterEachTick(looped.get(), 10, envelopeTick), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 0, 1, 2}));
}

TEST(Output, PanningSplitsTheVolume) {
    struct Case {
        int panning, left, right;
    } cases[] = {
        {0xFF, 0, 0x40000},                  // P = 0x100000: all on the right
        {0x80, 0x40000 - 0x20000, 0x20000},  // P = 0x80808: a right share of 128 / 256
        {0x00, 0x40000, 0},
    };
    for (const Case& c : cases) {
        ContextPtr ctx = loaded(xmSong({{0, 0, kC4, 1, 0, MOD_FX_SET_PANNING, c.panning}}));
        renderTick(ctx.get());
        EXPECT_EQ(ch0(*ctx).leftVolume, c.left) << c.panning;
        EXPECT_EQ(ch0(*ctx).rightVolume, c.right) << c.panning;
    }
    ContextPtr ctx = loaded(xmSong({{0, 0, kC4, 1, 0, MOD_FX_X, 0x91}}));  // X91: surround
    renderTick(ctx.get());
    EXPECT_EQ(ch0(*ctx).leftVolume, -(0x40000 - ch0(*ctx).rightVolume));
}

TEST(Sequencer, NotesThatFindNothingToPlayAreSilent) {
    // Instrument 5 of a song with one instrument counts as none; a note byte above 97 counts as no note.
    ContextPtr ctx = loaded(xmSong({{0, 0, kC4, 5, 0, 0, 0}, {1, 0, 120, 1, 0, 0, 0}}));
    renderTick(ctx.get());
    EXPECT_EQ(ch0(*ctx).instrumentIndex, -1);
    EXPECT_EQ(ch0(*ctx).sample, nullptr);
    EXPECT_EQ(ch0(*ctx).volume, 0);
    for (int t = 0; t < 6; t++) renderTick(ctx.get());
    EXPECT_EQ(ch0(*ctx).note, -1);
    EXPECT_EQ(ch0(*ctx).instrumentIndex, 0);
}

}  // namespace

namespace {

using namespace player;

int volumeAfter(const ModContext& c) { return c.channels[0].volume; }

TEST(Sequencer, MoreEffectsPerTick) {
    auto outPeriod = [](const ModContext& c) { return c.channels[0].outPeriod; };
    auto period = [](const ModContext& c) { return c.channels[0].period; };
    auto global = [](const ModContext& c) { return c.globalVolume; };
    struct Case {
        std::string name;
        std::vector<Cell> cells;
        int skipTicks;  // ticks played before the table starts
        std::function<int(const ModContext&)> read;
        std::vector<int> expected;
    } cases[] = {
        {"volume column 0x55 sets 64",
         {{0, 0, kC4, 1, 0x20, 0, 0}, {1, 0, 0, 0, 0x55, 0, 0}},
         6,
         volumeAfter,
         repeat(0x40000, 6)},
        // 0x60 repeats the 0x63 before it: both rows slide by 3 * 3413 per tick.
        {"volume column memory",
         {{0, 0, kC4, 1, 0x63, 0, 0}, {1, 0, 0, 0, 0x60, 0, 0}},
         0,
         volumeAfter,
         {0x40000 - 10239, 0x40000 - 2 * 10239, 0x40000 - 3 * 10239, 0x40000 - 4 * 10239, 0x40000 - 5 * 10239,
          0x40000 - 6 * 10239, 0x40000 - 7 * 10239, 0x40000 - 8 * 10239, 0x40000 - 9 * 10239, 0x40000 - 10 * 10239,
          0x40000 - 11 * 10239, 0x40000 - 12 * 10239}},
        // E31 then a glide of 0.83 semitones per tick: the heard period snaps to the nearest semitone (2.4999 to 2).
        {"glissando",
         {{0, 0, kC4, 1, 0, MOD_FX_E, 0x31}, {1, 0, kC4 + 4, 0, 0, MOD_FX_TONE_PORTAMENTO, 0x10}},
         6,
         outPeriod,
         {kBase - kSemitone, kBase - 2 * kSemitone, kBase - 2 * kSemitone, kBase - 3 * kSemitone, kBase - 4 * kSemitone,
          kBase - 4 * kSemitone}},
        {"fine portamento up E12", {{0, 0, kC4, 1, 0, MOD_FX_E, 0x12}}, 0, period, repeat(kBase - 8 * 4096, 3)},
        {"fine portamento down E22", {{0, 0, kC4, 1, 0, MOD_FX_E, 0x22}}, 0, period, repeat(kBase + 8 * 4096, 3)},
        {"extra fine portamento up X12", {{0, 0, kC4, 1, 0, MOD_FX_X, 0x12}}, 0, period, repeat(kBase - 2 * 4096, 3)},
        {"global volume G20", {{0, 0, kC4, 1, 0, MOD_FX_GLOBAL_VOLUME, 0x20}}, 0, global, repeat(0x20000, 2)},
        {"global volume slide H0F",
         {{0, 0, kC4, 1, 0, MOD_FX_GLOBAL_VOLUME_SLIDE, 0x0F}},
         0,
         global,
         {210949, 159754, 108559, 57364, 6169, 0}},
        {"note cut EC2", {{0, 0, kC4, 1, 0, MOD_FX_E, 0xC2}}, 0, volumeAfter, {0x40000, 0x40000, 0, 0}},
        {"fine volume EB4", {{0, 0, kC4, 1, 0, MOD_FX_E, 0xB4}}, 0, volumeAfter, repeat(60 * 4096, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContextPtr ctx = loaded(xmSong(c.cells));
        for (int t = 0; t < c.skipTicks; t++) renderTick(ctx.get());
        EXPECT_EQ(afterEachTick(ctx.get(), static_cast<int>(c.expected.size()), c.read), c.expected);
    }
}

TEST(Sequencer, FinePatternDelayAndEnvelopePosition) {
    ContextPtr ctx = loaded(xmSong({{0, 0, 0, 0, 0, MOD_FX_X, 0x63}}, 1, 16, 2));
    EXPECT_EQ(rowsPlayed(ctx.get(), 7), (std::vector<int>{0, 0, 0, 0, 0, 1, 1}));  // 2 + 3 ticks

    modwriter::XmSong song = xmSong({{0, 0, kC4, 1, 0, MOD_FX_ENVELOPE_POSITION, 0x05}});  // L05
    song.instruments[0].volume = {{{0, 64}, {300, 64}}, -1, 0, 0, 0, 1};
    ContextPtr envelope = loaded(song);
    renderTick(envelope.get());
    EXPECT_EQ(envelope->channels[0].volumeEnvelopeTick, 6);  // set to 5, then one tick on
}

TEST(Sequencer, SetFinetuneOnlyInMod) {
    modwriter::ModSong mod;
    mod.samples = {modwriter::modSample(std::vector<int8_t>(64, 40))};
    mod.patterns = {{{0, 0, 428, 1, 0, MOD_FX_E, 0x57}}};
    ContextPtr ctx = loaded(mod);
    renderTick(ctx.get());
    EXPECT_EQ(ctx->channels[0].finetune, 112);
    EXPECT_EQ(ctx->channels[0].period, MOD__NoteToPeriod(ctx.get(), 48, 112));
    EXPECT_EQ(ctx->channels[0].basePeriod, ctx->channels[0].period);

    ContextPtr xm = loaded(xmSong({{0, 0, kC4, 1, 0, MOD_FX_E, 0x57}}));
    renderTick(xm.get());
    EXPECT_EQ(xm->channels[0].finetune, 0);
    EXPECT_EQ(xm->channels[0].period, kBase);
}

// The same rows in a MOD and in an XM song, where the formats differ: a zero parameter, the tremolo's depth and
// the sample's panning. Each song: a note at volume 32 with the row's effect, and on row 1 the effect again with
// parameter 0.
TEST(Sequencer, FormatRules) {
    auto song = [](bool mod, int effect, int param) {
        if (mod) {
            modwriter::ModSong m;
            m.samples = {modwriter::modSample(std::vector<int8_t>(64, 40))};
            m.samples[0].volume = 32;
            m.patterns = {{{0, 0, 428, 1, 0, effect, param}, {1, 0, 0, 0, 0, effect, 0}}};
            return loaded(m);
        }
        modwriter::XmSong x = xmSong({{0, 0, kC4, 1, 0, effect, param}, {1, 0, 0, 0, 0, effect, 0}});
        x.instruments[0].samples[0].volume = 32;
        x.instruments[0].samples[0].panning = 48;
        return loaded(x);
    };
    int tremoloSwing[2];
    for (bool mod : {true, false}) {
        SCOPED_TRACE(mod ? "mod" : "xm");
        // A01 then A00: an XM song slides on from its memory, a MOD song stores the 0 and stops.
        ContextPtr slide = song(mod, MOD_FX_VOLUME_SLIDE, 0x01);
        for (int t = 0; t < 6; t++) renderTick(slide.get());
        int afterRow0 = slide->channels[0].volume;
        for (int t = 0; t < 6; t++) renderTick(slide.get());
        EXPECT_EQ(slide->channels[0].volume, mod ? afterRow0 : afterRow0 - 6 * 3413);
        // Tremolo: how far its second tick moves the volume; compared below.
        ContextPtr tremolo = song(mod, MOD_FX_TREMOLO, 0x44);
        std::vector<int> volumes =
            afterEachTick(tremolo.get(), 2, [](const ModContext& c) { return c.channels[0].outVolume; });
        tremoloSwing[mod] = volumes[1] - volumes[0];
        // The note's sample sets the panning only in XM; a MOD channel keeps its side.
        ContextPtr panned = song(mod, 0, 0);
        renderTick(panned.get());
        EXPECT_EQ(panned->channels[0].panning, mod ? 0 : 48 * 4096);
    }
    // The tremolo's depth counts 64 volume units per wave step in MOD and 128 in XM.
    EXPECT_GT(tremoloSwing[true], 0);
    EXPECT_NEAR(tremoloSwing[false], 2 * tremoloSwing[true], 2);
}

// Plays one tick without mixing, so that a sample position shows as the tick left it.
void processTick(ModContext* ctx) {
    if (modCheckSongEnd(ctx)) modProcessTick(ctx);
}

TEST(Sequencer, SampleOffsetWrapsIntoTheLoopOrRunsPastThePlainEnd) {
    struct Case {
        bool loops;
        int highOffset, param;
        uint32_t frame;
    } cases[] = {
        {false, 0, 0x02, 512},
        {false, 0, 0x05, 1280},  // past the end (1000 frames and the 255 of the tail): the note stays silent
        {true, 0, 0x04, 124},    // 1024 lies past the loop end (1000): (1024 - 100) mod 900 + 100
        {true, 1, 0x01, 992},    // 65536 + 256 frames, wrapped the same way
    };
    for (const Case& c : cases) {
        modwriter::XmSong song = xmSong({{0, 0, 0, 0, 0, MOD_FX_X, 0xA0 + c.highOffset},
                                         {1, 0, kC4, 1, 0, MOD_FX_SAMPLE_OFFSET, c.param},
                                         {2, 0, 0, 0, 0, MOD_FX_SAMPLE_OFFSET, 0x01}},
                                        1, 16, 1);
        modwriter::XmSample& s = song.instruments[0].samples[0];
        s.frames.assign(1000, 10);
        s.loop = c.loops ? 1 : 0;
        s.loopStart = c.loops ? 100 : 0;
        s.loopLength = c.loops ? 900 : 0;
        ContextPtr ctx = loaded(song);
        processTick(ctx.get());
        processTick(ctx.get());
        EXPECT_EQ(ctx->channels[0].position, c.frame * 4096) << c.param;
        processTick(ctx.get());  // 901 on a row without a note does not move the sample
        EXPECT_EQ(ctx->channels[0].position, c.frame * 4096) << c.param;
    }
}

}  // namespace

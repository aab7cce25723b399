// The IT player: the volume column and the commands tick by tick, new note actions on background voices with
// their duplicate checks, envelopes with loops and sustain loops, sustain loops of samples, the filter's response
// and a golden checksum of the sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "tests/modengine/player_support.h"
#include "tests/support/it_fixtures.h"

namespace {

using namespace player;
using namespace modwriter;

ItSample tone() {
    ItSample s;
    s.frames = std::vector<int>(32, 100);
    s.loop = true;
    s.loopEnd = 32;
    return s;
}

// One channel in sample mode (or with the given instruments), the tone as sample 1.
ItSong itSong(const std::vector<ItCell>& cells, int speed = 4, std::vector<ItInstrument> instruments = {}) {
    ItSong song;
    song.speed = speed;
    song.samples = {tone()};
    song.instruments = std::move(instruments);
    song.patterns[0].rows = 16;
    song.patterns[0].cells = cells;
    return song;
}

ContextPtr loadedIt(const ItSong& song) { return loaded(writeIt(song)); }

int backgroundVoices(const ModContext& ctx) {
    int n = 0;
    for (int k = ctx.numChannels; k < ctx.numChannels + MOD_BACKGROUND_VOICES; ++k)
        n += ctx.channels[k].background != 0;
    return n;
}

const ModChannel* firstVoice(const ModContext& ctx) {
    for (int k = ctx.numChannels; k < ctx.numChannels + MOD_BACKGROUND_VOICES; ++k)
        if (ctx.channels[k].background) return &ctx.channels[k];
    return nullptr;
}

// Row 0 starts the tone at volume 40; row 1 carries the command; its four ticks are read.
std::vector<int> rowOneTicks(const ItCell& command, const std::function<int(const ModContext&)>& read) {
    ItCell start{0, 0, kItC5, 1, 40, 0, 0};
    ItCell cell = command;
    cell.row = 1;
    ContextPtr ctx = loadedIt(itSong({start, cell}));
    for (int t = 0; t < 4; ++t) renderTick(ctx.get());
    return afterEachTick(ctx.get(), 4, read);
}

int volume(const ModContext& c) { return c.channels[0].volume >> 12; }
int panning(const ModContext& c) { return c.channels[0].panning / 0x3FC0; }

TEST(ItPlayer, VolumeColumn) {
    struct Case {
        const char* name;
        int column;
        std::vector<int> volumes;
    } cases[] = {
        {"set", 20, {20, 20, 20, 20}},           {"fine up 3", 68, {43, 43, 43, 43}},
        {"fine down 2", 77, {38, 38, 38, 38}},   {"slide up 2", 87, {40, 42, 44, 46}},
        {"slide down 5", 100, {40, 35, 30, 25}}, {"slide down to 0", 104, {40, 31, 22, 13}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.volumes, rowOneTicks({0, 0, -1, 0, c.column, 0, 0}, volume)) << c.name;
    EXPECT_EQ(repeat(16, 4), rowOneTicks({0, 0, -1, 0, 128 + 16, 0, 0}, panning)) << "panning";

    // The slides remember their last value: d0 slides by the 3 of the row before.
    ContextPtr ctx = loadedIt(itSong({{0, 0, kItC5, 1, 40, 0, 0}, {1, 0, -1, 0, 98, 0, 0}, {2, 0, -1, 0, 95, 0, 0}}));
    for (int t = 0; t < 8; ++t) renderTick(ctx.get());
    EXPECT_EQ((std::vector<int>{31, 28, 25, 22}), afterEachTick(ctx.get(), 4, volume));
}

TEST(ItPlayer, VolumeColumnPitchCommands) {
    auto period = [](const ModContext& c) { return c.channels[0].period >> 12; };
    int base = rowOneTicks({0, 0, -1, 0, -1, 0, 0}, period)[0];
    // e2 slides the pitch down as E08 does, 32 units a tick; f2 up.
    EXPECT_EQ((std::vector<int>{base, base + 32, base + 64, base + 96}), rowOneTicks({0, 0, -1, 0, 107, 0, 0}, period));
    EXPECT_EQ((std::vector<int>{base, base - 32, base - 64, base - 96}), rowOneTicks({0, 0, -1, 0, 117, 0, 0}, period));
    // g: a new note glides at the speed of the table (g2: 4, i.e. 16 units a tick) instead of starting.
    std::vector<int> glide = rowOneTicks({0, 0, kItC5 + 1, 0, 195, 0, 0}, period);
    EXPECT_EQ((std::vector<int>{base, base - 16, base - 32, base - 48}), glide);
}

TEST(ItPlayer, Commands) {
    auto channelVolume = [](const ModContext& c) { return c.channels[0].channelVolume / 64; };
    auto globalVolume = [](const ModContext& c) { return c.globalVolume / 2048; };
    auto tempo = [](const ModContext& c) { return c.tempo; };
    auto surround = [](const ModContext& c) { return c.channels[0].surround; };
    struct Case {
        const char* name;
        int effect, param;
        std::function<int(const ModContext&)> read;
        std::vector<int> expected;
    } cases[] = {
        {"D20 slides up", itFx('D'), 0x20, volume, {40, 42, 44, 46}},
        {"D03 slides down", itFx('D'), 0x03, volume, {40, 37, 34, 31}},
        {"D3F fine up", itFx('D'), 0x3F, volume, {43, 43, 43, 43}},
        {"DF3 fine down", itFx('D'), 0xF3, volume, {37, 37, 37, 37}},
        {"D0F slides on the first tick too", itFx('D'), 0x0F, volume, {25, 10, 0, 0}},
        {"M20 channel volume", itFx('M'), 0x20, channelVolume, {32, 32, 32, 32}},
        {"N04 channel volume down", itFx('N'), 0x04, channelVolume, {64, 60, 56, 52}},
        {"V40 global volume", itFx('V'), 0x40, globalVolume, {64, 64, 64, 64}},
        {"W02 global volume down", itFx('W'), 0x02, globalVolume, {128, 126, 124, 122}},
        {"WF4 global volume fine down", itFx('W'), 0xF4, globalVolume, {124, 124, 124, 124}},
        {"P04 pans right", itFx('P'), 0x04, panning, {32, 36, 40, 44}},
        {"P40 pans left", itFx('P'), 0x40, panning, {32, 28, 24, 20}},
        {"X00 pans hard left", itFx('X'), 0x00, panning, {0, 0, 0, 0}},
        {"S8F pans right", itFx('S'), 0x8F, panning, {64, 64, 64, 64}},
        {"S91 surround", itFx('S'), 0x91, surround, {-1, -1, -1, -1}},
        {"T12 tempo up", itFx('T'), 0x12, tempo, {125, 127, 129, 131}},
        {"T03 tempo down", itFx('T'), 0x03, tempo, {125, 122, 119, 116}},
        {"T80 tempo", itFx('T'), 0x80, tempo, {128, 128, 128, 128}},
        {"SC2 cuts on tick 2", itFx('S'), 0xC2, volume, {40, 40, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, rowOneTicks({0, 0, -1, 0, -1, c.effect, c.param}, c.read)) << c.name;
}

TEST(ItPlayer, HighOffsetAndSampleOffset) {
    ItSong song = itSong({{0, 0, -1, 0, -1, itFx('S'), 0xA1}, {1, 0, kItC5, 1, -1, itFx('O'), 0x02}});
    song.samples[0].frames = std::vector<int>(70000, 50);
    song.samples[0].loopEnd = 70000;
    ContextPtr ctx = loadedIt(song);
    for (int t = 0; t < 5; ++t) renderTick(ctx.get());
    // 1 * 65536 + 2 * 256 frames, then the tick's frames at 8363 Hz.
    EXPECT_NEAR(ctx->channels[0].position >> 12, 65536 + 512 + 167, 2);
}

// A glide onto a note of another instrument: instrument 2 plays a sample an octave faster, with its own volume
// envelope. Row 0 starts C5 on instrument 1 and runs its envelope; row 1 glides to D5 naming instrument 2 (by G
// or by the volume column's g, both at 128 units a tick, and G00 goes on gliding). The new sample takes over without a
// restart; the voice keeps its frequency, or with compatible portamento keeps its pitch on the new sample (twice the
// step) and restarts the envelopes.
TEST(ItPlayer, GlideOntoAnotherInstrument) {
    struct Case {
        const char* name;
        bool compatible;
        int volumeColumn, effect;
        double stepRatio;
        int envelopeTick;
    } cases[] = {
        {"G keeps the frequency", false, -1, itFx('G'), 1.0, 5},
        {"g keeps the frequency", false, 201, 0, 1.0, 5},
        {"compatible G scales it and restarts the envelopes", true, -1, itFx('G'), 2.0, 1},
        {"compatible g too", true, 201, 0, 2.0, 1},
    };
    for (const Case& c : cases) {
        ItSample slow = tone();
        slow.frames = std::vector<int>(20000, 100);
        slow.loopEnd = 20000;
        ItSample fast = slow;
        fast.c5Speed = 2 * 8363;
        fast.volume = 20;
        ItInstrument first, second;
        second.keyboard = std::vector<std::pair<int, int>>(120, {2, 0});
        for (int n = 0; n < 120; ++n) second.keyboard[n].second = n;
        second.randomVolume = 50;  // a glide draws no swing: the note keeps the volume it started with
        for (ItInstrument* ins : {&first, &second}) {
            ins->volumeEnvelope.points = {{0, 64}, {100, 0}};
            ins->volumeEnvelope.flags = 1;
        }
        std::vector<ItCell> cells = {{0, 0, kItC5, 1, -1, 0, 0}, {1, 0, kItC5 + 2, 2, c.volumeColumn, c.effect, 0x20}};
        for (int row = 2; row < 12; ++row) cells.push_back({row, 0, -1, 0, -1, itFx('G'), 0});
        ItSong song = itSong(cells, 4, {first, second});
        song.samples = {slow, fast};
        if (c.compatible) song.flags |= 32;
        ContextPtr ctx = loadedIt(song);
        for (int t = 0; t < 4; ++t) renderTick(ctx.get());
        uint32_t position = ctx->channels[0].position;
        uint32_t step = ctx->channels[0].step;
        renderTick(ctx.get());
        const ModChannel& ch = ctx->channels[0];
        EXPECT_EQ(ctx->instruments[1], ch.instrument) << c.name;
        EXPECT_EQ(ctx->instruments[1]->itNoteSamples[kItC5 + 2], ch.sample) << c.name;
        EXPECT_GT(ch.position, position) << c.name << ": no restart";
        EXPECT_NEAR(c.stepRatio, double(ch.step) / step, 0.01) << c.name;
        EXPECT_EQ(c.envelopeTick, ch.itEnvTick[0]) << c.name;
        EXPECT_EQ(20, volume(*ctx)) << c.name << ": the new sample's volume";
        EXPECT_EQ(128, ch.instrumentVolume) << c.name;
        // The glide heads for D5 on the new sample and gets there.
        for (int t = 0; t < 40; ++t) renderTick(ctx.get());
        EXPECT_EQ(ch.tonePortamentoTarget, ch.period) << c.name;
        EXPECT_NEAR(2 * std::exp2(2 / 12.0), double(ch.step) / step, 0.01) << c.name;
    }
}

// New note actions: the first note goes on in a background voice as its action says, or not at all.
TEST(ItPlayer, NewNoteActions) {
    struct Case {
        const char* name;
        int action;
        int voices;
        int keyOff, fade;
    } cases[] = {{"cut", 0, 0, 0, 0},
                 {"continue", 1, 1, 0, 0},
                 {"note off without a volume envelope fades", 2, 1, -1, -1},
                 {"fade", 3, 1, 0, -1}};
    for (const Case& c : cases) {
        ItInstrument ins;
        ins.newNoteAction = c.action;
        ins.fadeout = 8;
        ContextPtr ctx = loadedIt(itSong({{0, 0, kItC5, 1, -1, 0, 0}, {1, 0, kItC5 + 4, 1, -1, 0, 0}}, 4, {ins}));
        for (int t = 0; t < 5; ++t) renderTick(ctx.get());
        ASSERT_EQ(c.voices, backgroundVoices(*ctx)) << c.name;
        if (c.voices == 0) continue;
        const ModChannel* v = firstVoice(*ctx);
        EXPECT_EQ(c.keyOff, v->keyOff) << c.name;
        EXPECT_EQ(c.fade, v->noteFade) << c.name;
        EXPECT_EQ(kItC5, v->itNote) << c.name;
        EXPECT_EQ(kItC5 + 4, ctx->channels[0].itNote) << c.name;
        EXPECT_GT(v->outVolume, 0) << c.name;
    }
}

// An instrument whose notes go on released ("note off" as new note action) without a fadeout, its volume
// envelope held in a sustain loop, a panning envelope with a sustain loop and its own panning: notes on rows 0
// and 2 leave the first note to a background voice, released, on tick 8. With no fade to end it, only the volume
// envelope can: one that ends at 0 frees the voice on reaching its end, one that ends above 0 keeps it.
TEST(ItPlayer, ReleasedVoiceWithoutFadeout) {
    struct Case {
        const char* name;
        int lastValue;
        std::vector<int> voices;  // background voices after 9, 13, 16, 17 and 41 ticks
    } cases[] = {
        {"an envelope ending at 0 frees it", 0, {1, 1, 1, 0, 0}},
        {"one ending above 0 keeps it sounding", 16, {1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        ItInstrument ins;
        ins.newNoteAction = 2;
        ins.fadeout = 0;
        ins.panning = 20;
        ins.volumeEnvelope = {{{0, 64}, {4, 48}, {8, 48}, {16, c.lastValue}}, 1 | 4, 0, 0, 1, 2, {}};
        ins.panningEnvelope = {{{0, -16}, {4, 16}, {8, 0}}, 1 | 4, 0, 0, 0, 1, {}};
        ContextPtr ctx = loadedIt(itSong({{0, 0, kItC5, 1, -1, 0, 0}, {2, 0, kItC5 + 7, 1, -1, 0, 0}}, 4, {ins}));
        std::vector<int> voices;
        int tick = 0;
        for (int until : {9, 13, 16, 17, 41}) {
            for (; tick < until; ++tick) renderTick(ctx.get());
            voices.push_back(backgroundVoices(*ctx));
        }
        EXPECT_EQ(c.voices, voices) << c.name;
        const ModChannel* v = firstVoice(*ctx);
        if (v) {
            EXPECT_GT(v->outVolume, 0) << c.name;
        }
    }
}

// Three notes on one channel whose instrument continues its notes: rows 0, 1 and 2, then the background voices
// left on row 3.
TEST(ItPlayer, DuplicateChecksAndPastNotes) {
    struct Case {
        const char* name;
        int check, action;
        int second, third;
        ItCell command;  // a command on the second note's row, or on row 3
        int voices;
    } cases[] = {
        {"no check", 0, 0, kItC5, kItC5, {}, 2},
        {"same note cut", 1, 0, kItC5, kItC5, {}, 1},
        {"other notes kept", 1, 0, kItC5 + 2, kItC5 + 4, {}, 2},
        {"same sample cut", 2, 0, kItC5 + 2, kItC5 + 4, {}, 1},
        {"same instrument cut", 3, 0, kItC5 + 2, kItC5 + 4, {}, 1},
        {"same note faded, still sounding", 1, 2, kItC5, kItC5, {}, 2},
        {"S73: the second note is cut instead", 0, 0, kItC5, kItC5, {1, 0, -1, 0, -1, itFx('S'), 0x73}, 1},
        {"S70 cuts the past notes", 0, 0, kItC5, kItC5, {3, 0, -1, 0, -1, itFx('S'), 0x70}, 0},
        {"S71 releases them, and they fade", 0, 0, kItC5, kItC5, {3, 0, -1, 0, -1, itFx('S'), 0x71}, 2},
    };
    for (const Case& c : cases) {
        ItInstrument ins;
        ins.newNoteAction = 1;
        ins.duplicateCheck = c.check;
        ins.duplicateAction = c.action;
        std::vector<ItCell> cells = {
            {0, 0, kItC5, 1, -1, 0, 0}, {1, 0, c.second, 1, -1, 0, 0}, {2, 0, c.third, 1, -1, 0, 0}};
        if (c.command.effect && c.command.row == 1)
            cells[1].effect = c.command.effect, cells[1].param = c.command.param;
        if (c.command.effect && c.command.row == 3) cells.push_back(c.command);
        ContextPtr ctx = loadedIt(itSong(cells, 4, {ins}));
        for (int t = 0; t < 13; ++t) renderTick(ctx.get());
        EXPECT_EQ(c.voices, backgroundVoices(*ctx)) << c.name;
    }
}

// Envelopes: the value on each tick, with a sustain loop held until the key is released on row 1 (tick 4).
TEST(ItPlayer, EnvelopeLoopsAndSustain) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> points;
        int flags, loopStart, loopEnd, sustainStart, sustainEnd;
        bool release;
        std::vector<int> values;
    } cases[] = {
        {"plain", {{0, 64}, {4, 0}}, 1, 0, 0, 0, 0, false, {64, 48, 32, 16, 0, 0, 0, 0}},
        {"loop", {{0, 0}, {2, 64}, {4, 32}}, 1 | 2, 1, 2, 0, 0, false, {0, 32, 64, 48, 32, 64, 48, 32}},
        {"sustain held", {{0, 64}, {2, 32}, {4, 0}}, 1 | 4, 0, 0, 0, 1, false, {64, 48, 32, 64, 48, 32, 64, 48}},
        {"sustain released", {{0, 64}, {2, 32}, {4, 0}}, 1 | 4, 0, 0, 0, 1, true, {64, 48, 32, 64, 48, 32, 16, 0}},
    };
    for (const Case& c : cases) {
        ItInstrument ins;
        ins.volumeEnvelope.points = c.points;
        ins.volumeEnvelope.flags = c.flags;
        ins.volumeEnvelope.loopStart = c.loopStart;
        ins.volumeEnvelope.loopEnd = c.loopEnd;
        ins.volumeEnvelope.sustainStart = c.sustainStart;
        ins.volumeEnvelope.sustainEnd = c.sustainEnd;
        std::vector<ItCell> cells = {{0, 0, kItC5, 1, -1, 0, 0}};
        if (c.release) cells.push_back({1, 0, kItNoteOffByte, 0, -1, 0, 0});
        ContextPtr ctx = loadedIt(itSong(cells, 4, {ins}));
        EXPECT_EQ(c.values,
                  afterEachTick(ctx.get(), 8, [](const ModContext& x) { return x.channels[0].itEnvValue[0]; }))
            << c.name;
    }
}

TEST(ItPlayer, FadeoutAfterRelease) {
    ItInstrument ins;
    ins.fadeout = 200;
    ContextPtr ctx = loadedIt(itSong({{0, 0, kItC5, 1, -1, 0, 0}, {1, 0, kItNoteOffByte, 0, -1, 0, 0}}, 4, {ins}));
    std::vector<int> fade = afterEachTick(ctx.get(), 10, [](const ModContext& x) { return x.channels[0].itFade; });
    EXPECT_EQ((std::vector<int>{1024, 1024, 1024, 1024, 824, 624, 424, 224, 24, 0}), fade);
}

// A sample's sustain loop holds the position while the key is down; released, the sample plays on past it.
TEST(ItPlayer, SampleSustainLoop) {
    ItSample s;
    s.frames = fixtures::sineFrames(20000, 50, 100);
    s.sustain = true;
    s.sustainStart = 50;
    s.sustainEnd = 100;
    ItSong song = itSong({{0, 0, kItC5, 1, -1, 0, 0}, {2, 0, kItNoteOffByte, 0, -1, 0, 0}});
    song.samples = {s};
    ContextPtr ctx = loadedIt(song);
    for (int t = 0; t < 8; ++t) {
        renderTick(ctx.get());
        EXPECT_LT(ctx->channels[0].position >> 12, 100u) << t;
    }
    for (int t = 0; t < 8; ++t) renderTick(ctx.get());
    EXPECT_GT(ctx->channels[0].position >> 12, 1000u);
}

double rms(const std::vector<uint32_t>& out) {
    double sum = 0;
    for (uint32_t w : out) {
        double v = static_cast<int>(w & 0xFFFF) - 32768;
        sum += v * v;
    }
    return std::sqrt(sum / out.size());
}

// The filter through Zxx: a 1 kHz sine (cutoff 70 lies at 1 kHz) passes open, loses most of itself two octaves
// above the cutoff, and rises with resonance at the cutoff.
TEST(ItPlayer, FilterResponse) {
    auto level = [](std::vector<ItCell> commands) {
        ItSample s;
        s.frames = fixtures::sineFrames(320, 32, 60);
        s.loop = true;
        s.loopEnd = 320;
        s.c5Speed = 32000;
        std::vector<ItCell> cells = {{0, 0, kItC5, 1, 64, 0, 0}};
        for (ItCell& c : commands) cells.push_back(c);
        ItSong song = itSong(cells);
        song.samples = {s};
        ContextPtr ctx = loadedIt(song);
        MOD__SetAutoGain(ctx.get(), 0);
        std::vector<uint32_t> out(44100);
        MOD__Render(ctx.get(), out.data(), 44100);
        return rms(std::vector<uint32_t>(out.begin() + 22050, out.end()));
    };
    double open = level({});
    double low = level({{0, 0, -1, 0, -1, itFx('Z'), 0x16}});
    double atCutoff = level({{0, 0, -1, 0, -1, itFx('Z'), 70}});
    double resonant =
        level({{0, 0, -1, 0, -1, itFx('Z'), 70}, {0, 1, -1, 0, -1, 0, 0}, {1, 0, -1, 0, -1, itFx('Z'), 0x8F}});
    EXPECT_GT(open, 1000);
    EXPECT_LT(low, 0.1 * open);
    EXPECT_GT(atCutoff, 0.4 * open);
    EXPECT_LT(atCutoff, 1.1 * open);
    EXPECT_GT(resonant, 2.0 * atCutoff);
}

uint64_t checksum(const std::vector<uint32_t>& words) {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a over the output words
    for (uint32_t w : words)
        for (int b = 0; b < 4; b++) {
            hash ^= (w >> (8 * b)) & 0xFF;
            hash *= 1099511628211ull;
        }
    return hash;
}

TEST(ItPlayer, GoldenChecksum) {
    // 20 seconds at 44100 Hz: background voices, envelopes, the filter, the random swing from the seeded
    // generator; the same sound on every run.
    ContextPtr ctx = loadedIt(fixtures::goldenIt());
    std::vector<uint32_t> out(20 * 44100);
    MOD__Render(ctx.get(), out.data(), static_cast<int>(out.size()));
    int sounding = 0;
    for (uint32_t word : out) sounding += word != 0x80008000u;
    EXPECT_GT(sounding, static_cast<int>(out.size()) / 2);
    EXPECT_EQ(0xbc6516c56130d78aull, checksum(out)) << " 0x" << std::hex << checksum(out);
}

}  // namespace

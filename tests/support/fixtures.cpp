#include "tests/support/fixtures.h"

#include "modengine/effect_numbers.h"

namespace fixtures {

using namespace modwriter;

namespace {

std::vector<int> ramp(int count, int from, int stepBy) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back(from + i * stepBy);
    return v;
}

std::vector<int8_t> ramp8(int count) {
    std::vector<int8_t> v;
    for (int i = 0; i < count; ++i) v.push_back(static_cast<int8_t>(i * 3));
    return v;
}

}  // namespace

XmSong richXm() {
    XmSong song;
    song.name = "rich fixture";
    song.channels = 4;
    song.orders = {0, 1, 0};
    song.restartPos = 1;
    song.patterns.assign(2, XmPattern{});
    song.patterns[0].rows = 16;
    song.patterns[0].cells = {{0, 0, 49, 1, 0x40, MOD_FX_SET_VOLUME, 0x20},
                              {4, 1, 61, 3, 0, MOD_FX_VOLUME_SLIDE, 0x0F},
                              {8, 3, 97, 0, 0, 0, 0}};
    song.patterns[1].rows = 8;
    song.patterns[1].cells = {{0, 2, 37, 1, 0x60, MOD_FX_VIBRATO, 0x44}, {7, 0, 0, 0, 0, MOD_FX_PATTERN_BREAK, 0x00}};

    XmInstrument looped;
    looped.name = "looped";
    XmSample forward;
    forward.frames = ramp(64, -60, 2);
    forward.loop = 1;
    forward.loopStart = 16;
    forward.loopLength = 32;
    XmSample pingpong;
    pingpong.sixteenBit = true;
    pingpong.frames = ramp(48, -12000, 500);
    pingpong.loop = 2;
    pingpong.loopStart = 20;   // bytes
    pingpong.loopLength = 40;  // bytes
    pingpong.relativeNote = -12;
    pingpong.finetune = -16;
    looped.samples = {forward, pingpong};
    looped.sampleMap.assign(96, 0);
    for (int n = 48; n < 96; ++n) looped.sampleMap[n] = 1;
    looped.volume = {{{0, 64}, {8, 32}, {20, 48}, {40, 0}}, -1, 1, 1, 2, 1 | 2 | 4};
    looped.panning = {{{0, 32}, {16, 0}, {32, 64}}, -1, 0, 0, 2, 1 | 4};
    looped.fadeout = 512;
    looped.vibType = 1;
    looped.vibDepth = 4;
    looped.vibRate = 8;

    XmInstrument empty;
    empty.name = "no samples";
    empty.headerSize = 29;

    XmInstrument plain;
    plain.name = "plain";
    XmSample wide;
    wide.sixteenBit = true;
    wide.frames = ramp(100, 20000, -300);
    plain.samples = {wide};
    song.instruments = {looped, empty, plain};
    return song;
}

ModSong richMod() {
    ModSong song;
    song.name = "rich mod fixture";
    ModSampleHeader looped = modSample(ramp8(64), "looped");
    looped.loopStartWords = 8;
    looped.loopLengthWords = 16;
    looped.finetune = -3;
    ModSampleHeader plain = modSample(ramp8(40), "plain");
    plain.volume = 48;
    ModSampleHeader none = modSample({}, "none");
    song.samples = {looped, none, plain};
    song.songLength = 3;
    song.orders = {0, 1, 0};
    song.patterns = {
        {{0, 0, 428, 1, 0, MOD_FX_SET_VOLUME, 0x30},
         {0, 3, 214, 3, 0, MOD_FX_SPEED_TEMPO, 0x05},
         {16, 1, 856, 0, 0, MOD_FX_VOLUME_SLIDE, 0x02}},
        {{0, 2, 1712, 3, 0, MOD_FX_VIBRATO, 0x48}, {63, 3, 107, 1, 0, MOD_FX_PATTERN_BREAK, 0x00}},
    };
    return song;
}

XmSong xmWithSample(const XmSample& sample) {
    XmSong song;
    XmInstrument ins;
    ins.samples = {sample};
    song.instruments = {ins};
    return song;
}

ModSong modWithSamples(const std::vector<ModSampleHeader>& samples) {
    ModSong song;
    song.samples = samples;
    return song;
}

XmSong largeXm() {
    XmSong song;
    song.channels = 16;
    song.orders.clear();
    for (int n = 0; n < 128; ++n) song.orders.push_back(static_cast<uint8_t>(n));
    for (int n = 0; n < 128; ++n) {
        XmPattern p;
        p.rows = 64;
        for (int row = 0; row < 64; ++row)
            for (int ch = 0; ch < 16; ++ch)
                p.cells.push_back({row, ch, 1 + (row + ch + n) % 96, 1 + (ch + n) % 64, 0x10 + row % 64, ch % 16, row});
        song.patterns.push_back(p);
    }
    for (int j = 0; j < 64; ++j) {
        XmInstrument ins;
        ins.volume = {{{0, 64}, {100, 32}, {300, 0}}, -1, 1, 0, 1, 1 | 2};
        XmSample s;
        s.sixteenBit = true;
        s.frames = ramp(32768, -16384, 1);
        s.loop = j % 2 ? 2 : 1;
        s.loopStart = 8192;
        s.loopLength = 16384;
        ins.samples = {s};
        song.instruments.push_back(ins);
    }
    return song;
}

XmInstrument toneInstrument() {
    XmInstrument ins;
    XmSample s;
    s.frames.assign(32, 100);
    s.loop = 1;
    s.loopStart = 0;
    s.loopLength = 32;
    ins.samples = {s};
    return ins;
}

XmSong goldenXm() {
    constexpr int kC4 = 49;
    XmSong song;
    song.speed = 4;
    song.patterns.assign(2, XmPattern{});
    song.patterns[0].rows = 16;
    song.patterns[0].cells = {{0, 0, kC4, 1, 0x40, MOD_FX_ARPEGGIO, 0x47},
                              {0, 1, kC4 - 5, 2, 0, MOD_FX_VIBRATO, 0x36},
                              {2, 2, kC4 + 7, 1, 0xC2, MOD_FX_VOLUME_SLIDE, 0x02},
                              {4, 3, kC4 - 12, 2, 0x6F, MOD_FX_TREMOLO, 0x84},
                              {6, 0, 97, 0, 0, 0, 0},
                              {8, 1, kC4 + 2, 0, 0xF8, MOD_FX_TONE_PORTAMENTO, 0x00},
                              {10, 2, kC4, 1, 0, MOD_FX_PANNING_SLIDE, 0x30},
                              {12, 3, 0, 0, 0, MOD_FX_E, modSubParam(MOD_E_RETRIGGER, 3)},
                              {15, 0, 0, 0, 0, MOD_FX_POSITION_JUMP, 0x01}};
    song.patterns[1].rows = 8;
    song.patterns[1].cells = {{0, 0, kC4 + 3, 2, 0, MOD_FX_TREMOR, 0x21},
                              {4, 1, kC4 - 7, 1, 0, MOD_FX_E, modSubParam(MOD_E_NOTE_CUT, 3)}};
    song.orders = {0, 1, 0};
    song.restartPos = 1;
    XmInstrument first = toneInstrument();
    first.volume = {{{0, 64}, {6, 40}, {20, 48}, {40, 10}}, -1, 1, 1, 2, 1 | 2 | 4};
    first.panning = {{{0, 20}, {30, 44}}, -1, 0, 0, 0, 1};
    first.fadeout = 800;
    first.vibType = 0;
    first.vibSweep = 8;
    first.vibDepth = 6;
    first.vibRate = 20;
    XmInstrument wide;
    XmSample s;
    s.sixteenBit = true;
    for (int i = 0; i < 200; i++) s.frames.push_back((i * 997) % 20000 - 10000);
    s.loop = 2;
    s.loopStart = 100;   // bytes
    s.loopLength = 200;  // bytes
    s.relativeNote = 5;
    s.finetune = -40;
    wide.samples = {s};
    song.instruments = {first, wide};
    return song;
}

ModSong goldenMod() {
    ModSong song;
    std::vector<int8_t> saw, square;
    for (int i = 0; i < 64; i++) saw.push_back(static_cast<int8_t>(i * 4 - 128));
    for (int i = 0; i < 32; i++) square.push_back(i < 16 ? 90 : -90);
    ModSampleHeader a = modSample(saw, "saw");
    a.loopStartWords = 0;
    a.loopLengthWords = 32;
    ModSampleHeader b = modSample(square, "square");
    b.finetune = 3;
    b.volume = 40;
    song.samples = {a, b};
    song.songLength = 2;
    song.orders = {0, 1};
    song.patterns = {{{0, 0, 428, 1, 0, MOD_FX_ARPEGGIO, 0x37},
                      {0, 1, 320, 2, 0, MOD_FX_VIBRATO, 0x58},
                      {8, 2, 214, 1, 0, MOD_FX_PORTAMENTO_UP, 0x04},
                      {16, 3, 856, 2, 0, MOD_FX_VOLUME_SLIDE, 0x03},
                      {32, 0, 0, 0, 0, MOD_FX_E, modSubParam(MOD_E_NOTE_DELAY, 4)},
                      {40, 1, 0, 0, 0, MOD_FX_SET_PANNING, 0xA4}},
                     {{0, 0, 285, 1, 0, MOD_FX_TONE_PORTAMENTO, 0x08},
                      {4, 2, 0, 0, 0, MOD_FX_SAMPLE_OFFSET, 0x01},
                      {63, 3, 0, 0, 0, MOD_FX_SPEED_TEMPO, 0x90}}};
    return song;
}

S3mSong goldenS3m() {
    constexpr int kC4 = 49;
    auto cmd = [](char letter) { return modS3mLetter(letter); };
    S3mSong song;
    song.speed = 4;
    song.tempo = 140;
    song.globalVolume = 56;
    song.channelTypes = {0, 8, 0x81, 1, 9};          // the third is disabled
    song.panTable = std::vector<uint8_t>{0x20 | 2};  // the others keep their side
    song.orders = {0, 254, 1, 0, 255, 1};
    song.patterns.assign(2, {});
    song.patterns[0] = {{0, 0, kC4, 1, 0, cmd('J'), 0x47},
                        {0, 1, kC4 - 5, 2, 0, cmd('H'), 0x36},
                        {0, 2, kC4, 1, 0, cmd('B'), 0x01},  // on the disabled channel: never played
                        {1, 0, 0, 0, 0, cmd('J'), 0x00},    // J00: the shared memory's 0x47
                        {2, 3, kC4 + 7, 1, 0x10 + 40, cmd('D'), 0xF2},
                        {3, 3, 0, 0, 0, cmd('D'), 0x00},  // DF2 again
                        {4, 4, kC4 - 12, 2, 0, cmd('R'), 0x84},
                        {4, 0, kC4, 0, 0, cmd('E'), 0xF3},
                        {5, 0, 0, 0, 0, cmd('F'), 0xE8},
                        {6, 0, 0, 0, 0, cmd('E'), 0x06},
                        {6, 1, 0, 0, 0, cmd('U'), 0x4F},
                        {8, 1, kC4 + 2, 0, 0, cmd('G'), 0x10},
                        {8, 3, kC4, 1, 0, cmd('X'), 0x20},
                        {9, 3, 0, 0, 0, cmd('Y'), 0x48},
                        {10, 4, 0, 0, 0, cmd('Q'), 0x83},
                        {10, 0, 0, 0, 0, cmd('S'), 0xB0},
                        {11, 0, 0, 0, 0, cmd('S'), 0xB1},
                        {12, 3, 97, 0, 0, cmd('S'), 0x8C},
                        {12, 1, kC4, 2, 0, cmd('S'), 0xD2},
                        {13, 1, 0, 0, 0, cmd('K'), 0x05},
                        {14, 0, 0, 0, 0, cmd('T'), 0x18},
                        {15, 4, kC4 + 4, 1, 0x10 + 64, cmd('I'), 0x21},
                        {16, 0, 0, 0, 0, cmd('C'), 0x00}};
    song.patterns[1] = {
        {0, 0, kC4 + 3, 2, 0, cmd('L'), 0x03}, {0, 1, kC4 + 1, 3, 0, cmd('V'), 0x30},  // the AdLib instrument: silent
        {2, 1, kC4 - 7, 1, 0, cmd('S'), 0xC3}, {3, 3, kC4, 2, 0, cmd('O'), 0x01},     {4, 4, 0, 0, 0, cmd('W'), 0x02},
        {5, 0, 0, 0, 0, cmd('A'), 0x03},       {6, 0, 0, 0, 0, cmd('T'), 0x90},       {7, 0, 0, 0, 0, cmd('S'), 0xE1},
        {8, 0, 0, 0, 0, cmd('C'), 0x00}};
    S3mSample saw;
    saw.name = "saw";
    for (int i = 0; i < 64; i++) saw.frames.push_back(i * 4 - 128);
    saw.loop = true;
    saw.loopStart = 0;
    saw.loopEnd = 64;
    saw.volume = 48;
    S3mSample wide;
    wide.name = "wide";
    wide.sixteenBit = true;
    for (int i = 0; i < 3000; i++) wide.frames.push_back((i * 997) % 20000 - 10000);
    wide.c4Speed = 16726;
    S3mSample adlib;
    adlib.name = "adlib";
    adlib.type = 2;
    song.instruments = {saw, wide, adlib};
    return song;
}

}  // namespace fixtures

#include "tests/support/it_fixtures.h"

#include <cmath>

using namespace modwriter;

namespace fixtures {

std::vector<int> sineFrames(int count, int period, int amplitude) {
    std::vector<int> frames(count);
    for (int k = 0; k < count; ++k)
        frames[k] = static_cast<int>(std::lround(amplitude * std::sin(6.283185307179586 * k / period)));
    return frames;
}

namespace {

ItSample loopedSample() {
    ItSample s;
    s.name = "loop8";
    s.frames = sineFrames(64, 32, 100);
    s.loop = true;
    s.loopStart = 0;
    s.loopEnd = 64;
    s.c5Speed = 16726;
    return s;
}

ItSample sustainedSample() {
    ItSample s;
    s.name = "sustain16";
    s.sixteenBit = true;
    s.compressed = true;
    s.twice = true;
    s.frames = sineFrames(400, 50, 20000);
    s.loop = true;
    s.pingPong = true;
    s.loopStart = 200;
    s.loopEnd = 400;
    s.sustain = true;
    s.sustainStart = 50;
    s.sustainEnd = 100;
    s.sustainPingPong = true;
    s.vibSpeed = 8;
    s.vibDepth = 16;
    s.vibSweep = 4;
    return s;
}

ItSample stereoSample() {
    ItSample s;
    s.name = "stereo";
    s.frames = sineFrames(3000, 40, 90);
    s.right = sineFrames(3000, 40, 30);
    s.panning = 16;
    return s;
}

ItInstrument envelopedInstrument() {
    ItInstrument ins;
    ins.name = "enveloped";
    ins.newNoteAction = 3;  // fade
    ins.duplicateCheck = 1;
    ins.duplicateAction = 2;
    ins.fadeout = 64;
    ins.pitchPanSeparation = 4;
    ins.randomVolume = 10;
    ins.keyboard.assign(120, {2, 0});
    for (int n = 0; n < 120; ++n) ins.keyboard[n].second = n;
    ins.volumeEnvelope = {{{0, 64}, {4, 32}, {8, 48}, {20, 0}}, 1 | 4, 0, 0, 1, 2, {}};
    ins.panningEnvelope = {{{0, -32}, {10, 32}}, 1 | 2, 0, 1, 0, 0, {}};
    ins.pitchEnvelope = {{{0, 0}, {3, 8}, {6, 0}}, 1 | 2, 0, 2, 0, 0, {}};
    return ins;
}

ItInstrument filteredInstrument() {
    ItInstrument ins;
    ins.name = "filtered";
    ins.newNoteAction = 1;  // continue
    ins.cutoff = 60;
    ins.resonance = 40;
    ins.panning = 48;
    return ins;
}

}  // namespace

ItSong richIt() {
    ItSong song;
    song.name = "rich";
    song.orders = {0, 254, 1};
    song.samples = {loopedSample(), sustainedSample(), stereoSample()};
    song.instruments = {filteredInstrument(), envelopedInstrument()};
    song.patterns.assign(2, ItPattern{});
    song.patterns[0].rows = 16;
    song.patterns[0].cells = {{0, 0, kItC5, 1, 64, itFx('M'), 0x30},       {0, 1, kItC5 + 7, 2, 200, 0, 0},
                              {0, 3, kItC5, 2, 40, itFx('X'), 0x80},       {2, 0, kItC5 + 12, 1, 80, itFx('Z'), 0x20},
                              {4, 1, kItNoteOffByte, 0, -1, 0, 0},         {6, 0, kItC5, 1, -1, itFx('S'), 0x73},
                              {8, 2, kItC5 - 12, 1, 100, itFx('D'), 0x0F}, {10, 1, kItNoteFadeByte, 0, -1, 0, 0},
                              {12, 0, kItNoteCutByte, 0, -1, 0, 0},        {15, 3, -1, 0, -1, itFx('C'), 0x04}};
    song.patterns[1].rows = 8;
    song.patterns[1].cells = {{0, 0, kItC5, 2, 150, itFx('E'), 0x08},
                              {2, 0, kItC5 + 3, 2, 195, itFx('G'), 0x10},
                              {4, 1, kItC5, 1, -1, itFx('Q'), 0x23},
                              {6, 2, kItC5, 1, 210, itFx('W'), 0xF2},
                              {7, 3, -1, 0, -1, itFx('V'), 0x60}};
    return song;
}

ItSong itWithSample(const ItSample& sample) {
    ItSong song;
    song.samples = {sample};
    return song;
}

ItSong goldenIt() {
    ItSong song = richIt();
    song.name = "golden";
    song.orders = {0, 1, 254, 0};
    song.speed = 4;
    song.tempo = 140;
    ItPattern& p = song.patterns[0];
    p.rows = 32;
    p.cells.pop_back();  // the rich song's pattern break: here the whole pattern plays
    for (int row = 0; row < 32; row += 4) {
        p.cells.push_back({row + 16 > 31 ? 31 : row + 16, 2, kItC5 + row / 4, 2, -1, itFx('H'), 0x46});
        p.cells.push_back({row, 3, kItC5 + 5, 1, 130 + row, itFx('Y'), 0x48});
    }
    p.cells.push_back({20, 0, kItC5, 1, -1, itFx('Z'), 0x84});
    p.cells.push_back({24, 1, kItC5 + 2, 2, -1, itFx('S'), 0x70});
    p.cells.push_back({28, 1, -1, 0, -1, itFx('N'), 0x04});
    song.patterns[1].cells.push_back({5, 0, -1, 0, -1, itFx('T'), 0x14});
    return song;
}

}  // namespace fixtures

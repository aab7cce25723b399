// Songs and a measure for comparing the engine's renderings with a peer player's (bench/peer_compare.sh):
//
//   twpeercompare write DIR          writes the tracker-rule fixture songs (one per rule), S3M songs (one per
//                                    group of commands), breaks into shorter patterns (XM, MOD, IT), stereo
//                                    samples (S3M, IT), glides onto another instrument's note (IT, with and
//                                    without compatible portamento), released notes without a fadeout (IT), an
//                                    S3M pattern whose stored length falls short of its rows, MODs of 1 to 16
//                                    quiet channels (the level per channel count), quiet S3M songs of several
//                                    master volumes, stereo and mono, and loud MODs whose mix goes over full
//                                    scale into DIR
//   twpeercompare compare A.wav B.wav  prints how far two renderings of a song are apart
//
// The measure works on 20 ms windows of the mono mix: the level (RMS, dB) and the pitch, taken from the rate
// of zero crossings (a fixture plays one looping tone, so the rate follows its pitch). It prints the mean level
// difference over windows where either sounds, the mean pitch difference in semitones where both sound, the
// share of windows where one sounds and the other is silent, the mean signed level difference (how much louder
// the first is), and for each rendering its peak and the share of its values at full scale (clipped).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "modengine/effect_numbers.h"
#include "tools/modwriter/it_writer.h"
#include "tools/modwriter/module_writer.h"

namespace {

using modwriter::Cell;
constexpr int kC4 = 49;

modwriter::XmInstrument sineInstrument() {
    modwriter::XmInstrument ins;
    modwriter::XmSample s;
    for (int k = 0; k < 64; k++) s.frames.push_back(static_cast<int>(std::lround(100 * std::sin(k * 2 * M_PI / 64))));
    s.loop = 1;
    s.loopStart = 0;
    s.loopLength = 64;
    ins.samples = {s};
    return ins;
}

modwriter::Bytes xm(const std::vector<Cell>& cells, int speed, int rows) {
    modwriter::XmSong song;
    song.channels = 1;
    song.speed = speed;
    song.patterns = {modwriter::XmPattern{}};
    song.patterns[0].rows = rows;
    song.patterns[0].cells = cells;
    song.instruments = {sineInstrument()};
    return modwriter::writeXm(song);
}

// A MOD sample: one looping cycle of a sine, 64 frames long.
modwriter::ModSampleHeader modSine(int amplitude) {
    modwriter::ModSampleHeader s;
    for (int k = 0; k < 64; k++)
        s.data.push_back(static_cast<int8_t>(std::lround(amplitude * std::sin(k * 2 * M_PI / 64))));
    s.loopStartWords = 0;
    s.loopLengthWords = 32;
    return s;
}

// The signature that gives a MOD `channels` channels.
std::string modSignature(int channels) { return std::to_string(channels) + (channels < 10 ? "CHN" : "CH"); }

modwriter::Bytes mod(std::vector<Cell> cells, int speed) {
    modwriter::ModSong song;
    song.samples = {modSine(100)};
    cells.push_back({0, 3, 0, 0, 0, MOD_FX_SPEED_TEMPO, speed});
    song.patterns = {cells};
    return modwriter::writeMod(song);
}

// A loud MOD of `channels` channels, panned left, right, right, left as MOD channels are. Channels 0 and 1 hold
// a quiet looping sine (volume 24 of 64) under the whole song; every other channel strikes a full-scale
// decaying tone at `strike` volume on every eighth row, all of them at once and in phase, so that each strike
// peaks at the sum of its side's channels and then fades over about half a second.
modwriter::Bytes loudMod(int channels, int strike) {
    modwriter::ModSong song;
    song.channels = channels;
    song.signature = modSignature(channels);
    modwriter::ModSampleHeader pluck;
    for (int k = 0; k < 6000; k++)
        pluck.data.push_back(
            static_cast<int8_t>(std::lround(127 * std::exp(-k / 1500.0) * std::sin(k * 2 * M_PI / 64))));
    song.samples = {modSine(127), pluck};
    std::vector<Cell> cells = {{0, 0, 214, 1, 0, MOD_FX_SET_VOLUME, 24}, {0, 1, 214, 1, 0, MOD_FX_SET_VOLUME, 24}};
    for (int row = 0; row < 64; row += 8)
        for (int c = 2; c < channels; c++) cells.push_back({row, c, 428, 2, 0, MOD_FX_SET_VOLUME, strike});
    song.patterns = {cells};
    return modwriter::writeMod(song);
}

// `channels` channels all playing one looping sine in phase at volume 8 of 64, far below full scale: how the
// players' level follows the channel count.
modwriter::Bytes levelMod(int channels) {
    modwriter::ModSong song;
    song.channels = channels;
    song.signature = modSignature(channels);
    song.samples = {modSine(127)};
    std::vector<Cell> cells;
    for (int c = 0; c < channels; c++) cells.push_back({0, c, 428, 1, 0, MOD_FX_SET_VOLUME, 8});
    song.patterns = {cells};
    return modwriter::writeMod(song);
}

// One channel of the sine at speed `speed`, ending after `rows` rows with a break on a second channel.
modwriter::Bytes s3m(std::vector<Cell> cells, int speed, int rows) {
    modwriter::S3mSong song;
    song.speed = speed;
    song.channelTypes = {0, 8};
    song.masterVolume = 0x30;  // mono: the peer's panning of a side does not enter the comparison
    modwriter::S3mSample s;
    for (int k = 0; k < 64; k++) s.frames.push_back(static_cast<int>(std::lround(100 * std::sin(k * 2 * M_PI / 64))));
    s.loop = true;
    s.loopEnd = 64;
    song.instruments = {s};
    cells.push_back({rows - 1, 1, 0, 0, 0, modS3mLetter('C'), 0});
    song.patterns = {cells};
    return modwriter::writeS3m(song);
}

// `channels` channels, alternately on the left and the right side, all playing one looping sine in phase at volume
// 16 of 64, far below full scale, with the song's master volume byte `masterVolume` (bit 7 stereo): how the
// players' level follows the master volume.
modwriter::Bytes levelS3m(int channels, int masterVolume) {
    modwriter::S3mSong song;
    song.masterVolume = masterVolume;
    song.channelTypes.clear();
    for (int c = 0; c < channels; c++) song.channelTypes.push_back(static_cast<uint8_t>(c % 2 ? 8 + c / 2 : c / 2));
    modwriter::S3mSample s;
    for (int k = 0; k < 64; k++) s.frames.push_back(static_cast<int>(std::lround(100 * std::sin(k * 2 * M_PI / 64))));
    s.loop = true;
    s.loopEnd = 64;
    song.instruments = {s};
    std::vector<Cell> cells;
    for (int c = 0; c < channels; c++) cells.push_back({0, c, kC4, 1, 0x10 + 16, 0, 0});
    song.patterns = {cells};
    return modwriter::writeS3m(song);
}

// One cycle of a sine, 64 frames, at `amplitude`.
std::vector<int> sineCycle(int amplitude) {
    std::vector<int> frames;
    for (int k = 0; k < 64; k++)
        frames.push_back(static_cast<int>(std::lround(amplitude * std::sin(k * 2 * M_PI / 64))));
    return frames;
}

// A pattern whose stored length falls 30 bytes short of its packed rows (as a later tracker wrote them): notes
// climb every eighth row and the last row sets speed 12, so rows lost at the end change the pitch and the length.
modwriter::Bytes shortLengthS3m() {
    modwriter::S3mSong song;
    song.channelTypes = {0, 8};
    song.masterVolume = 0x30;
    modwriter::S3mSample s;
    s.frames = sineCycle(100);
    s.loop = true;
    s.loopEnd = 64;
    song.instruments = {s};
    song.orders = {0, 0};
    std::vector<Cell> cells;
    for (int row = 0; row < 64; row += 8) cells.push_back({row, 0, kC4 + row / 4, 1, 0, 0, 0});
    cells.push_back({63, 1, 0, 0, 0, modS3mLetter('A'), 12});
    song.patterns = {cells};
    modwriter::Marks marks;
    modwriter::Bytes b = modwriter::writeS3m(song, &marks);
    size_t at = marks.at("pattern0");
    int stored = (b[at] | b[at + 1] << 8) - 30;
    b[at] = static_cast<uint8_t>(stored & 0xFF);
    b[at + 1] = static_cast<uint8_t>(stored >> 8);
    return b;
}

// Order 0 breaks on row 4 to row 20; order 1's pattern has 8 rows (XM) or 64 (MOD, which breaks to row 70):
// the players start it at row 0, where a note sounds, and play it through.
modwriter::Bytes breakXm() {
    modwriter::XmSong song;
    song.channels = 1;
    song.speed = 6;
    song.orders = {0, 1};
    song.patterns = {modwriter::XmPattern{}, modwriter::XmPattern{}};
    song.patterns[0].rows = 16;
    song.patterns[0].cells = {{0, 0, kC4, 1, 0, 0, 0}, {4, 0, 0, 0, 0, MOD_FX_PATTERN_BREAK, 0x20}};
    song.patterns[1].rows = 8;
    song.patterns[1].cells = {{0, 0, kC4 + 7, 1, 0, 0, 0}};
    song.instruments = {sineInstrument()};
    return modwriter::writeXm(song);
}

modwriter::Bytes breakMod() {
    modwriter::ModSong song;
    song.samples = {modSine(100)};
    song.songLength = 2;
    song.orders = {0, 1};
    song.patterns = {{{0, 0, 428, 1, 0, 0, 0}, {4, 0, 0, 0, 0, MOD_FX_PATTERN_BREAK, 0x70}}, {{0, 0, 285, 1, 0, 0, 0}}};
    return modwriter::writeMod(song);
}

modwriter::Bytes breakIt() {
    modwriter::ItSong song;
    song.orders = {0, 1};
    modwriter::ItSample s;
    s.frames = sineCycle(100);
    s.loop = true;
    s.loopEnd = 64;
    song.samples = {s};
    song.patterns = {{16, {{0, 0, 60, 1, -1, 0, 0}, {4, 0, -1, 0, -1, modwriter::itFx('C'), 20}}, {}},
                     {8, {{0, 0, 67, 1, -1, 0, 0}}, {}}};
    return modwriter::writeIt(song);
}

// A stereo sample whose left side is the sine and whose right side is silent, on a channel panned left: the
// players that keep both sides play the sine there at its full level, a mono mix of the sides at half of it.
modwriter::Bytes stereoS3m() {
    modwriter::S3mSong song;
    song.channelTypes = {0};
    modwriter::S3mSample s;
    s.frames = sineCycle(100);
    s.right.assign(64, 0);
    s.loop = true;
    s.loopEnd = 64;
    song.instruments = {s};
    song.patterns = {{{0, 0, kC4, 1, 0x10 + 32, 0, 0}}};
    return modwriter::writeS3m(song);
}

modwriter::Bytes stereoIt() {
    modwriter::ItSong song;
    song.channelPanning = {0};
    modwriter::ItSample s;
    s.frames = sineCycle(100);
    s.right.assign(64, 0);
    s.loop = true;
    s.loopEnd = 64;
    song.samples = {s};
    song.patterns = {{64, {{0, 0, 60, 1, 32, 0, 0}}, {}}};
    return modwriter::writeIt(song);
}

// A glide onto a note of another instrument: instrument 1 plays the sine, instrument 2 the sine at twice its
// speed. Row 0 starts C5 on instrument 1; row 8 glides to D5 naming instrument 2 and G00 goes on gliding. A player
// that switches samples keeps the frequency (or, with the compatible portamento flag, jumps an octave up) and
// glides to D5 an octave up; one that keeps the sounding sample glides to D5 on it.
modwriter::Bytes glideIt(bool compatible) {
    modwriter::ItSong song;
    if (compatible) song.flags |= 32;
    modwriter::ItSample s;
    s.frames = sineCycle(100);
    s.loop = true;
    s.loopEnd = 64;
    modwriter::ItSample fast = s;
    fast.c5Speed = 2 * 8363;
    song.samples = {s, fast};
    modwriter::ItInstrument first, second;
    for (int n = 0; n < 120; ++n) second.keyboard.push_back({2, n});
    song.instruments = {first, second};
    song.patterns = {{32, {{0, 0, 60, 1, -1, 0, 0}, {8, 0, 62, 2, -1, modwriter::itFx('G'), 0x04}}, {}}};
    for (int row = 9; row < 32; ++row) song.patterns[0].cells.push_back({row, 0, -1, 0, -1, modwriter::itFx('G'), 0});
    return modwriter::writeIt(song);
}

// Notes that go on released when the next one starts ("note off" as new note action), without a fadeout: a
// volume envelope held in a sustain loop that ends at 0 once released, a panning envelope with a sustain loop and
// the instrument's own panning. Each released note should fall silent as its envelope ends; a player that keeps
// them sounds louder and longer.
modwriter::Bytes releasedVoicesIt() {
    modwriter::ItSong song;
    modwriter::ItSample s;
    s.frames = sineCycle(100);
    s.loop = true;
    s.loopEnd = 64;
    song.samples = {s};
    modwriter::ItInstrument ins;
    ins.newNoteAction = 2;
    ins.fadeout = 0;
    ins.panning = 20;
    ins.volumeEnvelope = {{{0, 64}, {6, 40}, {12, 40}, {40, 0}}, 1 | 4, 0, 0, 1, 2, {}};
    ins.panningEnvelope = {{{0, -16}, {6, 16}, {12, 0}}, 1 | 4, 0, 0, 0, 1, {}};
    song.instruments = {ins};
    song.patterns = {{64, {}, {}}};
    for (int row = 0; row < 48; row += 4) song.patterns[0].cells.push_back({row, 0, 48 + row / 2, 1, -1, 0, 0});
    song.patterns[0].cells.push_back({48, 0, modwriter::kItNoteOffByte, 0, -1, 0, 0});
    return modwriter::writeIt(song);
}

bool writeFile(const std::string& path, const modwriter::Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

int writeFixtures(const std::string& dir) {
    std::vector<Cell> keyOff, arpXm, arpMod, porta, first, down;
    for (int row = 0; row < 16; row += 2) {
        keyOff.push_back({row, 0, kC4, 1, 0, MOD_FX_KEY_OFF, 3});
        arpXm.push_back({row, 0, row == 0 ? kC4 : 0, row == 0 ? 1 : 0, 0, MOD_FX_ARPEGGIO, 0x48});
        arpXm.push_back({row + 1, 0, 0, 0, 0, MOD_FX_ARPEGGIO, 0x48});
        arpMod.push_back({row, 0, row == 0 ? 428 : 0, row == 0 ? 1 : 0, 0, MOD_FX_ARPEGGIO, 0x47});
        arpMod.push_back({row + 1, 0, 0, 0, 0, MOD_FX_ARPEGGIO, 0x47});
        porta.push_back({row, 0, kC4, 1, 0, 0, 0});
        porta.push_back({row + 1, 0, kC4 + 12, 0, 0, MOD_FX_TONE_PORTAMENTO, 0xF0});
    }
    first = {{0, 0, kC4, 1, 0, MOD_FX_TONE_PORTAMENTO, 0x08}, {8, 0, kC4, 1, 0, 0, 0}};
    for (int row = 0; row < 48; row++)
        down.push_back({row, 0, row == 0 ? kC4 + 24 : 0, row == 0 ? 1 : 0, 0, MOD_FX_PORTAMENTO_DOWN, 0x10});
    // S3M: the shared parameter memory, fine and extra-fine slides, vibrato and fine vibrato, tempo slides, the
    // arpeggio's memory, note cut, delay and retrigger.
    auto cmd = [](char letter) { return modS3mLetter(letter); };
    std::vector<Cell> memory, fine, vibrato, tempo, arpeggio, cuts;
    memory = {{0, 0, kC4, 1, 0x10 + 64, cmd('D'), 0x04},
              {4, 0, 0, 0, 0, cmd('E'), 0x00},
              {8, 0, 0, 0, 0, cmd('F'), 0x00},
              {12, 0, kC4, 1, 0, cmd('D'), 0xF3},
              {16, 0, 0, 0, 0, cmd('D'), 0x00}};
    for (int row = 0; row < 31; row++) {
        fine.push_back({row, 0, row == 0 ? kC4 : 0, row == 0 ? 1 : 0, 0, cmd(row < 16 ? 'F' : 'E'),
                        row == 0 ? 0xF2 : (row == 16 ? 0xE8 : 0x00)});
        vibrato.push_back({row, 0, row == 0 ? kC4 : 0, row == 0 ? 1 : 0, 0, cmd(row < 16 ? 'H' : 'U'), 0x48});
        tempo.push_back({row, 0, row % 8 == 0 ? kC4 : 0, row % 8 == 0 ? 1 : 0, 0, cmd('T'), row < 16 ? 0x14 : 0x03});
        arpeggio.push_back({row, 0, row == 0 ? kC4 : 0, row == 0 ? 1 : 0, 0, cmd('J'), row == 0 ? 0x37 : 0x00});
    }
    for (int row = 0; row < 32; row += 4) {
        cuts.push_back({row, 0, kC4, 1, 0, cmd('S'), 0xC3});
        cuts.push_back({row + 1, 0, kC4 + 7, 1, 0, cmd('S'), 0xD2});
        cuts.push_back({row + 2, 0, kC4, 1, 0, cmd('Q'), 0x82});
    }
    const struct {
        const char* name;
        modwriter::Bytes song;
    } songs[] = {
        {"b1_break_into_short_pattern.xm", breakXm()},
        {"b2_break_past_64_rows.mod", breakMod()},
        {"b3_break_into_short_pattern.it", breakIt()},
        {"p1_stereo_sample_left.s3m", stereoS3m()},
        {"p2_stereo_sample_left.it", stereoIt()},
        {"g1_glide_onto_other_instrument.it", glideIt(false)},
        {"g2_glide_onto_other_instrument_compatible.it", glideIt(true)},
        {"n1_released_voices_without_fadeout.it", releasedVoicesIt()},
        {"s7_short_pattern_length.s3m", shortLengthS3m()},
        {"l1_level_1ch.mod", levelMod(1)},
        {"l2_level_4ch.mod", levelMod(4)},
        {"l3_level_8ch.mod", levelMod(8)},
        {"l4_level_16ch.mod", levelMod(16)},
        {"l5_level_stereo48_4ch.s3m", levelS3m(4, 0xB0)},
        {"l6_level_stereo16_2ch.s3m", levelS3m(2, 0x90)},
        {"l7_level_mono127_8ch.s3m", levelS3m(8, 0x7F)},
        {"l8_level_mono0_4ch.s3m", levelS3m(4, 0x00)},
        {"m1_loud_a_little.mod", loudMod(8, 43)},
        {"m2_loud_4db.mod", loudMod(8, 64)},
        {"m3_loud_far.mod", loudMod(16, 64)},
        {"s1_shared_memory.s3m", s3m(memory, 6, 24)},
        {"s2_fine_slides.s3m", s3m(fine, 6, 32)},
        {"s3_vibrato_fine.s3m", s3m(vibrato, 6, 32)},
        {"s4_tempo_slide.s3m", s3m(tempo, 6, 32)},
        {"s5_arpeggio_memory.s3m", s3m(arpeggio, 6, 32)},
        {"s6_cut_delay_retrigger.s3m", s3m(cuts, 6, 32)},
        {"t1_key_off.xm", xm(keyOff, 6, 16)},
        {"t2_arpeggio_speed8.xm", xm(arpXm, 8, 16)},
        {"t2_arpeggio.mod", mod(arpMod, 6)},
        {"t3_fast_portamento_speed3.xm", xm(porta, 3, 16)},
        {"t4_portamento_first.xm", xm(first, 6, 16)},
        {"t5_portamento_down.xm", xm(down, 6, 48)},
    };
    for (const auto& s : songs) {
        if (!writeFile(dir + "/" + s.name, s.song)) {
            std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), s.name);
            return 1;
        }
        std::printf("%s/%s\n", dir.c_str(), s.name);
    }
    return 0;
}

// The loudest value of either side and the share of values at full scale (32767 or beyond), which is where a
// rendering has clipped.
struct Peaks {
    int highest = 0;
    long long fullScale = 0, values = 0;
};

// The mono frames of a 16-bit PCM WAV file (any rate; its chunks are walked), and its peaks.
bool readWav(const char* path, std::vector<double>* mono, int* rate, Peaks* peaks) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::vector<uint8_t> b;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    auto le = [&](size_t at, int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; i++) v |= uint32_t{b[at + i]} << (8 * i);
        return v;
    };
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return false;
    int channels = 0, bits = 0;
    for (size_t at = 12; at + 8 <= b.size();) {
        uint32_t size = le(at + 4, 4);
        if (std::memcmp(&b[at], "fmt ", 4) == 0 && at + 24 <= b.size()) {
            channels = static_cast<int>(le(at + 10, 2));
            *rate = static_cast<int>(le(at + 12, 4));
            bits = static_cast<int>(le(at + 22, 2));
        } else if (std::memcmp(&b[at], "data", 4) == 0) {
            if (bits != 16 || channels < 1) return false;
            size_t end = std::min<size_t>(b.size(), at + 8 + size);
            for (size_t p = at + 8; p + 2 * channels <= end; p += 2 * channels) {
                double sum = 0;
                for (int c = 0; c < channels; c++) {
                    int value = static_cast<int16_t>(le(p + 2 * c, 2));
                    sum += value;
                    peaks->highest = std::max(peaks->highest, std::abs(value));
                    peaks->fullScale += std::abs(value) >= 32767;
                    peaks->values++;
                }
                mono->push_back(sum / channels);
            }
            return true;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

struct Window {
    double db;
    double crossings;
};

std::vector<Window> windows(const std::vector<double>& x, int rate) {
    std::vector<Window> w;
    size_t len = static_cast<size_t>(rate / 50);
    for (size_t at = 0; at + len <= x.size(); at += len) {
        double sum = 0;
        int crossings = 0;
        for (size_t k = at; k < at + len; k++) {
            sum += x[k] * x[k];
            if (k > at && (x[k - 1] < 0) != (x[k] < 0)) crossings++;
        }
        w.push_back({10 * std::log10(sum / len + 1e-9) - 90.3, static_cast<double>(crossings)});
    }
    return w;
}

int compare(const char* a, const char* b) {
    std::vector<double> x, y;
    int ra = 0, rb = 0;
    Peaks pa, pb;
    if (!readWav(a, &x, &ra, &pa) || !readWav(b, &y, &rb, &pb) || ra != rb) {
        std::fprintf(stderr, "cannot read both as 16-bit WAV files of one rate\n");
        return 1;
    }
    std::vector<Window> wa = windows(x, ra), wb = windows(y, rb);
    size_t n = std::min(wa.size(), wb.size());
    const double kSilent = -60;
    double levelSum = 0, signedSum = 0, pitchSum = 0;
    int levelCount = 0, pitchCount = 0, oneSilent = 0;
    for (size_t i = 0; i < n; i++) {
        bool sa = wa[i].db > kSilent, sb = wb[i].db > kSilent;
        if (sa || sb) {
            double difference = std::max(wa[i].db, kSilent) - std::max(wb[i].db, kSilent);
            levelSum += std::fabs(difference);
            signedSum += difference;
            levelCount++;
        }
        if (sa != sb) oneSilent++;
        if (sa && sb && wa[i].crossings > 4 && wb[i].crossings > 4) {
            pitchSum += std::fabs(12 * std::log2(wa[i].crossings / wb[i].crossings));
            pitchCount++;
        }
    }
    auto peakDb = [](const Peaks& p) { return 20 * std::log10(std::max(p.highest, 1) / 32767.0); };  // silence: -90.3
    auto fullShare = [](const Peaks& p) { return p.values ? 100.0 * p.fullScale / p.values : 0.0; };
    std::printf(
        "level_db %.2f pitch_semitones %.2f one_silent %.1f%% louder_db %+.2f peak_dbfs %.1f/%.1f "
        "full_scale %.2f%%/%.2f%%\n",
        levelCount ? levelSum / levelCount : 0.0, pitchCount ? pitchSum / pitchCount : 0.0,
        n ? 100.0 * oneSilent / n : 0.0, levelCount ? signedSum / levelCount : 0.0, peakDb(pa), peakDb(pb),
        fullShare(pa), fullShare(pb));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "write") == 0) return writeFixtures(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "compare") == 0) return compare(argv[2], argv[3]);
    std::fprintf(stderr, "usage: twpeercompare write DIR | compare A.wav B.wav\n");
    return 2;
}

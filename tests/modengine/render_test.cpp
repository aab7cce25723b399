// Whole renderings: tick timing within and across buffers, independence from the buffer size, rate changes,
// songs whose timing values are degenerate, songs that never end, and a golden checksum of the sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/modengine/player_support.h"
#include "tests/support/fixtures.h"

namespace {

using namespace player;

std::vector<uint32_t> render(ModContext* ctx, int frames) {
    std::vector<uint32_t> out(frames);
    EXPECT_EQ(MOD__Render(ctx, out.data(), frames), -1);
    return out;
}

uint64_t checksum(const std::vector<uint32_t>& words) {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a over the output words
    for (uint32_t w : words) {
        for (int b = 0; b < 4; b++) {
            hash ^= (w >> (8 * b)) & 0xFF;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

TEST(Render, TicksFallOnExactFrameBoundariesAcrossBuffers) {
    ContextPtr ctx = loaded(xmSong({{0, 0, kC4, 1, 0, 0, 0}}));
    ASSERT_EQ(ctx->tickSamples, 882);  // 44100 Hz, tempo 125
    render(ctx.get(), 1000);           // tick 0, 882 frames, tick 1, 118 frames
    EXPECT_EQ(ctx->tick, 2);
    EXPECT_EQ(ctx->tickCountdown, 764);
    render(ctx.get(), 764);
    EXPECT_EQ(ctx->tick, 2);
    EXPECT_EQ(ctx->tickCountdown, 0);
    render(ctx.get(), 1);
    EXPECT_EQ(ctx->tick, 3);
    EXPECT_EQ(ctx->tickCountdown, 881);
}

// The automatic gain steps once per mixing block, and a block ends where a call ends; so only with the gain
// held at unity is the output the same sample for sample whatever the buffer sizes.
TEST(Render, OutputDoesNotDependOnTheBufferSize) {
    for (bool xm : {true, false}) {
        modwriter::Bytes bytes = xm ? modwriter::writeXm(fixtures::richXm()) : modwriter::writeMod(fixtures::richMod());
        ContextPtr whole = loaded(bytes);
        ContextPtr pieces = loaded(bytes);
        MOD__SetAutoGain(whole.get(), 0);
        MOD__SetAutoGain(pieces.get(), 0);
        const int frames = 3 * 44100;
        std::vector<uint32_t> expected = render(whole.get(), frames);
        std::vector<uint32_t> got(frames);
        const int sizes[] = {1, 7, 256, 881, 882, 883, 1000, 4097};
        for (int done = 0, i = 0; done < frames; i++) {
            int n = std::min(sizes[i % 8], frames - done);
            ASSERT_EQ(MOD__Render(pieces.get(), got.data() + done, n), -1);
            done += n;
        }
        EXPECT_EQ(got, expected) << (xm ? "xm" : "mod");
    }
}

// Rising zero crossings of the left side per second.
double pitchOf(const std::vector<uint32_t>& out, int rate) {
    int crossings = 0;
    for (size_t k = 1; k < out.size(); k++) crossings += (out[k - 1] & 0xFFFF) < 0x8000 && (out[k] & 0xFFFF) >= 0x8000;
    return crossings * static_cast<double>(rate) / out.size();
}

TEST(Render, RenderedNotesHaveTheirPitch) {
    // One cycle of a sine in 64 frames: the tone is the sample's playback rate divided by 64.
    std::vector<int> sine;
    for (int k = 0; k < 64; k++) sine.push_back(static_cast<int>(std::lround(100 * std::sin(2 * M_PI * k / 64))));
    struct Case {
        bool mod, linear;
        int note;  // XM note byte, or the MOD period
        double hz;
    } cases[] = {
        {false, true, kC4, 8363.0 / 64},
        {false, true, kC4 + 12, 2 * 8363.0 / 64},
        {false, true, kC4 + 7, 8363.0 / 64 * std::pow(2.0, 7 / 12.0)},
        {false, false, kC4, 3579364.0 * 4 / 1712 / 64},
        {true, false, 428, 3546894.6 * 4 / 1712 / 64},
        {true, false, 214, 3546894.6 * 4 / 856 / 64},
    };
    for (const Case& c : cases) {
        ContextPtr ctx;
        if (c.mod) {
            std::vector<int8_t> frames(sine.begin(), sine.end());
            modwriter::ModSampleHeader s = modwriter::modSample(frames);
            s.loopLengthWords = 32;
            modwriter::ModSong song;
            song.samples = {s};
            song.patterns = {{{0, 0, c.note, 1, 0, 0, 0}}};
            ctx = loaded(song);
        } else {
            modwriter::XmSong song = xmSong({{0, 0, c.note, 1, 0, 0, 0}});
            song.flags = c.linear ? 1 : 0;
            song.instruments[0].samples[0].frames = sine;
            song.instruments[0].samples[0].loopLength = 64;
            ctx = loaded(song);
        }
        EXPECT_NEAR(pitchOf(render(ctx.get(), 2 * 44100), 44100), c.hz, 1.0) << c.mod << " " << c.note;
    }
}

TEST(Render, NewRateChangesTheStepFromTheNextTick) {
    ContextPtr ctx = loaded(xmSong({{0, 0, kC4, 1, 0, 0, 0}}));
    renderTick(ctx.get());
    EXPECT_EQ(ctx->channels[0].step, 776u);  // 8363 Hz at 44100 Hz
    MOD__SetRate(ctx.get(), 22050);
    EXPECT_EQ(ctx->channels[0].step, 776u);
    renderTick(ctx.get());
    EXPECT_EQ(ctx->channels[0].step, 1553u);
    EXPECT_EQ(ctx->tickSamples, 441);
}

TEST(Render, DegenerateTimingStillRendersEveryFrame) {
    struct Case {
        int speed, tempo, rate;
    } cases[] = {
        {0, 0, 44100},  // speed and tempo 0 in the file
        {6, 255, 1},    // a rate and tempo that give ticks shorter than one frame
        {65535, 65535, 44100},
        {1, 32, 2000000000},
    };
    for (const Case& c : cases) {
        modwriter::XmSong song = xmSong({{0, 0, kC4, 1, 0, 0, 0}, {3, 0, 0, 0, 0, MOD_FX_SPEED_TEMPO, 0x01}});
        song.speed = c.speed;
        song.tempo = c.tempo;
        ContextPtr ctx = newContext();
        MOD__SetRate(ctx.get(), c.rate);
        ASSERT_EQ(load(ctx.get(), modwriter::writeXm(song)), -1);
        render(ctx.get(), 5000);
        EXPECT_GE(ctx->tickSamples, 1) << c.speed << " " << c.tempo << " " << c.rate;
        EXPECT_GE(ctx->speed, 1);
    }
}

TEST(Render, SongsThatNeverEndStillReturnFromEveryCall) {
    // A jump to the order itself is taken even with song looping off; a pattern loop restarts its count on every
    // pass because the jump clears it.
    modwriter::XmSong song = xmSong({{0, 0, kC4, 1, 0, 0, 0},
                                     {1, 0, 0, 0, 0, MOD_FX_E, 0x60},
                                     {2, 0, 0, 0, 0, MOD_FX_E, 0x6F},
                                     {3, 0, 0, 0, 0, MOD_FX_POSITION_JUMP, 0x00}},
                                    1, 4, 1);
    for (int loop : {0, -1}) {
        ContextPtr ctx = loaded(song);
        MOD__SetLoop(ctx.get(), loop);
        for (int second = 0; second < 60; second++) render(ctx.get(), 44100);
        EXPECT_EQ(ctx->songEnd, 0);
        EXPECT_EQ(ctx->order, 0);
    }
}

// Songs of square-like tones (8-bit, +-127) on every channel, centred, at full volume, all in phase.
modwriter::XmSong squareSong(int channels, int loudRows, int rows) {
    std::vector<Cell> cells;
    for (int c = 0; c < channels; c++) {
        cells.push_back({0, c, kC4, 1, 0, 0, 0});
        if (loudRows < rows) cells.push_back({loudRows, c, 0, 0, 0, MOD_FX_SET_VOLUME, 0x08});  // quiet: volume 8 of 64
    }
    modwriter::XmSong song = xmSong(cells, channels, rows);
    modwriter::XmSample& s = song.instruments[0].samples[0];
    s.frames.clear();
    for (int k = 0; k < 32; k++) s.frames.push_back(k < 16 ? 127 : -127);
    return song;
}

// The automatic gain on whole songs: nothing is clamped while it is on, whatever the master volume; with it off
// the output clamps as it always did.
TEST(Render, LoudSongsAreNotClampedWithTheAutomaticGain) {
    struct Case {
        int channels, volume, autoGain;
        bool clamps;
    } cases[] = {
        {4, 255, -1, false}, {4, 1024, -1, false}, {8, 255, -1, false}, {32, 4096, -1, false}, {4, 255, 0, true},
    };
    for (const Case& c : cases) {
        ContextPtr ctx = loaded(squareSong(c.channels, 16, 16));
        MOD__SetVolume(ctx.get(), c.volume);
        MOD__SetAutoGain(ctx.get(), c.autoGain);
        int peak = 0;
        for (int chunk = 0; chunk < 100; chunk++)
            for (uint32_t word : render(ctx.get(), 1536))
                peak = std::max(peak, std::abs(static_cast<int>(word & 0xFFFF) - 32768));
        EXPECT_EQ(ctx->clampCount > 0, c.clamps) << c.channels << " " << c.volume << " " << c.autoGain;
        EXPECT_GT(peak, c.clamps ? 32766 : 16000) << c.channels << " " << c.volume << " " << c.autoGain;
    }
}

// Root mean square of the left side over frames [from, from + count).
double levelDb(const std::vector<uint32_t>& out, size_t from, size_t count) {
    double sum = 0;
    for (size_t k = from; k < from + count; k++) {
        double v = static_cast<int>(out[k] & 0xFFFF) - 32768;
        sum += v * v;
    }
    return 10 * std::log10(sum / count + 1e-9);
}

// A steady tone on channel 0, and for one row of 20 ms (speed 1) twelve more channels at full volume: the mix
// goes 9.6 dB over full scale. The limiter lets nothing clamp, and 200 ms after the burst the song's level is
// back within 1 dB of where it was before: a peak lowers the song only while it lasts.
TEST(Render, LimiterFollowsAShortBurstAndRecoversWithinTensOfMilliseconds) {
    const int kRow = 882, kBurstRow = 8;
    std::vector<Cell> cells = {{0, 0, kC4, 1, 0x10 + 16, 0, 0}};
    for (int c = 1; c <= 12; c++) {
        cells.push_back({kBurstRow, c, kC4, 1, 0, 0, 0});
        cells.push_back({kBurstRow + 1, c, 0, 0, 0, MOD_FX_SET_VOLUME, 0});
    }
    modwriter::XmSong song = squareSong(0, 32, 32);
    song.channels = 13;
    song.speed = 1;
    song.patterns = {pattern(32, cells)};
    ContextPtr ctx = loaded(song);
    std::vector<uint32_t> out = render(ctx.get(), 32 * kRow);
    EXPECT_EQ(ctx->clampCount, 0);
    double before = levelDb(out, 4 * kRow, 4 * kRow);
    double burst = levelDb(out, kBurstRow * kRow, kRow);
    size_t after = (kBurstRow + 1) * kRow + 44100 / 5;  // 200 ms after the burst ends
    EXPECT_GT(burst - before, 12.0);                    // the burst was loud, and the limiter took it below full scale
    EXPECT_NEAR(levelDb(out, after, 2 * kRow), before, 1.0);
    MOD__Reset(ctx.get());
    MOD__SetAutoGain(ctx.get(), 0);
    render(ctx.get(), 32 * kRow);
    EXPECT_GT(ctx->clampCount, 0) << "without the limiter the burst clamps";
}

// A channel hard left fading out, a row per volume at speed 1. At unity mixing level a channel gain of 32 or
// less adds nothing; the automatic gain mixes at half level, and the bound halves with it, so the fade sounds
// down to the same volume either way: here to volume 1 of 64 (a unity gain of 64).
TEST(Render, FadesSoundDownToTheSameVolumeAtAnyMixingLevel) {
    const int kRow = 882;
    const std::vector<int> volumes = {8, 4, 2, 1, 0};
    std::vector<Cell> cells = {{0, 0, kC4, 1, 0x10 + volumes[0], MOD_FX_SET_PANNING, 0}};
    for (size_t r = 1; r < volumes.size(); r++)
        cells.push_back({static_cast<int>(r), 0, 0, 0, 0x10 + volumes[r], 0, 0});
    modwriter::XmSong song = squareSong(1, 16, 16);
    song.speed = 1;
    song.patterns = {pattern(16, cells)};
    for (int autoGain : {-1, 0}) {
        ContextPtr ctx = loaded(song);
        MOD__SetVolume(ctx.get(), 256);
        MOD__SetAutoGain(ctx.get(), autoGain);
        std::vector<uint32_t> out = render(ctx.get(), static_cast<int>(volumes.size()) * kRow);
        for (size_t r = 0; r < volumes.size(); r++) {
            // The second half of each row, where the click removal has settled: the square's swing, or none.
            int low = 32767, high = -32767;
            for (size_t k = r * kRow + kRow / 2; k < (r + 1) * kRow; k++) {
                int v = static_cast<int>(out[k] & 0xFFFF) - 32768;
                low = std::min(low, v);
                high = std::max(high, v);
            }
            if (volumes[r] > 0)
                EXPECT_GT(high - low, 100) << "volume " << volumes[r] << " auto gain " << autoGain;
            else
                EXPECT_EQ(high - low, 0) << "auto gain " << autoGain;
        }
    }
}

// Stereo separation: at 0% both sides are the same; at 100% the output is what the channels' own panning
// gives, bit for bit; between, the sides draw together.
TEST(Render, StereoSeparation) {
    for (bool xm : {true, false}) {
        modwriter::Bytes bytes =
            xm ? modwriter::writeXm(fixtures::goldenXm()) : modwriter::writeMod(fixtures::goldenMod());
        ContextPtr plain = loaded(bytes);
        std::vector<uint32_t> expected = render(plain.get(), 5 * 44100);
        ContextPtr full = loaded(bytes);
        MOD__SetSeparation(full.get(), 100);
        EXPECT_EQ(render(full.get(), 5 * 44100), expected) << xm;
        ContextPtr mono = loaded(bytes);
        MOD__SetSeparation(mono.get(), 0);
        double sideDifference[2] = {0, 0};  // 50% and 100%
        int sounding = 0;
        for (uint32_t word : render(mono.get(), 5 * 44100)) {
            ASSERT_EQ(word & 0xFFFF, word >> 16) << xm;
            sounding += word != 0x80008000u;
        }
        EXPECT_GT(sounding, 44100) << xm;
        ContextPtr half = loaded(bytes);
        MOD__SetSeparation(half.get(), 50);
        std::vector<uint32_t> halfOut = render(half.get(), 5 * 44100);
        for (size_t k = 0; k < expected.size(); k++) {
            sideDifference[0] += std::abs(static_cast<int>(halfOut[k] & 0xFFFF) - static_cast<int>(halfOut[k] >> 16));
            sideDifference[1] += std::abs(static_cast<int>(expected[k] & 0xFFFF) - static_cast<int>(expected[k] >> 16));
        }
        EXPECT_GT(sideDifference[0], 0.3 * sideDifference[1]) << xm;
        EXPECT_LT(sideDifference[0], 0.7 * sideDifference[1]) << xm;
    }
}

TEST(Render, GoldenChecksums) {
    // Any change in the sound shows here: 40 seconds of each song at 44100 Hz, then two at 22050 Hz with master
    // volume 200 (the XM loops back to its restart position, the MOD and the S3M start over).
    struct Case {
        const char* format;
        modwriter::Bytes song;
        uint64_t sum;
    } cases[] = {{"xm", modwriter::writeXm(fixtures::goldenXm()), 0xf8a821443b5a6ef0ull},
                 {"mod", modwriter::writeMod(fixtures::goldenMod()), 0x264263633923c595ull},
                 {"s3m", modwriter::writeS3m(fixtures::goldenS3m()), 0x431b24a744d580cfull}};
    for (const Case& c : cases) {
        ContextPtr ctx = loaded(c.song);
        std::vector<uint32_t> out = render(ctx.get(), 40 * 44100);
        MOD__SetRate(ctx.get(), 22050);
        MOD__SetVolume(ctx.get(), 200);
        std::vector<uint32_t> more = render(ctx.get(), 2 * 22050);
        out.insert(out.end(), more.begin(), more.end());
        int sounding = 0;
        for (uint32_t word : out) sounding += word != 0x80008000u;
        EXPECT_GT(sounding, static_cast<int>(out.size()) / 2);
        EXPECT_EQ(checksum(out), c.sum) << c.format << " 0x" << std::hex << checksum(out);
    }
}

}  // namespace

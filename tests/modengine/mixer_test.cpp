// The mixer on hand-made channels: levels, clamping, the unsigned output form, automatic gain, click removal,
// sample ends and loops, surround, and every mixing path against a plain per-frame reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "modengine/engine_internal.h"

namespace {

constexpr int32_t kCentre = 0x20000;  // a full-volume note panned to the centre, on each side

struct TestSample {
    std::vector<int8_t> bytes;
    std::vector<int16_t> words;
    ModSample record{};
};

// A looping or plain sample from frame values; the frame after the last is the guard the loaders add.
std::unique_ptr<TestSample> makeSample(const std::vector<int>& frames, bool wide, int loopStart = -1,
                                       int loopLength = 0) {
    auto s = std::make_unique<TestSample>();
    std::vector<int> all = frames;
    all.push_back(loopStart >= 0 ? frames[loopStart] : frames.back());
    for (int f : all) {
        s->bytes.push_back(static_cast<int8_t>(f));
        s->words.push_back(static_cast<int16_t>(f));
    }
    s->record.data = wide ? static_cast<void*>(s->words.data()) : static_cast<void*>(s->bytes.data());
    s->record.length = static_cast<int32_t>(frames.size());
    s->record.loopStart = loopStart >= 0 ? loopStart : 0;
    s->record.loopLength = loopLength;
    s->record.playFlags = MOD_PLAY_DATA | (loopStart >= 0 ? MOD_PLAY_LOOP : 0) | (wide ? MOD_PLAY_16BIT : 0);
    return s;
}

// The limiter's own gain: 16 fractional bits.
constexpr int32_t kLimiterUnity = 65536;

// Without the automatic gain unless asked: channels are mixed at unity and the output is clamped.
std::unique_ptr<ModContext> mixContext(int channels, int autoGain = 0) {
    auto ctx = std::make_unique<ModContext>();
    ctx->kind = MOD_KIND_XM;
    ctx->numChannels = channels;
    ctx->gain = MOD_UNITY_GAIN;
    ctx->limiterGain = kLimiterUnity;
    ctx->autoGain = autoGain;
    ctx->mixRate = 44100;
    return ctx;
}

// Puts a sample on a channel as if it had been playing already, so that the first block has no click to remove.
// The context's automatic gain is set before.
void play(ModContext* ctx, int c, ModSample* s, uint32_t step, int32_t left, int32_t right, uint32_t position = 0) {
    ModChannel& ch = ctx->channels[c];
    ch.sample = s;
    ch.step = step;
    ch.position = position;
    ch.leftVolume = left;
    ch.rightVolume = right;
    ch.mixSample = s;
    ch.mixPosition = position;
    auto gain = [ctx](int32_t volume) {
        int64_t g = (int64_t{volume >> 6} * modMixLevel(ctx)) >> 12;
        return static_cast<int32_t>(std::max<int64_t>(-65535, std::min<int64_t>(65535, g)));
    };
    ch.mixLeftVolume = gain(left);
    ch.mixRightVolume = gain(right);
}

int leftOf(uint32_t word) { return static_cast<int>(word & 0xFFFF) - 32768; }
int rightOf(uint32_t word) { return static_cast<int>(word >> 16) - 32768; }

std::vector<uint32_t> mix(ModContext* ctx, int frames) {
    std::vector<uint32_t> out(frames);
    EXPECT_EQ(MOD__Mix(ctx, out.data(), frames), -1);
    return out;
}

TEST(Mixer, FullVolumeCentredSampleAdds16256PerSide) {
    auto ctx = mixContext(1);
    auto s = makeSample(std::vector<int>(64, 127), false, 0, 64);
    play(ctx.get(), 0, &s->record, 4096, kCentre, kCentre);
    for (uint32_t word : mix(ctx.get(), 300)) {
        ASSERT_EQ(leftOf(word), 16256);
        ASSERT_EQ(rightOf(word), 16256);
        ASSERT_EQ(word & 0xFFFF, 16256u + 32768u);
    }
    EXPECT_EQ(ctx->channels[0].mixLastLeft, 16256);
}

// N channels of a constant full-scale value, centred at full volume, either starting from silence (the click
// removal lets them in over a few hundred frames) or playing already (the first frame is loud at once).
TEST(Mixer, AutoGainMixesAtHalfLevelAndClampsNothing) {
    struct Case {
        int channels;
        bool fromSilence;
        int32_t settledLeft;  // the left value once the gain has settled
    } cases[] = {
        {1, true, 8128},  {4, true, 32512},  // 6 dB below unity: four channels reach full scale at most
        {5, true, 32766}, {8, false, 32766}, {16, true, 32766}, {16, false, 32766},
    };
    for (const Case& c : cases) {
        auto s = makeSample(std::vector<int>(64, 127), false, 0, 64);
        for (int autoGain : {-1, 0}) {
            auto ctx = mixContext(c.channels, autoGain);
            for (int ch = 0; ch < c.channels; ch++) {
                play(ctx.get(), ch, &s->record, 4096, kCentre, kCentre);
                if (c.fromSilence) ctx->channels[ch].mixSample = nullptr;
            }
            std::vector<uint32_t> out = mix(ctx.get(), 44100);
            if (autoGain) {
                EXPECT_EQ(ctx->clampCount, 0) << c.channels;
                EXPECT_NEAR(leftOf(out.back()), c.settledLeft, 1) << c.channels;
                EXPECT_EQ(rightOf(out.back()), leftOf(out.back())) << c.channels;
            } else {
                // Today's level: each channel adds 16256, and from three channels on the output is clamped.
                EXPECT_EQ(ctx->clampCount > 0, c.channels >= 3) << c.channels;
                EXPECT_EQ(leftOf(out.back()), std::min(32767, c.channels * 16256)) << c.channels;
                EXPECT_EQ(ctx->gain, MOD_UNITY_GAIN);
            }
        }
    }
}

// The gain path on sums shaped as the mixer makes them: a loud sound let in by the click removal (1/64 per frame),
// held for half a second, then a quiet one let in the same way, for three seconds.
struct GainRun {
    std::vector<int32_t> sums;   // one side; the other is its negative
    std::vector<int32_t> gains;  // per frame, 16 fractional bits
};

GainRun runGainPath(int32_t loud, int32_t quiet) {
    GainRun run;
    int32_t offset = -loud;
    for (int k = 0; k < 22050; k++, offset -= offset >> 6) run.sums.push_back(loud + offset);
    offset = loud - quiet;
    for (int k = 0; k < 3 * 44100; k++, offset -= offset >> 6) run.sums.push_back(quiet + offset);
    int32_t gain = kLimiterUnity, hold = 0;
    for (size_t done = 0; done < run.sums.size(); done += 256) {
        int frames = static_cast<int>(std::min<size_t>(256, run.sums.size() - done));
        std::vector<int32_t> left(run.sums.begin() + done, run.sums.begin() + done + frames), right(frames);
        for (int k = 0; k < frames; k++) right[k] = -left[k];
        std::vector<int32_t> path(frames, kLimiterUnity);
        int32_t before = gain;
        if (!modGainPath(&gain, &hold, left.data(), right.data(), frames, 44100, path.data())) {
            EXPECT_EQ(before, kLimiterUnity);
            std::fill(path.begin(), path.end(), kLimiterUnity);
        }
        EXPECT_EQ(gain, path.back());
        run.gains.insert(run.gains.end(), path.begin(), path.end());
    }
    return run;
}

// One full-volume centred channel in a song of N channels: with the trackers' rules a MOD's level is 4 / N of the
// four-channel level (N held within 2..8); with the engine's rules, and for XM, the level is the same for any N,
// for XM with the trackers' rules 2.4 dB (3107 / 4096) lower.
TEST(Mixer, TrackerModLevelFollowsTheChannelCount) {
    struct Case {
        int kind;
        int trackerRules;
        int channels;
        int32_t settledLeft;  // with the automatic gain on, within the gains' rounding; twice this without it
    } cases[] = {
        {MOD_KIND_MOD, 1, 1, 16256}, {MOD_KIND_MOD, 1, 2, 16256}, {MOD_KIND_MOD, 1, 4, 8128},
        {MOD_KIND_MOD, 1, 6, 5418},  {MOD_KIND_MOD, 1, 8, 4064},  {MOD_KIND_MOD, 1, 32, 4064},
        {MOD_KIND_MOD, 0, 1, 8128},  {MOD_KIND_MOD, 0, 8, 8128},  {MOD_KIND_XM, 1, 2, 6166},
        {MOD_KIND_XM, 1, 8, 6166},   {MOD_KIND_XM, 1, 32, 6166},  {MOD_KIND_XM, 0, 8, 8128},
    };
    for (const Case& c : cases) {
        auto s = makeSample(std::vector<int>(64, 127), false, 0, 64);
        for (int autoGain : {-1, 0}) {
            auto ctx = mixContext(c.channels, autoGain);
            ctx->kind = c.kind;
            ctx->trackerRules = c.trackerRules;
            play(ctx.get(), 0, &s->record, 4096, kCentre, kCentre);
            std::vector<uint32_t> out = mix(ctx.get(), 4410);
            int32_t expected = autoGain ? c.settledLeft : 2 * c.settledLeft;
            EXPECT_NEAR(leftOf(out.back()), expected, 12) << c.kind << " " << c.trackerRules << " " << c.channels;
            EXPECT_EQ(ctx->clampCount, 0) << c.kind << " " << c.trackerRules << " " << c.channels;
        }
    }
}

// One full-volume centred channel of an S3M song: with the trackers' rules its level is m / 64 of the usual one for
// the master volume's low seven bits m (0 read as 48, below 16 as 16), and 47 / 64 of that in a mono song (bit 7
// clear); with the engine's rules the master volume changes nothing.
TEST(Mixer, TrackerS3mLevelFollowsTheMasterVolume) {
    struct Case {
        int trackerRules;
        int masterVolume;
        int32_t settledLeft;  // with the automatic gain on, within the gains' rounding; twice this without it
    } cases[] = {
        {1, 0xC0, 8128}, {1, 0xB0, 6096}, {1, 0xFF, 16129}, {1, 0x90, 2032}, {1, 0x85, 2032}, {1, 0x80, 6096},
        {1, 0x40, 5969}, {1, 0x30, 4477}, {1, 0x00, 4477},  {1, 0x01, 1492}, {0, 0x30, 8128}, {0, 0xFF, 8128},
    };
    for (const Case& c : cases) {
        auto s = makeSample(std::vector<int>(64, 127), false, 0, 64);
        for (int autoGain : {-1, 0}) {
            auto ctx = mixContext(4, autoGain);
            ctx->kind = MOD_KIND_S3M;
            ctx->trackerRules = c.trackerRules;
            ctx->mixVolume = c.masterVolume;
            play(ctx.get(), 0, &s->record, 4096, kCentre, kCentre);
            std::vector<uint32_t> out = mix(ctx.get(), 4410);
            int32_t expected = autoGain ? c.settledLeft : 2 * c.settledLeft;
            EXPECT_NEAR(leftOf(out.back()), expected, 12) << c.trackerRules << " " << c.masterVolume;
            EXPECT_EQ(ctx->clampCount, 0) << c.trackerRules << " " << c.masterVolume;
        }
    }
}

TEST(Mixer, GainPathCoversEveryFrameMovesSmoothlyAndRecoversInTensOfMilliseconds) {
    // The largest change between two frames that the gain causes stays below the change the sound itself makes
    // as it comes in (loud / 64 in its first frame): the gain falls along a line, no steeper than needed.
    struct Case {
        int32_t loud;
        int maxStep;
    } cases[] = {{2 * 32767, 2 * 32767 / 64}, {4 * 32767, 4 * 32767 / 64}, {16 * 32767, 16 * 32767 / 64}};
    const int32_t quiet = 8192;
    const int quietFrom = 22050;
    // The quiet sound's click-removal offset still pushes it over full scale for a few hundred frames; the hold
    // counts from the last block that made the gain fall.
    for (const Case& c : cases) {
        GainRun run = runGainPath(c.loud, quiet);
        int step = 0;
        for (size_t k = 0; k < run.sums.size(); k++) {
            ASSERT_LE(int64_t{std::abs(run.sums[k])} * run.gains[k], int64_t{32767} * 65536)
                << c.loud << " frame " << k;
            if (k > 0)
                step = std::max<int>(step, std::abs(run.gains[k] - run.gains[k - 1]) * int64_t{run.sums[k]} >> 16);
        }
        EXPECT_LE(step, c.maxStep) << c.loud;
        // Held loud, the gain sits just under full scale (its peak is taken one above the true one, to be safe).
        EXPECT_EQ(run.gains[quietFrom - 1], int64_t{32767} * 65536 / (run.sums[quietFrom - 1] + 1)) << c.loud;
        // Quiet, it follows the fading loud sound up and is back within 0.3 dB 200 ms on, never falling again.
        for (size_t k = quietFrom + 1; k < run.sums.size(); k++) ASSERT_GE(run.gains[k], run.gains[k - 1]) << k;
        EXPECT_GT(run.gains[quietFrom + 44100 / 5], kLimiterUnity * 0.97) << c.loud;
        EXPECT_EQ(run.gains.back(), kLimiterUnity) << c.loud;
    }
}

// After a peak the gain holds for 20 ms (whole blocks), then recovers with a time constant of 40 ms.
TEST(Mixer, GainHoldsAfterAPeakThenReleases) {
    int32_t gain = kLimiterUnity, hold = 0;
    std::vector<int32_t> loud(256, 4 * 32767), silence(256, 0), path(256);
    ASSERT_TRUE(modGainPath(&gain, &hold, loud.data(), loud.data(), 256, 44100, path.data()));
    const int32_t low = gain;
    EXPECT_EQ(low, int64_t{32767} * 65536 / (4 * 32767 + 1));
    EXPECT_EQ(hold, modLimiterHoldFrames(44100));
    EXPECT_EQ(hold, 882);
    std::vector<int32_t> gains;  // after each silent block
    for (int block = 0; block < 100; block++) {
        modGainPath(&gain, &hold, silence.data(), silence.data(), 256, 44100, path.data());
        gains.push_back(gain);
    }
    for (int block = 0; block < 4; block++) EXPECT_EQ(gains[block], low) << block;  // 1024 frames: the hold
    double lacking = kLimiterUnity - low;
    EXPECT_NEAR((kLimiterUnity - gains[3 + 7]) / lacking, std::exp(-1792.0 / 1764), 0.05);  // 7 blocks on
    EXPECT_EQ(gains.back(), kLimiterUnity);
}

TEST(Mixer, OutputIsClampedToPlusMinus32767InUnsignedForm) {
    struct Case {
        int32_t offset;
        uint32_t firstLeftWord;
    } cases[] = {
        {-40000, 1},                       // -32767, never -32768
        {40000, 65535},                    // 32767
        {-32767, 1},    {63, 32768 + 63},  // a small offset stays: it loses nothing by the 1/64 rule
        {-1, 32767},
    };
    for (const Case& c : cases) {
        auto ctx = mixContext(1);
        ctx->declickLeft = c.offset;
        ctx->declickRight = -c.offset;
        auto out = mix(ctx.get(), 7);  // four frames in one go, then three one by one
        EXPECT_EQ(out[0] & 0xFFFF, c.firstLeftWord) << c.offset;
        int32_t left = c.offset;
        for (uint32_t word : out) {
            int expected = left > 32767 ? 32767 : (left < -32767 ? -32767 : left);
            EXPECT_EQ(leftOf(word), expected) << c.offset;
            left -= left >> 6;
        }
    }
}

TEST(Mixer, PlainSampleStopsAtItsEndMidBlock) {
    auto ctx = mixContext(1);
    auto s = makeSample({100, 100, 100, 100, 100, 100, 100, 100, 100, 100}, false);
    play(ctx.get(), 0, &s->record, 4096, 0, 0x40000);  // full right: right gain 4096
    auto out = mix(ctx.get(), 256);
    for (int k = 0; k < 256; k++) ASSERT_EQ(rightOf(out[k]), k < 10 ? 100 * 256 : 0) << k;
    EXPECT_EQ(ctx->channels[0].position, 10u * 4096);
    for (uint32_t word : mix(ctx.get(), 256)) ASSERT_EQ(rightOf(word), 0);
    EXPECT_EQ(ctx->channels[0].position, 10u * 4096);
}

TEST(Mixer, LoopWrapsBackByWholeLoopLengths) {
    auto ctx = mixContext(1);
    std::vector<int> ramp;
    for (int i = 0; i < 14; i++) ramp.push_back(i);
    auto s = makeSample(ramp, false, 10, 4);               // frames 10..13 loop
    play(ctx.get(), 0, &s->record, 9 * 4096, 0, 0x40000);  // nine frames per output frame
    auto out = mix(ctx.get(), 7);
    // 0, 9, then 18 is past the end by one loop length (14): back to 10, then 11, 12, 13, and 22 wraps to 10.
    std::vector<int> frames;
    for (uint32_t word : out) frames.push_back(rightOf(word) / 256);
    EXPECT_EQ(frames, (std::vector<int>{0, 9, 10, 11, 12, 13, 10}));
    EXPECT_EQ(ctx->channels[0].position, 11u * 4096);  // 10 + 9 = 19 wraps to 11
}

TEST(Mixer, RestartAtAHighValueMakesNoStep) {
    auto ctx = mixContext(1);
    auto loud = makeSample(std::vector<int>(64, 120), false, 0, 64);
    std::vector<int> quiet(64, -10);
    auto other = makeSample(quiet, false, 0, 64);
    play(ctx.get(), 0, &loud->record, 4096, kCentre, kCentre);
    auto before = mix(ctx.get(), 256);
    // The tick restarts the channel on another sample at position 0.
    ctx->channels[0].sample = &other->record;
    ctx->channels[0].position = 0;
    auto after = mix(ctx.get(), 512);
    EXPECT_EQ(leftOf(after[0]), leftOf(before.back()));
    int target = -10 * 256 * 2048 >> 12;
    int jump = leftOf(before.back()) - target;
    for (int k = 1; k < 512; k++) ASSERT_LE(std::abs(leftOf(after[k]) - leftOf(after[k - 1])), jump / 64 + 1) << k;
    EXPECT_LT(std::abs(leftOf(after[511]) - target), 64);  // the step has faded out
}

TEST(Mixer, SurroundInvertsTheLeftSide) {
    auto ctx = mixContext(1);
    auto s = makeSample(std::vector<int>(64, 127), false, 0, 64);
    play(ctx.get(), 0, &s->record, 4096, -kCentre, kCentre);
    for (uint32_t word : mix(ctx.get(), 64)) {
        ASSERT_EQ(leftOf(word), -16256);
        ASSERT_EQ(rightOf(word), 16256);
    }
}

TEST(Mixer, ChannelsThatCannotPlayAddNothingAndKeepTheirPosition) {
    auto ctx = mixContext(3);
    auto s = makeSample(std::vector<int>(64, 127), false, 0, 64);
    auto noData = makeSample(std::vector<int>(64, 127), false, 0, 64);
    noData->record.playFlags = 0;
    play(ctx.get(), 0, &s->record, 0, kCentre, kCentre, 5 * 4096);  // step 0
    play(ctx.get(), 1, &noData->record, 4096, kCentre, kCentre, 7 * 4096);
    play(ctx.get(), 2, nullptr, 4096, kCentre, kCentre, 9 * 4096);
    for (uint32_t word : mix(ctx.get(), 100)) ASSERT_EQ(word, 0x80008000u);
    EXPECT_EQ(ctx->channels[0].position, 5u * 4096);
    EXPECT_EQ(ctx->channels[1].position, 7u * 4096);
    EXPECT_EQ(ctx->channels[2].position, 9u * 4096);
}

TEST(Mixer, SilentChannelKeepsMovingThroughItsSample) {
    auto ctx = mixContext(1);
    auto s = makeSample(std::vector<int>(1000, 127), false);
    play(ctx.get(), 0, &s->record, 4096 + 2048, 20 << 6, 32 << 6);  // gains 20 and 32: both sides silent
    for (uint32_t word : mix(ctx.get(), 100)) ASSERT_EQ(word, 0x80008000u);
    EXPECT_EQ(ctx->channels[0].position, 150u * 4096);
}

// The mixer against the per-frame rule, frame by frame: 8 and 16 bits, every side mask, fractional steps, loops
// that wrap several times within one block, odd buffer sizes, gains beyond 16 bits, and the automatic gain.
struct Reference {
    uint32_t position;
    int32_t left, right;  // last values added
};

void referenceMix(const ModSample& s, uint32_t step, int32_t gl, int32_t gr, int frames, Reference* r,
                  std::vector<int32_t>* sums) {
    uint32_t end = static_cast<uint32_t>(s.length) * 4096, loop = static_cast<uint32_t>(s.loopLength) * 4096;
    bool wide = s.playFlags & MOD_PLAY_16BIT;
    int mask = (gl < -32 || gl > 32 ? 1 : 0) | (gr < -32 || gr > 32 ? 2 : 0);
    uint32_t pos = r->position;
    for (int k = 0; k < frames; k++) {
        if (pos >= end) {
            if (!(s.playFlags & MOD_PLAY_LOOP)) break;
            while (pos >= end) pos -= loop;
        }
        if (mask) {
            uint32_t i = pos >> 12;
            int32_t f = pos & 0xFFF;
            int32_t a = wide ? static_cast<const int16_t*>(s.data)[i] : static_cast<const int8_t*>(s.data)[i] * 256;
            int32_t b =
                wide ? static_cast<const int16_t*>(s.data)[i + 1] : static_cast<const int8_t*>(s.data)[i + 1] * 256;
            int32_t v = a + (((b - a) * f) >> 12);
            if (mask & 1) (*sums)[2 * k] += r->left = v * gl >> 12;
            if (mask & 2) (*sums)[2 * k + 1] += r->right = v * gr >> 12;
        }
        pos += step;
    }
    r->position = pos;
}

TEST(Mixer, MatchesThePerFrameRuleOnEveryPath) {
    std::mt19937 random(7);
    for (int round = 0; round < 200; round++) {
        bool wide = round % 2;
        bool loops = (round / 2) % 2;
        int length = 5 + random() % 300;
        std::vector<int> frames;
        for (int i = 0; i < length; i++)
            frames.push_back(wide ? static_cast<int>(random() % 65536) - 32768
                                  : static_cast<int>(random() % 256) - 128);
        int loopLength = 1 + random() % length;
        auto s = loops ? makeSample(frames, wide, length - loopLength, loopLength) : makeSample(frames, wide);
        int32_t volumes[] = {0, 20 << 6, -kCentre, kCentre, 0x40000, 0x3FFFFF, -0x3FFFFF};
        int32_t left = volumes[random() % 7], right = volumes[random() % 7];
        uint32_t step = 1 + random() % (loops ? 40000 : 9000);
        uint32_t start = random() % (static_cast<uint32_t>(length) * 4096);
        int bufferFrames = 1 + random() % 700;

        int autoGain = round % 3 == 0 ? -1 : 0;
        auto ctx = mixContext(1, autoGain);
        play(ctx.get(), 0, &s->record, step, left, right, start);
        std::vector<uint32_t> out(bufferFrames);
        ASSERT_EQ(MOD__Mix(ctx.get(), out.data(), bufferFrames), -1);

        int32_t level = autoGain ? 2048 : 4096;
        auto gainOf = [level](int32_t volume) {
            return static_cast<int32_t>(
                std::max<int64_t>(-65535, std::min<int64_t>(65535, int64_t{volume >> 6} * level >> 12)));
        };
        int32_t gl = gainOf(left), gr = gainOf(right);
        int32_t autoGainNow = kLimiterUnity, hold = 0;
        Reference r{start, 0, 0};
        for (int done = 0; done < bufferFrames; done += 256) {
            int block = std::min(256, bufferFrames - done);
            std::vector<int32_t> sums(2 * block, 0);
            r.left = r.right = 0;
            referenceMix(s->record, step, gl, gr, block, &r, &sums);
            if (loops && r.position >= s->record.length * 4096u) {
                while (r.position >= s->record.length * 4096u) r.position -= s->record.loopLength * 4096u;
            }
            // With the automatic gain, every frame is scaled by the gain the path gives it.
            std::vector<int32_t> leftSums(block), rightSums(block), path(block, kLimiterUnity);
            for (int k = 0; k < block; k++) leftSums[k] = sums[2 * k], rightSums[k] = sums[2 * k + 1];
            if (autoGain)
                modGainPath(&autoGainNow, &hold, leftSums.data(), rightSums.data(), block, 44100, path.data());
            for (int k = 0; k < block; k++) {
                int64_t gl64 = int64_t{sums[2 * k]} * path[k] >> 16, gr64 = int64_t{sums[2 * k + 1]} * path[k] >> 16;
                if (autoGain) {
                    ASSERT_TRUE(std::abs(gl64) <= 32767 && std::abs(gr64) <= 32767) << "round " << round;
                }
                int32_t el = static_cast<int32_t>(std::max<int64_t>(-32767, std::min<int64_t>(32767, gl64)));
                int32_t er = static_cast<int32_t>(std::max<int64_t>(-32767, std::min<int64_t>(32767, gr64)));
                ASSERT_EQ(leftOf(out[done + k]), el) << "round " << round << " frame " << done + k;
                ASSERT_EQ(rightOf(out[done + k]), er) << "round " << round << " frame " << done + k;
            }
        }
        EXPECT_EQ(ctx->channels[0].position, r.position) << "round " << round;
        EXPECT_EQ(ctx->channels[0].mixLastLeft, r.left) << "round " << round;
        EXPECT_EQ(ctx->channels[0].mixLastRight, r.right) << "round " << round;
        EXPECT_EQ(ctx->limiterGain, autoGainNow) << "round " << round;
        EXPECT_EQ(ctx->gain, autoGainNow >> 4) << "round " << round;
        if (autoGain) {
            EXPECT_EQ(ctx->clampCount, 0) << "round " << round;
        }
    }
}

// A stereo sample plays each side on its own output side at full separation; below it, each output takes
// (100 - separation) / 200 of the other side, so that at 0 both play the mean. Both widths, centred, full volume.
TEST(Mixer, StereoSamplesPlayEachSideOnItsOwnOutputSide) {
    struct Case {
        int separation;
        bool wide;
    } cases[] = {{100, false}, {50, false}, {0, false}, {100, true}, {50, true}, {0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "separation " << c.separation << (c.wide ? " 16-bit" : " 8-bit"));
        int l = c.wide ? 25600 : 100, r = c.wide ? -15360 : -60;
        auto s = makeSample(std::vector<int>(64, l), c.wide, 0, 64);
        auto right = makeSample(std::vector<int>(64, r), c.wide, 0, 64);
        s->record.rightData = right->record.data;
        auto ctx = mixContext(1);
        ctx->separation = c.separation;
        play(ctx.get(), 0, &s->record, 4096, kCentre, kCentre);
        int32_t gain = 2048;  // a centred full volume at unity level
        auto share = [gain](int part) { return static_cast<int32_t>(int64_t{gain} * part / 200); };
        int value = c.wide ? 1 : 256;
        int near = 100 + c.separation, far = 100 - c.separation;
        int left = (l * value * share(near) >> 12) + (r * value * share(far) >> 12);
        int rightOut = (r * value * share(near) >> 12) + (l * value * share(far) >> 12);
        for (uint32_t word : mix(ctx.get(), 300)) {
            ASSERT_EQ(leftOf(word), left);
            ASSERT_EQ(rightOf(word), rightOut);
        }
        EXPECT_EQ(ctx->channels[0].mixLastLeft, left);
        EXPECT_EQ(ctx->channels[0].mixLastRight, rightOut);
    }
}

// Through the low-pass filter each side of a stereo sample keeps its own filter state: a stereo sample whose sides
// are the same frames plays exactly as the mono sample of those frames, on both sides, block after block.
TEST(Mixer, FilteredStereoSidesKeepTheirOwnState) {
    std::vector<int> frames;
    for (int k = 0; k < 64; k++) frames.push_back(k % 16 < 8 ? 90 : -90);
    auto mono = makeSample(frames, false, 0, 64);
    auto stereo = makeSample(frames, false, 0, 64);
    auto same = makeSample(frames, false, 0, 64);
    stereo->record.rightData = same->record.data;
    auto filtered = [](ModSample* s) {
        auto ctx = mixContext(1);
        ctx->separation = MOD_FULL_SEPARATION;
        play(ctx.get(), 0, s, 3000, kCentre, kCentre);
        ModChannel& ch = ctx->channels[0];
        ch.filterOn = -1;
        ch.filterA0 = 1 << 22;  // y = x / 4 + 1.2 y1 - 0.45 y2
        ch.filterB0 = static_cast<int32_t>(1.2 * (1 << 24));
        ch.filterB1 = static_cast<int32_t>(-0.45 * (1 << 24));
        return mix(ctx.get(), 700);
    };
    std::vector<uint32_t> a = filtered(&mono->record), b = filtered(&stereo->record);
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); k++) {
        ASSERT_EQ(leftOf(b[k]), leftOf(a[k])) << k;
        ASSERT_EQ(rightOf(b[k]), rightOf(a[k])) << k;
    }
}

TEST(Mixer, RefusesWithoutContextBufferOrSong) {
    auto ctx = mixContext(1);
    uint32_t word = 0x12345678;
    EXPECT_EQ(MOD__Mix(nullptr, &word, 1), 0);
    EXPECT_EQ(MOD__Mix(ctx.get(), nullptr, 1), 0);
    EXPECT_EQ(MOD__Render(nullptr, &word, 1), 0);
    ctx->kind = MOD_KIND_NONE;
    EXPECT_EQ(MOD__Mix(ctx.get(), &word, 1), 0);
    EXPECT_EQ(MOD__Render(ctx.get(), &word, 1), 0);
    EXPECT_EQ(word, 0x12345678u);
}

}  // namespace

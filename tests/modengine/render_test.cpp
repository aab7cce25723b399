// Whole renderings: tick timing within and across buffers, independence from the buffer size, rate changes,
// songs whose timing values are degenerate, songs that never end, and a golden checksum of the sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/modengine/player_support.h"

namespace {

using namespace player;

std::vector<uint32_t> render(ModContext *ctx, int frames) {
  std::vector<uint32_t> out(frames);
  EXPECT_EQ(MOD__Render(ctx, out.data(), frames), -1);
  return out;
}

uint64_t checksum(const std::vector<uint32_t> &words) {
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
double pitchOf(const std::vector<uint32_t> &out, int rate) {
  int crossings = 0;
  for (size_t k = 1; k < out.size(); k++)
    crossings += (out[k - 1] & 0xFFFF) < 0x8000 && (out[k] & 0xFFFF) >= 0x8000;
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
  for (const Case &c : cases) {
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
      {0, 0, 44100},    // speed and tempo 0 in the file
      {6, 255, 1},      // a rate and tempo that give ticks shorter than one frame
      {65535, 65535, 44100},
      {1, 32, 2000000000},
  };
  for (const Case &c : cases) {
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
                                   {1, 0, 0, 0, 0, MOD_FX_EXTENDED, 0x60},
                                   {2, 0, 0, 0, 0, MOD_FX_EXTENDED, 0x6F},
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
  modwriter::XmSample &s = song.instruments[0].samples[0];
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
      {4, 255, -1, false}, {4, 1024, -1, false}, {8, 255, -1, false}, {32, 4096, -1, false},
      {4, 255, 0, true},
  };
  for (const Case &c : cases) {
    ContextPtr ctx = loaded(squareSong(c.channels, 16, 16));
    MOD__SetVolume(ctx.get(), c.volume);
    MOD__SetAutoGain(ctx.get(), c.autoGain);
    int peak = 0;
    for (int chunk = 0; chunk < 100; chunk++)
      for (uint32_t word : render(ctx.get(), 1536)) peak = std::max(peak, std::abs(static_cast<int>(word & 0xFFFF) - 32768));
    EXPECT_EQ(ctx->clampCount > 0, c.clamps) << c.channels << " " << c.volume << " " << c.autoGain;
    EXPECT_GT(peak, c.clamps ? 32766 : 16000) << c.channels << " " << c.volume << " " << c.autoGain;
  }
}

// Eight channels loud for a bar (16 rows of 6 ticks, 1.92 s), then at volume 8: the gain falls at once to what
// the bar allows (lower still while the notes come in: the click removal lets them in from 0, and the offset
// it adds meets the square's other half), holds there, and climbs back over about a second once the song is
// quiet.
TEST(Render, GainFollowsALoudBarAndRecoversAfterIt) {
  ContextPtr ctx = loaded(squareSong(8, 16, 64));
  const int kStep = 441;  // the gain is read every 10 ms
  std::vector<int> gains;
  for (int t = 0; t < 600; t++) {
    render(ctx.get(), kStep);
    gains.push_back(ctx->gain);
  }
  EXPECT_EQ(ctx->clampCount, 0);
  const int quietAt = 16 * 6 * 882 / kStep;  // 192: the first reading after the bar
  // The bar: 8 x 8096 at the mixing level, so a gain of 32767 / 64768, reached within the first 10 ms.
  double loudGain = 32767.0 / 64768 * MOD_UNITY_GAIN;
  for (int t = 0; t < quietAt - 1; t++) ASSERT_LE(gains[t], loudGain + 1) << t;
  EXPECT_GT(*std::min_element(gains.begin(), gains.begin() + quietAt), 0.35 * MOD_UNITY_GAIN);
  EXPECT_NEAR(gains[quietAt - 2], loudGain, 0.01 * MOD_UNITY_GAIN);
  // Quiet: only upwards, by e^-1 of what it lacks in a second, to unity after a few.
  for (int t = quietAt + 1; t < 600; t++) ASSERT_GE(gains[t], gains[t - 1]) << t;
  double lacking = MOD_UNITY_GAIN - gains[quietAt];
  EXPECT_NEAR((MOD_UNITY_GAIN - gains[quietAt + 100]) / lacking, std::exp(-1.0), 0.05);
  EXPECT_GT(gains.back(), 0.95 * MOD_UNITY_GAIN);
}

TEST(Render, GoldenChecksums) {
  // Any change in the sound shows here: 40 seconds of each song at 44100 Hz, then two at 22050 Hz with master
  // volume 200 (the XM loops back to its restart position, the MOD starts over).
  struct Case {
    bool xm;
    uint64_t sum;
  } cases[] = {{true, 0x154090679916d606ull}, {false, 0x264263633923c595ull}};
  for (const Case &c : cases) {
    ContextPtr ctx = loaded(c.xm ? modwriter::writeXm(fixtures::goldenXm()) : modwriter::writeMod(fixtures::goldenMod()));
    std::vector<uint32_t> out = render(ctx.get(), 40 * 44100);
    MOD__SetRate(ctx.get(), 22050);
    MOD__SetVolume(ctx.get(), 200);
    std::vector<uint32_t> more = render(ctx.get(), 2 * 22050);
    out.insert(out.end(), more.begin(), more.end());
    int sounding = 0;
    for (uint32_t word : out) sounding += word != 0x80008000u;
    EXPECT_GT(sounding, static_cast<int>(out.size()) / 2);
    EXPECT_EQ(checksum(out), c.sum) << (c.xm ? "xm" : "mod") << " 0x" << std::hex << checksum(out);
  }
}

}  // namespace

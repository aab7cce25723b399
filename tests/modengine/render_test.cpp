// Whole renderings: tick timing within and across buffers, independence from the buffer size, rate changes,
// songs whose timing values are degenerate, songs that never end, and a golden checksum of the sound.
#include <gtest/gtest.h>

#include <cmath>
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
    modwriter::XmSong song = xmSong({{0, 0, kC4, 1, 0, 0, 0}, {3, 0, 0, 0, 0, 0x0F, 0x01}});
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
                                   {1, 0, 0, 0, 0, kEffectE, 0x60},
                                   {2, 0, 0, 0, 0, kEffectE, 0x6F},
                                   {3, 0, 0, 0, 0, 0x0B, 0x00}},
                                  1, 4, 1);
  for (int loop : {0, -1}) {
    ContextPtr ctx = loaded(song);
    MOD__SetLoop(ctx.get(), loop);
    for (int second = 0; second < 60; second++) render(ctx.get(), 44100);
    EXPECT_EQ(ctx->songEnd, 0);
    EXPECT_EQ(ctx->order, 0);
  }
}

// The golden songs: small, but they go through envelopes, fadeout, auto-vibrato, 16-bit and ping-pong samples,
// slides, modulations, jumps and a song end; and for MOD the Amiga periods and hard panning.
modwriter::XmSong goldenXm() {
  modwriter::XmSong song = xmSong({{0, 0, kC4, 1, 0x40, 0x00, 0x47},
                                   {0, 1, kC4 - 5, 2, 0, 0x04, 0x36},
                                   {2, 2, kC4 + 7, 1, 0xC2, 0x0A, 0x02},
                                   {4, 3, kC4 - 12, 2, 0x6F, 0x07, 0x84},
                                   {6, 0, 97, 0, 0, 0x00, 0x00},
                                   {8, 1, kC4 + 2, 0, 0xF8, 0x03, 0x00},
                                   {10, 2, kC4, 1, 0, 25, 0x30},
                                   {12, 3, 0, 0, 0, 0x0E, 0x93},
                                   {15, 0, 0, 0, 0, 0x0B, 0x01}},
                                  4, 16, 4);
  modwriter::XmPattern second = pattern(8, {{0, 0, kC4 + 3, 2, 0, 29, 0x21}, {4, 1, kC4 - 7, 1, 0, 0x0E, 0xC3}});
  song.patterns.push_back(second);
  song.orders = {0, 1, 0};
  song.restartPos = 1;
  modwriter::XmInstrument &tone = song.instruments[0];
  tone.volume = {{{0, 64}, {6, 40}, {20, 48}, {40, 10}}, -1, 1, 1, 2, 1 | 2 | 4};
  tone.panning = {{{0, 20}, {30, 44}}, -1, 0, 0, 0, 1};
  tone.fadeout = 800;
  tone.vibType = 0;
  tone.vibSweep = 8;
  tone.vibDepth = 6;
  tone.vibRate = 20;
  modwriter::XmInstrument wide;
  modwriter::XmSample s;
  s.sixteenBit = true;
  for (int i = 0; i < 200; i++) s.frames.push_back((i * 997) % 20000 - 10000);
  s.loop = 2;
  s.loopStart = 100;   // bytes
  s.loopLength = 200;  // bytes
  s.relativeNote = 5;
  s.finetune = -40;
  wide.samples = {s};
  song.instruments.push_back(wide);
  return song;
}

modwriter::ModSong goldenMod() {
  modwriter::ModSong song;
  std::vector<int8_t> saw, square;
  for (int i = 0; i < 64; i++) saw.push_back(static_cast<int8_t>(i * 4 - 128));
  for (int i = 0; i < 32; i++) square.push_back(i < 16 ? 90 : -90);
  modwriter::ModSampleHeader a = modwriter::modSample(saw, "saw");
  a.loopStartWords = 0;
  a.loopLengthWords = 32;
  modwriter::ModSampleHeader b = modwriter::modSample(square, "square");
  b.finetune = 3;
  b.volume = 40;
  song.samples = {a, b};
  song.songLength = 2;
  song.orders = {0, 1};
  song.patterns = {{{0, 0, 428, 1, 0, 0x00, 0x37}, {0, 1, 320, 2, 0, 0x04, 0x58}, {8, 2, 214, 1, 0, 0x01, 0x04},
                    {16, 3, 856, 2, 0, 0x0A, 0x03}, {32, 0, 0, 0, 0, 0x0E, 0xD4}, {40, 1, 0, 0, 0, 0x08, 0xA4}},
                   {{0, 0, 285, 1, 0, 0x03, 0x08}, {4, 2, 0, 0, 0, 0x09, 0x01}, {63, 3, 0, 0, 0, 0x0F, 0x90}}};
  return song;
}

TEST(Render, GoldenChecksums) {
  // Any change in the sound shows here: 40 seconds of each song at 44100 Hz, then two at 22050 Hz with master
  // volume 200 (the XM loops back to its restart position, the MOD starts over).
  struct Case {
    bool xm;
    uint64_t sum;
  } cases[] = {{true, 0x01e7234ea30de4a7ull}, {false, 0x1aa2ad7f6ac5c390ull}};
  for (const Case &c : cases) {
    ContextPtr ctx = loaded(c.xm ? modwriter::writeXm(goldenXm()) : modwriter::writeMod(goldenMod()));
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

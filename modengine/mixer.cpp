// The renderer and the mixer. MOD__Render interleaves ticks with mixing so that ticks fall on exact frame
// boundaries whatever the caller's buffer size; MOD__Mix resamples every playing channel with linear
// interpolation into a block accumulator, removes the clicks of channels that jump, clamps to 16 bits and
// steers the automatic gain.
//
// Mixing is 32-bit integer arithmetic with 12 fractional bits. A channel is mixed in spans: a span ends where
// the sample ends or loops, which is found with one division, so the per-frame loop carries no end test. The
// per-frame loop exists once for each sample width and side mask; on x86-64 the both-sides loop runs four
// frames at a time in SSE2 (a silent side then gets a gain of 0, which adds exactly nothing).
#include <cstdint>
#include <cstring>

#include "modengine/engine_internal.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define TW_MIX_SSE2 1
#endif

namespace {

constexpr int kBlockFrames = 256;
constexpr int32_t kSilentGain = 32;  // a gain from -32 to 32 adds nothing
constexpr int32_t kOutputMax = 32767;
constexpr int kClampsToLowerGain = 8;
constexpr int32_t kUnityGain = 4096;

// Signed frame value scaled to 16 bits: 8-bit frames count 256 times.
inline int32_t frameValue(int8_t f) { return int32_t{f} * 256; }
inline int32_t frameValue(int16_t f) { return f; }

// Linear interpolation at a position with 12 fractional bits. Reads frames i and i + 1, so the loaders' guard
// frame at index length keeps it inside the sample.
template <typename Frame>
inline int32_t interpolate(const Frame *data, uint32_t pos) {
  uint32_t i = pos >> 12;
  int32_t f = static_cast<int32_t>(pos & 0xFFF);
  int32_t a = frameValue(data[i]);
  int32_t b = frameValue(data[i + 1]);
  return a + (((b - a) * f) >> 12);
}

struct Gains {
  int32_t left;
  int32_t right;
  int mask;  // bit 0 left audible, bit 1 right audible
};

Gains channelGains(const ModContext *ctx, const ModChannel *ch) {
  Gains g;
  g.left = static_cast<int32_t>((int64_t{ch->leftVolume >> 6} * ctx->gain) >> 12);
  g.right = static_cast<int32_t>((int64_t{ch->rightVolume >> 6} * ctx->gain) >> 12);
  g.mask = (g.left < -kSilentGain || g.left > kSilentGain ? 1 : 0) |
           (g.right < -kSilentGain || g.right > kSilentGain ? 2 : 0);
  return g;
}

// What the mixer needs of a channel's sample; false when the channel adds nothing.
struct Voice {
  const void *data;
  bool wide;      // 16-bit frames
  uint32_t end;   // length * 4096
  uint32_t loop;  // loopLength * 4096, 0 without a loop
};

bool sampleVoice(const ModSample *s, Voice *v) {
  if (!s || !s->data || !(s->playFlags & MOD_PLAY_DATA) || s->length <= 0) return false;
  int32_t length = s->length < MOD_MAX_SAMPLE_FRAMES ? s->length : MOD_MAX_SAMPLE_FRAMES;
  v->data = s->data;
  v->wide = (s->playFlags & MOD_PLAY_16BIT) != 0;
  v->end = static_cast<uint32_t>(length) * 4096u;
  bool loops = (s->playFlags & MOD_PLAY_LOOP) && s->loopLength > 0 && s->loopLength <= length;
  v->loop = loops ? static_cast<uint32_t>(s->loopLength) * 4096u : 0;
  return true;
}

int32_t valueAt(const Voice &v, uint32_t pos) {
  return v.wide ? interpolate(static_cast<const int16_t *>(v.data), pos)
                : interpolate(static_cast<const int8_t *>(v.data), pos);
}

// One span of frames that all lie before the sample's end. Sides: bit 0 left, bit 1 right.
template <typename Frame, int Sides>
void mixSpanScalar(const Frame *data, uint32_t pos, uint32_t step, int frames, int32_t *acc, const Gains &g,
                   int32_t *lastLeft, int32_t *lastRight) {
  int32_t l = *lastLeft, r = *lastRight;
  for (int k = 0; k < frames; k++) {
    int32_t v = interpolate(data, pos);
    if (Sides & 1) {
      l = v * g.left >> 12;
      acc[2 * k] += l;
    }
    if (Sides & 2) {
      r = v * g.right >> 12;
      acc[2 * k + 1] += r;
    }
    pos += step;
  }
  *lastLeft = l;
  *lastRight = r;
}

#ifdef TW_MIX_SSE2
// Four frames of one channel per round, both sides. The two frames that an interpolation reads become one pair
// of 16-bit lanes weighted by (4096 - f, f) in one multiply-add, which gives exactly a + ((b - a) * f >> 12);
// the value then meets (left, 0, 0, right) in a second multiply-add, giving v * left and v * right.
inline __m128i framePairs(const int8_t *data, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3) {
  auto pair = [data](uint32_t p) {
    uint16_t w;
    std::memcpy(&w, data + (p >> 12), 2);
    return uint64_t{w};
  };
  uint64_t packed = pair(p0) | pair(p1) << 16 | pair(p2) << 32 | pair(p3) << 48;
  // Each byte moves into the high half of a 16-bit lane: the frame times 256.
  return _mm_unpacklo_epi8(_mm_setzero_si128(), _mm_cvtsi64_si128(static_cast<int64_t>(packed)));
}

inline __m128i framePairs(const int16_t *data, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3) {
  auto pair = [data](uint32_t p) {
    int32_t w;
    std::memcpy(&w, data + (p >> 12), 4);
    return w;
  };
  return _mm_set_epi32(pair(p3), pair(p2), pair(p1), pair(p0));
}

template <typename Frame>
uint32_t mixQuadsSse2(const Frame *data, uint32_t pos, uint32_t step, int quads, int32_t *acc, const Gains &g,
                      int32_t *lastLeft, int32_t *lastRight) {
  const __m128i fractionMask = _mm_set1_epi32(0xFFF);
  const __m128i unity = _mm_set1_epi32(4096);
  const __m128i stepFour = _mm_set1_epi32(static_cast<int32_t>(step * 4));
  int16_t left = static_cast<int16_t>((g.mask & 1) ? g.left : 0);
  int16_t right = static_cast<int16_t>((g.mask & 2) ? g.right : 0);
  const __m128i gains = _mm_setr_epi16(left, 0, 0, right, left, 0, 0, right);
  __m128i positions = _mm_setr_epi32(static_cast<int32_t>(pos), static_cast<int32_t>(pos + step),
                                     static_cast<int32_t>(pos + 2 * step), static_cast<int32_t>(pos + 3 * step));
  __m128i last = _mm_setzero_si128();
  for (int q = 0; q < quads; q++) {
    uint32_t p1 = pos + step, p2 = p1 + step, p3 = p2 + step;
    __m128i pairs = framePairs(data, pos, p1, p2, p3);
    pos = p3 + step;
    __m128i f = _mm_and_si128(positions, fractionMask);
    __m128i weights = _mm_add_epi32(_mm_sub_epi32(_mm_slli_epi32(f, 16), f), unity);  // (4096 - f, f)
    positions = _mm_add_epi32(positions, stepFour);
    __m128i v = _mm_srai_epi32(_mm_madd_epi16(pairs, weights), 12);
    __m128i words = _mm_packs_epi32(v, v);
    words = _mm_unpacklo_epi16(words, words);
    __m128i first = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi32(words, words), gains), 12);
    last = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi32(words, words), gains), 12);
    __m128i *out = reinterpret_cast<__m128i *>(acc + 8 * q);
    _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out), first));
    _mm_storeu_si128(out + 1, _mm_add_epi32(_mm_loadu_si128(out + 1), last));
  }
  if (quads > 0) {
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), last);
    if (g.mask & 1) *lastLeft = lanes[2];
    if (g.mask & 2) *lastRight = lanes[3];
  }
  return pos;
}
#endif

template <typename Frame>
void mixSpan(const Frame *data, uint32_t pos, uint32_t step, int frames, int32_t *acc, const Gains &g,
             int32_t *lastLeft, int32_t *lastRight) {
#ifdef TW_MIX_SSE2
  // The multiply-adds take 16-bit gains; louder gains (a master volume far above unity) take the scalar path.
  bool narrow = g.left >= -32767 && g.left <= 32767 && g.right >= -32767 && g.right <= 32767;
  if (narrow && frames >= 4) {
    int quads = frames / 4;
    pos = mixQuadsSse2(data, pos, step, quads, acc, g, lastLeft, lastRight);
    acc += 8 * quads;
    frames -= 4 * quads;
  }
#endif
  switch (g.mask) {
    case 1: mixSpanScalar<Frame, 1>(data, pos, step, frames, acc, g, lastLeft, lastRight); break;
    case 2: mixSpanScalar<Frame, 2>(data, pos, step, frames, acc, g, lastLeft, lastRight); break;
    case 3: mixSpanScalar<Frame, 3>(data, pos, step, frames, acc, g, lastLeft, lastRight); break;
    default: break;  // silent: the position still moves on
  }
}

// Mixes one channel into a block and returns its new position. The block is cut into spans at the sample's
// end: a sample without a loop stops there, a looping one wraps back by whole loop lengths.
uint32_t mixChannel(const Voice &v, uint32_t position, uint32_t step, int frames, int32_t *acc, const Gains &g,
                    int32_t *lastLeft, int32_t *lastRight) {
  uint64_t pos = position;
  int done = 0;
  while (done < frames) {
    if (pos >= v.end) {
      if (v.loop == 0) break;
      pos = v.end - v.loop + (pos - v.end) % v.loop;
    }
    uint64_t toEnd = (v.end - pos + step - 1) / step;  // frames until the span reaches the end
    int span = toEnd < static_cast<uint64_t>(frames - done) ? static_cast<int>(toEnd) : frames - done;
    if (g.mask != 0) {
      if (v.wide)
        mixSpan(static_cast<const int16_t *>(v.data), static_cast<uint32_t>(pos), step, span, acc + 2 * done, g,
                lastLeft, lastRight);
      else
        mixSpan(static_cast<const int8_t *>(v.data), static_cast<uint32_t>(pos), step, span, acc + 2 * done, g,
                lastLeft, lastRight);
    }
    pos += uint64_t{step} * static_cast<uint64_t>(span);
    done += span;
  }
  if (pos >= v.end && v.loop != 0) pos = v.end - v.loop + (pos - v.end) % v.loop;
  return pos > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(pos);
}

bool channelPlays(const ModChannel *ch, Voice *v) { return ch->step != 0 && sampleVoice(ch->sample, v); }

// The first pass: a channel that the tick moved, replaced or re-levelled would start the block at another value
// than it ended the last one; the difference goes into the click-removal offsets, which fade it out.
void collectClicks(ModContext *ctx, int channels) {
  for (int c = 0; c < channels; c++) {
    ModChannel *ch = &ctx->channels[c];
    Gains g = channelGains(ctx, ch);
    if (ch->mixPosition == ch->position && ch->mixSample == ch->sample && ch->mixLeftVolume == g.left &&
        ch->mixRightVolume == g.right)
      continue;
    int32_t startLeft = 0, startRight = 0;
    const ModSample *s = ch->sample;
    if (s && uint64_t{ch->position} < uint64_t(s->length > 0 ? s->length : 0) * 4096) {
      Voice v;
      int32_t value = sampleVoice(s, &v) && ch->position < v.end ? valueAt(v, ch->position) : 0;
      startLeft = value * g.left >> 12;
      startRight = value * g.right >> 12;
    }
    ctx->declickLeft += ch->mixLastLeft - startLeft;
    ctx->declickRight += ch->mixLastRight - startRight;
  }
}

// Starts the block's sums at the click-removal offsets, which lose 1/64 per frame.
void fillDeclick(ModContext *ctx, int32_t *acc, int frames) {
  int32_t left = ctx->declickLeft, right = ctx->declickRight;
  int k = 0;
  // An offset from 0 to 63 no longer changes (it loses nothing), so the rest of the block is constant.
  for (; k < frames && ((left >> 6) != 0 || (right >> 6) != 0); k++) {
    acc[2 * k] = left;
    acc[2 * k + 1] = right;
    left -= left >> 6;
    right -= right >> 6;
  }
  for (; k < frames; k++) {
    acc[2 * k] = left;
    acc[2 * k + 1] = right;
  }
  ctx->declickLeft = left;
  ctx->declickRight = right;
}

inline uint32_t outputWord(int32_t left, int32_t right) {
  return ((static_cast<uint32_t>(right) & 0xFFFF) << 16 | (static_cast<uint32_t>(left) & 0xFFFF)) ^ 0x80008000u;
}

// Clamps the sums to -32767..32767 and writes the unsigned output words; returns how many values were clamped.
int writeOutput(const int32_t *acc, uint32_t *out, int frames) {
  int clamped = 0;
  int k = 0;
#ifdef TW_MIX_SSE2
  const __m128i high = _mm_set1_epi32(kOutputMax);
  const __m128i low = _mm_set1_epi32(-kOutputMax);
  const __m128i low16 = _mm_set1_epi16(-kOutputMax);
  const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  __m128i count = _mm_setzero_si128();
  for (; k + 4 <= frames; k += 4) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(acc + 2 * k));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(acc + 2 * k + 4));
    count = _mm_sub_epi32(count, _mm_cmpgt_epi32(a, high));
    count = _mm_sub_epi32(count, _mm_cmpgt_epi32(low, a));
    count = _mm_sub_epi32(count, _mm_cmpgt_epi32(b, high));
    count = _mm_sub_epi32(count, _mm_cmpgt_epi32(low, b));
    __m128i words = _mm_max_epi16(_mm_packs_epi32(a, b), low16);  // saturate, then -32768 becomes -32767
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), _mm_xor_si128(words, flip));
  }
  alignas(16) int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i *>(lanes), count);
  clamped = lanes[0] + lanes[1] + lanes[2] + lanes[3];
#endif
  for (; k < frames; k++) {
    int32_t side[2] = {acc[2 * k], acc[2 * k + 1]};
    for (int32_t &value : side) {
      if (value > kOutputMax) {
        value = kOutputMax;
        clamped++;
      } else if (value < -kOutputMax) {
        value = -kOutputMax;
        clamped++;
      }
    }
    out[k] = outputWord(side[0], side[1]);
  }
  return clamped;
}

void steerGain(ModContext *ctx, int clamped) {
  if (!ctx->autoGain) {
    ctx->gain = kUnityGain;
  } else if (clamped > kClampsToLowerGain) {
    ctx->gain -= ctx->gain >> 8;
  } else {
    ctx->gain += (ctx->gain >> 8) + 1;
    if (ctx->gain > kUnityGain) ctx->gain = kUnityGain;
  }
}

void mixBlock(ModContext *ctx, uint32_t *out, int frames) {
  alignas(16) int32_t acc[2 * kBlockFrames];
  int channels = ctx->numChannels < MOD_MAX_CHANNELS ? ctx->numChannels : MOD_MAX_CHANNELS;
  collectClicks(ctx, channels);
  fillDeclick(ctx, acc, frames);
  for (int c = 0; c < channels; c++) {
    ModChannel *ch = &ctx->channels[c];
    Gains g = channelGains(ctx, ch);
    int32_t lastLeft = 0, lastRight = 0;
    Voice v;
    if (channelPlays(ch, &v)) ch->position = mixChannel(v, ch->position, ch->step, frames, acc, g, &lastLeft, &lastRight);
    ch->mixSample = ch->sample;
    ch->mixPosition = ch->position;
    ch->mixLastLeft = lastLeft;
    ch->mixLastRight = lastRight;
    ch->mixLeftVolume = g.left;
    ch->mixRightVolume = g.right;
  }
  steerGain(ctx, writeOutput(acc, out, frames));
}

}  // namespace

int MOD__Mix(ModContext *ctx, uint32_t *buffer, int frames) {
  if (!ctx || !buffer || ctx->kind == MOD_KIND_NONE) return 0;
  while (frames > 0) {
    int block = frames < kBlockFrames ? frames : kBlockFrames;
    mixBlock(ctx, buffer, block);
    buffer += block;
    frames -= block;
  }
  return -1;
}

int MOD__Render(ModContext *ctx, uint32_t *buffer, int frames) {
  if (!ctx || !buffer || frames <= 0 || ctx->kind == MOD_KIND_NONE) return 0;
  for (;;) {
    if (ctx->tickCountdown > 0) {
      if (ctx->tickCountdown >= frames) {
        MOD__Mix(ctx, buffer, frames);
        ctx->tickCountdown -= frames;
        return -1;
      }
      MOD__Mix(ctx, buffer, ctx->tickCountdown);
      buffer += ctx->tickCountdown;
      frames -= ctx->tickCountdown;
    }
    ctx->tickCountdown = 0;
    // Every pass either mixes at least one frame or owes at least one frame to a tick, so a call ends.
    if (!modCheckSongEnd(ctx)) continue;
    modProcessTick(ctx);
    ctx->tickCountdown += ctx->tickSamples > 0 ? ctx->tickSamples : 1;
  }
}

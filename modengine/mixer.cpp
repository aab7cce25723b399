// The renderer and the mixer. MOD__Render interleaves ticks with mixing so that ticks fall on exact frame
// boundaries whatever the caller's buffer size; MOD__Mix resamples every playing channel with linear
// interpolation into a block accumulator, removes the clicks of channels that jump, and writes the block in 16
// bits: with the automatic gain on, through a gain the limiter (limiter.cpp) chose from the block's sums before
// they are written, so that nothing is clamped; with it off, clamped. The level channels are mixed at follows the
// song's format rules (modMixLevel).
//
// Mixing is 32-bit integer arithmetic with 12 fractional bits. A channel is mixed in spans: a span ends where
// the sample ends or loops, which is found with one division, so the per-frame loop carries no end test. The
// per-frame loop exists once for each sample width and side mask; on x86-64 SSE2 runs four frames at a time
// for both sides (a silent side then gets a gain of 0, which adds exactly nothing), and the scalar loops take
// the last frames of a span. The block's sums keep left and right apart, four frames to a vector.
#include <cstdint>
#include <cstring>

#include "modengine/engine_internal.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define TW_MIX_SSE2 1
#endif

namespace {

constexpr int kBlockFrames = 256;
// At unity mixing level a channel gain from -32 to 32 adds nothing; at another level the bound moves with it,
// so that a channel falls silent at the same point relative to a full-volume channel.
constexpr int32_t kSilentGain = 32;
constexpr int32_t kOutputMax = 32767;
constexpr int64_t kMaxGain = 65535;
// The limiter's gain has 16 fractional bits; the context shows it with 12 (MOD_UNITY_GAIN).
constexpr int64_t kLimiterUnity = 65536;
constexpr int kLimiterToPublic = 4;
constexpr int32_t kDefaultRate = 44100;

// Signed frame value scaled to 16 bits: 8-bit frames count 256 times.
inline int32_t frameValue(int8_t f) { return int32_t{f} * 256; }
inline int32_t frameValue(int16_t f) { return f; }

// Linear interpolation at a position with 12 fractional bits. Reads frames i and i + 1, so the loaders' guard
// frame at index length keeps it inside the sample.
template <typename Frame>
inline int32_t interpolate(const Frame* data, uint32_t pos) {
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

// Gains stay within +-65535 so that a gain times a 16-bit sample value fits in 32 bits (the output stage already
// holds volumes below 16 times unity; this also covers the negative left side of surround).
int32_t gainOf(int32_t volume, int32_t gain) {
    int64_t g = (int64_t{volume >> 6} * gain) >> 12;
    return static_cast<int32_t>(g < -kMaxGain ? -kMaxGain : (g > kMaxGain ? kMaxGain : g));
}

// A channel's gains at the song's mixing level (modMixLevel, the same for every channel of a block).
Gains channelGains(const ModChannel* ch, int32_t level) {
    Gains g;
    g.left = gainOf(ch->leftVolume, level);
    g.right = gainOf(ch->rightVolume, level);
    int32_t silent = kSilentGain * level / kModUnityLevel;
    g.mask = (g.left < -silent || g.left > silent ? 1 : 0) | (g.right < -silent || g.right > silent ? 2 : 0);
    return g;
}

// How a stereo sample's sides share out at a separation: each side plays near / 200 of its own output side's gain
// and far / 200 of the other's, so that at 0 both outputs play the mean of the sides.
struct SideShares {
    int32_t near = 2 * MOD_FULL_SEPARATION;
    int32_t far = 0;
};

SideShares sideShares(int32_t separation) {
    const int32_t s = separation < 0 ? 0 : (separation > MOD_FULL_SEPARATION ? MOD_FULL_SEPARATION : separation);
    return {MOD_FULL_SEPARATION + s, MOD_FULL_SEPARATION - s};
}

// What the mixer needs of a channel's sample; false when the channel adds nothing.
struct Voice {
    const void* data;
    const void* right;             // a stereo sample's right side, null for a mono one
    SideShares sides;              // how a stereo sample's sides share out
    bool wide;                     // 16-bit frames
    uint32_t end;                  // length * 4096
    uint32_t loop;                 // loopLength * 4096, 0 without a loop
    ModChannel* filter = nullptr;  // an IT voice whose low-pass filter is on: its coefficients and state
};

inline bool sampleVoice(const ModSample* s, Voice* v) {
    if (!s || !s->data || !(s->playFlags & MOD_PLAY_DATA) || s->length <= 0) return false;
    int32_t length = s->length < MOD_MAX_SAMPLE_FRAMES ? s->length : MOD_MAX_SAMPLE_FRAMES;
    v->data = s->data;
    v->right = s->rightData;
    v->wide = (s->playFlags & MOD_PLAY_16BIT) != 0;
    v->end = static_cast<uint32_t>(length) * 4096u;
    bool loops = (s->playFlags & MOD_PLAY_LOOP) && s->loopLength > 0 && s->loopLength <= length;
    v->loop = loops ? static_cast<uint32_t>(s->loopLength) * 4096u : 0;
    return true;
}

int32_t valueAt(const void* data, bool wide, uint32_t pos) {
    return wide ? interpolate(static_cast<const int16_t*>(data), pos)
                : interpolate(static_cast<const int8_t*>(data), pos);
}

// The block's sums, left and right apart: 256 frames and room for the last partial round of four.
struct Sums {
    alignas(16) int32_t left[kBlockFrames + 4];
    alignas(16) int32_t right[kBlockFrames + 4];
};

// One span of frames that all lie before the sample's end. Sides: bit 0 left, bit 1 right.
template <typename Frame, int Sides>
void mixSpanScalar(const Frame* data, uint32_t pos, uint32_t step, int frames, int32_t* left, int32_t* right,
                   const Gains& g, int32_t* lastLeft, int32_t* lastRight) {
    int32_t l = *lastLeft, r = *lastRight;
    for (int k = 0; k < frames; k++) {
        int32_t v = interpolate(data, pos);
        if (Sides & 1) {
            l = v * g.left >> 12;
            left[k] += l;
        }
        if (Sides & 2) {
            r = v * g.right >> 12;
            right[k] += r;
        }
        pos += step;
    }
    *lastLeft = l;
    *lastRight = r;
}

#ifdef TW_MIX_SSE2
// Four frames of one channel per round. The two frames that an interpolation reads become one pair of 16-bit
// lanes, weighted by (4096 - f, f) in one multiply-add: a * (4096 - f) + b * f, which is a * 4096 plus
// (b - a) * f, so its upper bits are exactly a + ((b - a) * f >> 12). Shifted up by 4 bits that value fills
// the upper 16-bit half of each lane, where a second multiply-add with (0, gain) gives v * gain per side.
inline __m128i framePairs(const int8_t* data, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3) {
    auto pair = [data](uint32_t p) {
        uint16_t w;
        std::memcpy(&w, data + (p >> 12), 2);
        return w;
    };
    __m128i bytes = _mm_cvtsi32_si128(pair(p0));
    bytes = _mm_insert_epi16(bytes, pair(p1), 1);
    bytes = _mm_insert_epi16(bytes, pair(p2), 2);
    bytes = _mm_insert_epi16(bytes, pair(p3), 3);
    // Each byte moves into the upper half of a 16-bit lane: the frame times 256.
    return _mm_unpacklo_epi8(_mm_setzero_si128(), bytes);
}

inline __m128i framePairs(const int16_t* data, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3) {
    auto pair = [data](uint32_t p) {
        int32_t w;
        std::memcpy(&w, data + (p >> 12), 4);
        return _mm_cvtsi32_si128(w);
    };
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(pair(p0), pair(p1)), _mm_unpacklo_epi32(pair(p2), pair(p3)));
}

// One round of four frames. `fractions` holds, for each of the four positions, the words (4095 - f, f), which
// move on by four steps with one 16-bit add and a mask: both stay within 0..4095 by wrapping around.
template <typename Frame>
inline void mixQuad(const Frame* data, uint32_t* pos, uint32_t step, __m128i* fractions, __m128i fourSteps,
                    __m128i leftGain, __m128i rightGain, int32_t* left, int32_t* right, __m128i* l, __m128i* r) {
    const __m128i fractionMask = _mm_set1_epi32(0x0FFF0FFF);
    const __m128i one = _mm_set1_epi32(1);
    uint32_t p0 = *pos, p1 = p0 + step, p2 = p1 + step, p3 = p2 + step;
    *pos = p3 + step;
    __m128i pairs = framePairs(data, p0, p1, p2, p3);
    __m128i weights = _mm_add_epi16(*fractions, one);  // (4096 - f, f)
    *fractions = _mm_and_si128(_mm_add_epi16(*fractions, fourSteps), fractionMask);
    __m128i v = _mm_slli_epi32(_mm_madd_epi16(pairs, weights), 4);  // v in the upper halves
    *l = _mm_srai_epi32(_mm_madd_epi16(v, leftGain), 12);
    *r = _mm_srai_epi32(_mm_madd_epi16(v, rightGain), 12);
    __m128i* outLeft = reinterpret_cast<__m128i*>(left);
    __m128i* outRight = reinterpret_cast<__m128i*>(right);
    _mm_storeu_si128(outLeft, _mm_add_epi32(_mm_loadu_si128(outLeft), *l));
    _mm_storeu_si128(outRight, _mm_add_epi32(_mm_loadu_si128(outRight), *r));
}

inline int32_t fractionWords(uint32_t pos) {
    uint32_t f = pos & 0xFFF;
    return static_cast<int32_t>(f << 16 | (4095 - f));
}

template <typename Frame>
uint32_t mixQuadsSse2(const Frame* data, uint32_t pos, uint32_t step, int quads, int32_t* left, int32_t* right,
                      const Gains& g, int32_t* lastLeft, int32_t* lastRight) {
    uint32_t s = (step * 4) & 0xFFF;
    const __m128i fourSteps = _mm_set1_epi32(static_cast<int32_t>(s << 16 | ((0x10000 - s) & 0xFFFF)));  // (-s, s)
    // A gain in the upper half of each lane meets v there; a silent side gets 0.
    auto upperHalf = [](int32_t gain) {
        return _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(gain) << 16));
    };
    const __m128i leftGain = upperHalf((g.mask & 1) ? g.left : 0);
    const __m128i rightGain = upperHalf((g.mask & 2) ? g.right : 0);
    __m128i fractions = _mm_setr_epi32(fractionWords(pos), fractionWords(pos + step), fractionWords(pos + 2 * step),
                                       fractionWords(pos + 3 * step));
    __m128i l = _mm_setzero_si128(), r = _mm_setzero_si128();
    int k = 0;
    for (; k + 8 <= 4 * quads; k += 8) {  // two rounds a turn
        mixQuad(data, &pos, step, &fractions, fourSteps, leftGain, rightGain, left + k, right + k, &l, &r);
        mixQuad(data, &pos, step, &fractions, fourSteps, leftGain, rightGain, left + k + 4, right + k + 4, &l, &r);
    }
    if (k < 4 * quads)
        mixQuad(data, &pos, step, &fractions, fourSteps, leftGain, rightGain, left + k, right + k, &l, &r);
    if (quads > 0) {
        if (g.mask & 1) *lastLeft = _mm_cvtsi128_si32(_mm_shuffle_epi32(l, 0xFF));
        if (g.mask & 2) *lastRight = _mm_cvtsi128_si32(_mm_shuffle_epi32(r, 0xFF));
    }
    return pos;
}
#endif

// One span through a voice's low-pass filter, one frame at a time: y = a0 x + b0 y1 + b1 y2, coefficients with
// 24 fractional bits; the output is held within twice the 16-bit range so that resonance cannot overflow the gains.
template <typename Frame>
void mixSpanFiltered(const Frame* data, uint32_t pos, uint32_t step, int frames, int32_t* left, int32_t* right,
                     const Gains& g, const ModChannel* f, int32_t* state, int32_t* lastLeft, int32_t* lastRight) {
    int64_t y1 = state[0], y2 = state[1];
    int32_t l = *lastLeft, r = *lastRight;
    for (int k = 0; k < frames; k++) {
        int64_t y =
            (int64_t{f->filterA0} * interpolate(data, pos) + int64_t{f->filterB0} * y1 + int64_t{f->filterB1} * y2) >>
            24;
        y = y < -65535 ? -65535 : (y > 65535 ? 65535 : y);
        y2 = y1;
        y1 = y;
        l = static_cast<int32_t>(y * g.left >> 12);
        r = static_cast<int32_t>(y * g.right >> 12);
        if (g.mask & 1) left[k] += l;
        if (g.mask & 2) right[k] += r;
        pos += step;
    }
    state[0] = static_cast<int32_t>(y1);
    state[1] = static_cast<int32_t>(y2);
    *lastLeft = (g.mask & 1) ? l : *lastLeft;
    *lastRight = (g.mask & 2) ? r : *lastRight;
}

template <typename Frame>
void mixSpan(const Frame* data, uint32_t pos, uint32_t step, int frames, int32_t* left, int32_t* right, const Gains& g,
             int32_t* lastLeft, int32_t* lastRight) {
#ifdef TW_MIX_SSE2
    // The multiply-adds take 16-bit gains; louder gains (a master volume far above unity) take the scalar path.
    bool narrow = g.left >= -32767 && g.left <= 32767 && g.right >= -32767 && g.right <= 32767;
    if (narrow && frames >= 4) {
        int quads = frames / 4;
        pos = mixQuadsSse2(data, pos, step, quads, left, right, g, lastLeft, lastRight);
        left += 4 * quads;
        right += 4 * quads;
        frames -= 4 * quads;
    }
#endif
    switch (g.mask) {
    case 1: mixSpanScalar<Frame, 1>(data, pos, step, frames, left, right, g, lastLeft, lastRight); break;
    case 2: mixSpanScalar<Frame, 2>(data, pos, step, frames, left, right, g, lastLeft, lastRight); break;
    case 3: mixSpanScalar<Frame, 3>(data, pos, step, frames, left, right, g, lastLeft, lastRight); break;
    default: break;  // silent: the position still moves on
    }
}

// One span of one side's frames, through the voice's filter when it has one; `state` is that side's filter state.
void mixSide(const Voice& v, const void* data, uint32_t pos, uint32_t step, int span, int32_t* left, int32_t* right,
             const Gains& g, int32_t* state, int32_t* lastLeft, int32_t* lastRight) {
    if (g.mask == 0) return;
    if (v.filter && v.wide)
        mixSpanFiltered(static_cast<const int16_t*>(data), pos, step, span, left, right, g, v.filter, state, lastLeft,
                        lastRight);
    else if (v.filter)
        mixSpanFiltered(static_cast<const int8_t*>(data), pos, step, span, left, right, g, v.filter, state, lastLeft,
                        lastRight);
    else if (v.wide)
        mixSpan(static_cast<const int16_t*>(data), pos, step, span, left, right, g, lastLeft, lastRight);
    else
        mixSpan(static_cast<const int8_t*>(data), pos, step, span, left, right, g, lastLeft, lastRight);
}

// Mixes one channel into a block and returns its new position. The block is cut into spans at the sample's
// end: a sample without a loop stops there, a looping one wraps back by whole loop lengths. A stereo sample
// plays each side at its own output side's gain, and below full separation a share of each side on the other
// output too: (100 - separation) / 200 of it, so that at 0 both outputs play the mean of the sides.
uint32_t mixChannel(const Voice& v, uint32_t position, uint32_t step, int frames, Sums* sums, const Gains& g,
                    int32_t* lastLeft, int32_t* lastRight) {
    ModChannel* f = v.filter;
    int32_t leftState[2] = {f ? f->filterY1 : 0, f ? f->filterY2 : 0};
    int32_t rightState[2] = {f ? f->filterRightY1 : 0, f ? f->filterRightY2 : 0};
    auto share = [](int32_t gain, int32_t part) { return static_cast<int32_t>(int64_t{gain} * part / 200); };
    const int32_t near = v.sides.near, far = v.sides.far;
    const int farMask = far > 0 ? g.mask : 0;
    const Gains leftSide = {share(g.left, near), share(g.right, far), (g.mask & 1) | (farMask & 2)};
    const Gains rightSide = {share(g.left, far), share(g.right, near), (g.mask & 2) | (farMask & 1)};
    uint64_t pos = position;
    int done = 0;
    while (done < frames) {
        if (pos >= v.end) {
            if (v.loop == 0) break;
            pos = v.end - v.loop + (pos - v.end) % v.loop;
        }
        uint64_t toEnd = (v.end - pos + step - 1) / step;  // frames until the span reaches the end
        int span = toEnd < static_cast<uint64_t>(frames - done) ? static_cast<int>(toEnd) : frames - done;
        uint32_t at = static_cast<uint32_t>(pos);
        int32_t* left = sums->left + done;
        int32_t* right = sums->right + done;
        if (v.right) {
            int32_t leftLast[2] = {0, 0}, rightLast[2] = {0, 0};
            mixSide(v, v.data, at, step, span, left, right, leftSide, leftState, &leftLast[0], &leftLast[1]);
            mixSide(v, v.right, at, step, span, left, right, rightSide, rightState, &rightLast[0], &rightLast[1]);
            *lastLeft = leftLast[0] + rightLast[0];
            *lastRight = leftLast[1] + rightLast[1];
        } else {
            mixSide(v, v.data, at, step, span, left, right, g, leftState, lastLeft, lastRight);
        }
        pos += uint64_t{step} * static_cast<uint64_t>(span);
        done += span;
    }
    if (f) {
        f->filterY1 = leftState[0];
        f->filterY2 = leftState[1];
        f->filterRightY1 = rightState[0];
        f->filterRightY2 = rightState[1];
    }
    if (pos >= v.end && v.loop != 0) pos = v.end - v.loop + (pos - v.end) % v.loop;
    return pos > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(pos);
}

// What one channel brings to a block, worked out once for both passes.
struct ChannelBlock {
    Gains gains;
    Voice voice;
    bool plays;  // a sample with data and a step: the channel adds to the block
};

void prepareChannels(ModContext* ctx, int channels, ChannelBlock* blocks) {
    const int32_t level = modMixLevel(ctx);
    const SideShares sides = sideShares(ctx->separation);
    for (int c = 0; c < channels; c++) {
        ModChannel* ch = &ctx->channels[c];
        blocks[c].gains = channelGains(ch, level);
        blocks[c].plays = sampleVoice(ch->sample, &blocks[c].voice) && ch->step != 0;
        blocks[c].voice.filter = ch->filterOn ? ch : nullptr;
        blocks[c].voice.sides = sides;
    }
}

// The first pass: a channel that the tick moved, replaced or re-levelled would start the block at another value
// than it ended the last one; the difference goes into the click-removal offsets, which fade it out.
void collectClicks(ModContext* ctx, int channels, const ChannelBlock* blocks) {
    for (int c = 0; c < channels; c++) {
        ModChannel* ch = &ctx->channels[c];
        const Gains& g = blocks[c].gains;
        if (ch->mixPosition == ch->position && ch->mixSample == ch->sample && ch->mixLeftVolume == g.left &&
            ch->mixRightVolume == g.right)
            continue;
        int32_t startLeft = 0, startRight = 0;
        const ModSample* s = ch->sample;
        if (s && uint64_t{ch->position} < uint64_t(s->length > 0 ? s->length : 0) * 4096) {
            Voice v;
            if (sampleVoice(s, &v) && ch->position < v.end) {
                int32_t l = valueAt(v.data, v.wide, ch->position);
                int32_t r = v.right ? valueAt(v.right, v.wide, ch->position) : l;
                if (v.right) {  // each output side as the mix shares the sample's sides out
                    const int32_t near = blocks[c].voice.sides.near, far = blocks[c].voice.sides.far;
                    int32_t sharedLeft = (l * near + r * far) / 200;
                    r = (r * near + l * far) / 200;
                    l = sharedLeft;
                }
                startLeft = l * g.left >> 12;
                startRight = r * g.right >> 12;
            }
        }
        ctx->declickLeft += ch->mixLastLeft - startLeft;
        ctx->declickRight += ch->mixLastRight - startRight;
    }
}

// One side of the block's sums starts at its click-removal offset, which loses 1/64 per frame; returns the
// offset left at the block's end. An offset from 0 to 63 no longer changes (it loses nothing), so from there on
// the side is constant.
int32_t fillDeclickSide(int32_t offset, int32_t* sums, int frames) {
    int k = 0;
    for (; k < frames && (offset >> 6) != 0; k++) {
        sums[k] = offset;
        offset -= offset >> 6;
    }
    for (; k < frames; k++) sums[k] = offset;
    return offset;
}

void fillDeclick(ModContext* ctx, Sums* sums, int frames) {
    ctx->declickLeft = fillDeclickSide(ctx->declickLeft, sums->left, frames);
    ctx->declickRight = fillDeclickSide(ctx->declickRight, sums->right, frames);
}

inline uint32_t outputWord(int32_t left, int32_t right) {
    return ((static_cast<uint32_t>(right) & 0xFFFF) << 16 | (static_cast<uint32_t>(left) & 0xFFFF)) ^ 0x80008000u;
}

// Clamps the sums to -32767..32767 and writes the unsigned output words; returns how many values were clamped.
int writeOutput(const Sums& sums, uint32_t* out, int frames) {
    int clamped = 0;
    int k = 0;
#ifdef TW_MIX_SSE2
    const __m128i high = _mm_set1_epi32(kOutputMax);
    const __m128i low = _mm_set1_epi32(-kOutputMax);
    const __m128i low16 = _mm_set1_epi16(-kOutputMax);
    const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    __m128i count = _mm_setzero_si128();
    for (; k + 4 <= frames; k += 4) {
        __m128i l = _mm_load_si128(reinterpret_cast<const __m128i*>(sums.left + k));
        __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(sums.right + k));
        count = _mm_sub_epi32(count, _mm_cmpgt_epi32(l, high));
        count = _mm_sub_epi32(count, _mm_cmpgt_epi32(low, l));
        count = _mm_sub_epi32(count, _mm_cmpgt_epi32(r, high));
        count = _mm_sub_epi32(count, _mm_cmpgt_epi32(low, r));
        // Saturated to 16 bits, -32768 then raised to -32767, and the two sides interleaved frame by frame.
        __m128i words = _mm_max_epi16(_mm_packs_epi32(l, r), low16);
        words = _mm_unpacklo_epi16(words, _mm_unpackhi_epi64(words, words));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_xor_si128(words, flip));
    }
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), count);
    clamped = lanes[0] + lanes[1] + lanes[2] + lanes[3];
#endif
    for (; k < frames; k++) {
        int32_t side[2] = {sums.left[k], sums.right[k]};
        for (int32_t& value : side) {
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

// The block's sums times the automatic gain of each frame, in place: (sum * gain) >> 16. The gain path keeps
// every |sum| * gain within 32767 * 65536, so the product fits in 32 bits.
void applyGain(Sums* sums, const int32_t* path, int frames) {
    int k = 0;
#ifdef TW_MIX_SSE2
    // The low 32 bits of a product are the same signed or unsigned: two unsigned 32-bit multiplies per four lanes.
    auto multiply = [](__m128i a, __m128i b) {
        __m128i even = _mm_mul_epu32(a, b);
        __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
        return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                  _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
    };
    for (; k + 4 <= frames; k += 4) {
        __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(path + k));
        __m128i* l = reinterpret_cast<__m128i*>(sums->left + k);
        __m128i* r = reinterpret_cast<__m128i*>(sums->right + k);
        _mm_store_si128(l, _mm_srai_epi32(multiply(_mm_load_si128(l), g), 16));
        _mm_store_si128(r, _mm_srai_epi32(multiply(_mm_load_si128(r), g), 16));
    }
#endif
    for (; k < frames; k++) {
        sums->left[k] = static_cast<int32_t>((int64_t{sums->left[k]} * path[k]) >> 16);
        sums->right[k] = static_cast<int32_t>((int64_t{sums->right[k]} * path[k]) >> 16);
    }
}

void countClamps(ModContext* ctx, int clamped) {
    ctx->clampCount = clamped > INT32_MAX - ctx->clampCount ? INT32_MAX : ctx->clampCount + clamped;
}

void mixBlock(ModContext* ctx, uint32_t* out, int frames) {
    Sums sums;
    ChannelBlock blocks[MOD_MAX_VOICES];
    int channels = modMixedChannels(ctx);
    prepareChannels(ctx, channels, blocks);
    collectClicks(ctx, channels, blocks);
    fillDeclick(ctx, &sums, frames);
    for (int c = 0; c < channels; c++) {
        ModChannel* ch = &ctx->channels[c];
        const ChannelBlock& b = blocks[c];
        int32_t lastLeft = 0, lastRight = 0;
        if (b.plays)
            ch->position = mixChannel(b.voice, ch->position, ch->step, frames, &sums, b.gains, &lastLeft, &lastRight);
        ch->mixSample = ch->sample;
        ch->mixPosition = ch->position;
        ch->mixLastLeft = lastLeft;
        ch->mixLastRight = lastRight;
        ch->mixLeftVolume = b.gains.left;
        ch->mixRightVolume = b.gains.right;
    }
    if (!ctx->autoGain) {
        ctx->limiterGain = static_cast<int32_t>(kLimiterUnity);
        ctx->limiterHold = 0;
    } else {
        alignas(16) int32_t path[kBlockFrames];
        int32_t rate = ctx->mixRate > 0 ? ctx->mixRate : kDefaultRate;
        if (modGainPath(&ctx->limiterGain, &ctx->limiterHold, sums.left, sums.right, frames, rate, path))
            applyGain(&sums, path, frames);
    }
    ctx->gain = ctx->limiterGain >> kLimiterToPublic;
    countClamps(ctx, writeOutput(sums, out, frames));
}

}  // namespace

int MOD__Mix(ModContext* ctx, uint32_t* buffer, int frames) {
    if (!ctx || !buffer || ctx->kind == MOD_KIND_NONE) return 0;
    while (frames > 0) {
        int block = frames < kBlockFrames ? frames : kBlockFrames;
        mixBlock(ctx, buffer, block);
        buffer += block;
        frames -= block;
    }
    return -1;
}

int MOD__Render(ModContext* ctx, uint32_t* buffer, int frames) {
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

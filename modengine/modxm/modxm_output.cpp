// The output stage of one channel, run once per tick after its volume column and effect: panning, volume and
// period with their per-tick modulations, then the resampling step. What it leaves in leftVolume, rightVolume
// and step is what the mixer plays until the next tick.
#include <cstdint>

#include "modengine/player_rules.h"

namespace {

// Seven waves of 64 signed values: sine, negated sine, ramp down, ramp up, square, negated square and a fixed
// noise row. Vibrato, tremolo and panbrello pick 0, 2, 4, 6; auto-vibrato picks 1, 5, 3, 2.
constexpr int kWaveCount = 7;
constexpr int kWaveLength = 64;
constexpr int8_t kWaves[kWaveCount][kWaveLength] = {
    {0,    12,   25,   37,   49,   60,   71,   81,  90,  98,  106,  112,  117,  122,  125,  126,
     127,  126,  125,  122,  117,  112,  106,  98,  90,  81,  71,   60,   49,   37,   25,   12,
     0,    -12,  -25,  -37,  -49,  -60,  -71,  -81, -90, -98, -106, -112, -117, -122, -125, -126,
     -127, -126, -125, -122, -117, -112, -106, -98, -90, -81, -71,  -60,  -49,  -37,  -25,  -12},
    {0,    -12,  -25,  -37,  -49,  -60,  -71,  -81, -90, -98, -106, -112, -117, -122, -125, -126,
     -127, -126, -125, -122, -117, -112, -106, -98, -90, -81, -71,  -60,  -49,  -37,  -25,  -12,
     0,    12,   25,   37,   49,   60,   71,   81,  90,  98,  106,  112,  117,  122,  125,  126,
     127,  126,  125,  122,  117,  112,  106,  98,  90,  81,  71,   60,   49,   37,   25,   12},
    {0,   -4,  -8,  -12, -16, -20, -24, -28, -32, -36,  -40,  -44,  -48,  -52,  -56,  -60,
     -64, -68, -72, -76, -80, -84, -88, -92, -96, -100, -104, -108, -112, -116, -120, -124,
     127, 123, 119, 115, 111, 107, 103, 99,  95,  91,   87,   83,   79,   75,   71,   67,
     63,  59,  55,  51,  47,  43,  39,  35,  31,  27,   23,   19,   15,   11,   7,    3},
    {0,    4,    8,    12,   16,   20,   24,   28,  32,  36,  40,  44,  48,  52,  56,  60,
     64,   68,   72,   76,   80,   84,   88,   92,  96,  100, 104, 108, 112, 116, 120, 124,
     -127, -123, -119, -115, -111, -107, -103, -99, -95, -91, -87, -83, -79, -75, -71, -67,
     -63,  -59,  -55,  -51,  -47,  -43,  -39,  -35, -31, -27, -23, -19, -15, -11, -7,  -3},
    {127,  127,  127,  127,  127,  127,  127,  127,  127,  127,  127,  127,  127,  127,  127,  127,
     127,  127,  127,  127,  127,  127,  127,  127,  127,  127,  127,  127,  127,  127,  127,  127,
     -127, -127, -127, -127, -127, -127, -127, -127, -127, -127, -127, -127, -127, -127, -127, -127,
     -127, -127, -127, -127, -127, -127, -127, -127, -127, -127, -127, -127, -127, -127, -127, -127},
    {-127, -127, -127, -127, -127, -127, -127, -127, -127, -127, -127, -127, -127, -127, -127, -127,
     -127, -127, -127, -127, -127, -127, -127, -127, -127, -127, -127, -127, -127, -127, -127, -127,
     127,  127,  127,  127,  127,  127,  127,  127,  127,  127,  127,  127,  127,  127,  127,  127,
     127,  127,  127,  127,  127,  127,  127,  127,  127,  127,  127,  127,  127,  127,  127,  127},
    {98,  -127, -43,  88,  102, 41,  -65, -94, 125, 20,  -71, -86, -70, -32, -16, -96,  17,  72,   107, -5,  116, -69,
     -62, -40,  10,   -61, 65,  109, -18, -38, -13, -76, -23, 88,  21,  -94, 8,   106,  21,  -112, 6,   109, 20,  -88,
     -30, 9,    -127, 118, 42,  -34, 89,  -4,  -51, -72, 21,  -29, 112, 123, 84,  -101, -92, 98,   -54, -95},
};

constexpr int kLastEnvelopeTick = MOD_ENV_TICKS - 1;

// Auto-vibrato types 0..3 take waves 1, 5, 3, 2; type 4 is noise (handled by the caller), others count as 0.
int autoVibratoWave(int type) {
    static constexpr int kWave[4] = {1, 5, 3, 2};
    return (type >= 0 && type < 4) ? kWave[type] : 1;
}

// Steps an envelope on by one tick: it holds at the sustain point until the key is released, and jumps from
// the loop end back to the loop start.
void advanceEnvelope(int32_t* tick, int type, int sustain, int loopStart, int loopEnd, int keyOff) {
    if ((type & MOD_ENV_SUSTAIN) && keyOff == 0 && *tick == sustain) return;
    *tick += 1;
    if ((type & MOD_ENV_LOOP) && *tick == loopEnd) *tick = loopStart;
}

int32_t clampEnvelopeTick(int32_t tick) { return modClamp32(tick, 0, kLastEnvelopeTick); }

void panningStage(ModChannel* ch, const ModInstrument* ins, int modulations) {
    ch->panning = modClamp32(ch->panning, 0, kModMaxPanning);
    int32_t p = ch->panning * 256 / 255;  // 0..0x100000
    if (modulations & MOD_MODULATE_PANBRELLO) {
        int w = kWaves[modWaveOf(ch->panbrelloWaveform)][((ch->panbrelloPosition + 16) >> 2) & 63];
        int32_t d = (w * ch->panbrelloDepth + 2) >> 3;
        // The phase counts 256 steps a cycle; it is kept within one cycle so that it never overflows.
        ch->panbrelloPosition = (ch->panbrelloPosition + ch->panbrelloSpeed) & 0xFF;
        p = modClamp32(p + d * 4096, 0, kModMaxOutPanning);
    }
    if (ins->panType & MOD_ENV_ON) {
        ch->panningEnvelopeTick = clampEnvelopeTick(ch->panningEnvelopeTick);
        int32_t e = ins->panEnvTable[ch->panningEnvelopeTick] - 32;  // 32 is the centre
        if (p < 0x80000)
            p += e * p / 32;
        else
            p += e * (kModMaxOutPanning - p) / 32;
        p = modClamp32(p, 0, kModMaxOutPanning);
        advanceEnvelope(&ch->panningEnvelopeTick, ins->panType, ins->panSustain, ins->panLoopStart, ins->panLoopEnd,
                        ch->keyOff);
    }
    ch->outPanning = p;
}

void volumeStage(ModContext* ctx, ModChannel* ch, const ModInstrument* ins, int32_t slideFraction, int modulations) {
    ch->volume = modClamp32(ch->volume, 0, kModMaxVolume);
    ctx->globalVolume = modClamp32(ctx->globalVolume, 0, kModMaxVolume);
    int32_t v = ch->volume;
    if (modulations & MOD_MODULATE_TREMOLO) {
        int w = kWaves[modWaveOf(ch->tremoloWaveform)][(ch->tremoloPosition >> 12) & 63];
        // 64 steps a cycle with 12 fractional bits; kept within one cycle.
        ch->tremoloPosition = (ch->tremoloPosition + ch->tremoloSpeed * slideFraction) & 0x3FFFF;
        v += w * modFormatRules(ctx).tremoloScale * ch->tremoloDepth;
        v = modClamp32(v, 0, kModMaxVolume);
    }
    if (ch->tremorMute) v = 0;
    bool volumeEnvelope = (ins->volType & MOD_ENV_ON) != 0;
    if (ch->keyOff == -1) {
        if (volumeEnvelope) {
            ch->fadeoutVolume -= ins->fadeout * 2;
            if (ch->fadeoutVolume < 0) ch->fadeoutVolume = 0;
        } else {
            // Without a volume envelope a released key cuts the note at once.
            ch->volume = 0;
            v = 0;
            ch->keyOff = 0;
        }
    } else {
        ch->fadeoutVolume = 0x10000;
    }
    v = v * (ch->fadeoutVolume >> 8) >> 8;
    if (volumeEnvelope) {
        ch->volumeEnvelopeTick = clampEnvelopeTick(ch->volumeEnvelopeTick);
        v = v * ins->volEnvTable[ch->volumeEnvelopeTick] >> 6;
        advanceEnvelope(&ch->volumeEnvelopeTick, ins->volType, ins->volSustain, ins->volLoopStart, ins->volLoopEnd,
                        ch->keyOff);
        v = modClamp32(v, 0, kModMaxVolume);
    }
    v = ((v >> 6) * (ctx->globalVolume >> 6)) >> 6;
    v = ((v >> 6) * ch->channelVolume) >> 6;
    int64_t mastered = (int64_t{v >> 6} * ctx->masterVolume) >> 6;
    v = static_cast<int32_t>(mastered < 0 ? 0 : (mastered > kModMaxOutVolume ? kModMaxOutVolume : mastered));
    ch->outVolume = v;
    // Below full separation both sides are rounded alike, so that at 0% they are equal.
    modSplitStereo(ctx, ch, v, false);
}

void periodStage(ModContext* ctx, ModChannel* ch, const ModInstrument* ins, int32_t slideFraction, int modulations) {
    if (ch->period > ch->maxPeriod) ch->period = ch->maxPeriod;
    if (ch->period < ch->minPeriod) ch->period = ch->minPeriod;
    int32_t out = ch->period;
    if (modulations & MOD_MODULATE_ARPEGGIO) {
        if (ch->arpeggioTick == 1) out = ch->arpeggioPeriod1;
        if (ch->arpeggioTick == 2) out = ch->arpeggioPeriod2;
        ch->arpeggioTick = ch->arpeggioTick >= 2 ? 0 : ch->arpeggioTick + 1;
    }
    if (ch->glissando) out = MOD__NoteToPeriod(ctx, MOD__PeriodToNote(ctx, out, ch->finetune), ch->finetune);
    if (modulations & MOD_MODULATE_VIBRATO) {
        int w = kWaves[modWaveOf(ch->vibratoWaveform)][(ch->vibratoPosition >> 12) & 63];
        ch->vibratoPosition = (ch->vibratoPosition + ch->vibratoSpeed * slideFraction) & 0x3FFFF;
        out += w * ((modulations & MOD_MODULATE_FINE_VIBRATO) ? 64 : 256) * ch->vibratoDepth;
    }
    if (ins->vibDepth != 0 && ins->vibRate != 0) {
        int32_t fullDepth = ins->vibDepth * 4096;
        if (ins->vibSweep == 0) {
            ch->autoVibratoDepth = fullDepth;
        } else if (ch->keyOff == 0) {
            ch->autoVibratoDepth += fullDepth / ins->vibSweep;
            if (ch->autoVibratoDepth > fullDepth) ch->autoVibratoDepth = fullDepth;
        }
        ch->autoVibratoPosition = (ch->autoVibratoPosition + ins->vibRate) & 0xFF;  // 256 steps a cycle
        int32_t w;
        if (ins->vibType == 4)
            w = static_cast<int32_t>(modNextRandom(ctx) >> 23) - 256;  // the top nine bits, 0..511
        else
            w = kWaves[autoVibratoWave(ins->vibType)][(ch->autoVibratoPosition >> 2) & 63];
        out += static_cast<int32_t>((int64_t{w} * ch->autoVibratoDepth) >> 7);
    }
    ch->outPeriod = out;
}

}  // namespace

int modWave(int wave, int index) { return kWaves[wave >= 0 && wave < kWaveCount ? wave : 0][index & 63]; }

void modChannelOutput(ModContext* ctx, ModChannel* ch, int32_t slideFraction, int modulations) {
    const ModInstrument* ins = ch->instrument;
    if (ins && ch->sample) {
        panningStage(ch, ins, modulations);
        volumeStage(ctx, ch, ins, slideFraction, modulations);
        periodStage(ctx, ch, ins, slideFraction, modulations);
    }
    if (ch->sample) modPeriodToStep(ctx, ch->outPeriod, &ch->step);
}

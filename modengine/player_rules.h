// What both players (modxm/ and it/) share: the tick a command sees, and the rules their commands and output
// stages write once, each taking the formats' differences as parameters. Not part of the engine's interface.
#pragma once

#include <cstdint>

#include "modengine/engine_internal.h"

// What a volume-column command or an effect sees on one tick.
struct ModTick {
    ModContext* ctx;
    ModChannel* ch;
    int32_t slide;    // F: the share of a row's slide that falls on one tick, 12 fractional bits
    bool trigger;     // this is the row's trigger tick
    int x;            // parameter high nibble (for E and X codes: the sub-command)
    int y;            // parameter low nibble
    int xx;           // whole parameter byte (for E and X codes: y)
    int modulations;  // ModModulation bits switched on for this tick
};

// Periods -------------------------------------------------------------------------------------------------------

// Slides run on channels that have nothing to clamp them (no instrument, no sample). This wide bound only keeps
// such runaway values from overflowing; the output stages apply the real limits.
constexpr int32_t kModPeriodBound = 1 << 30;

// Moves the channel's period by delta, held within lowest..kModPeriodBound. The MOD/XM player lets a slide run
// down to -kModPeriodBound (its output stage clamps to the note's range); the IT player stops at period 1.
inline void modSlidePeriod(ModChannel* ch, int64_t delta, int32_t lowest) {
    int64_t period = int64_t{ch->period} + delta;
    ch->period = static_cast<int32_t>(period < lowest ? lowest : (period > kModPeriodBound ? kModPeriodBound : period));
}

// One step of tone portamento: the period moves by amount towards tonePortamentoTarget and stops on it.
inline void modTonePortamentoStep(ModChannel* ch, int32_t amount, int32_t lowest) {
    if (ch->tonePortamentoTarget > ch->period) {
        modSlidePeriod(ch, amount, lowest);
        if (ch->period > ch->tonePortamentoTarget) ch->period = ch->tonePortamentoTarget;
    } else if (ch->tonePortamentoTarget < ch->period) {
        modSlidePeriod(ch, -int64_t{amount}, lowest);
        if (ch->period < ch->tonePortamentoTarget) ch->period = ch->tonePortamentoTarget;
    }
}

// Parameters ----------------------------------------------------------------------------------------------------

// A slide parameter xy of the volume, channel-volume, panning and global-volume slides (S3M's D, K, L, W; IT's
// D, K, L, N, P, W): x0 slides up by x, 0y down by y; xF (x not 0) is a fine slide up by x and Fy (y not 0) a
// fine slide down by y, once on the trigger tick. When both nibbles are set otherwise, S3M slides down by y
// (bothSetSlidesDown) and IT does nothing.
struct ModSlideParam {
    int amount;  // the change of one step, up positive
    bool fine;   // a fine slide: one step on the trigger tick only
};
inline ModSlideParam modSlideParam(int param, bool bothSetSlidesDown) {
    int x = (param >> 4) & 15, y = param & 15;
    if (y == 0xF && x != 0) return {x, true};
    if (x == 0xF && y != 0) return {-y, true};
    if (y == 0) return {x, false};
    if (x == 0) return {-y, false};
    return {bothSetSlidesDown ? -y : 0, false};
}

// A portamento parameter of S3M's and IT's E and F commands: Fy is a fine slide by y, Ey an extra-fine one (both
// once on the trigger tick); anything else slides by the whole parameter on every step.
enum ModPortamentoKind { MOD_PORTAMENTO_SLIDE, MOD_PORTAMENTO_FINE, MOD_PORTAMENTO_EXTRA_FINE };
struct ModPortamentoParam {
    ModPortamentoKind kind;
    int amount;
};
inline ModPortamentoParam modPortamentoParam(int param) {
    if ((param >> 4) == 0xF) return {MOD_PORTAMENTO_FINE, param & 15};
    if ((param >> 4) == 0xE) return {MOD_PORTAMENTO_EXTRA_FINE, param & 15};
    return {MOD_PORTAMENTO_SLIDE, param};
}

// Commands ------------------------------------------------------------------------------------------------------

// The note volume after a retrigger with volume change x (0..15): 1..5 lower it by 1, 2, 4, 8, 16, 9..D raise it
// by as much, 6 and 7 scale it by 2/3 and 1/2, E and F by 3/2 and 2; 0 and 8 keep it. Held within 0..64.
inline int32_t modRetriggerVolume(int32_t volume, int change) {
    static constexpr int8_t kMultiply[16] = {0, 0, 0, 0, 0, 0, 10, 8, 0, 0, 0, 0, 0, 0, 24, 32};
    static constexpr int8_t kAdd[16] = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};
    change &= 15;
    if (kMultiply[change] != 0) return modClamp32((volume * kMultiply[change]) >> 4, 0, kModMaxVolume);
    return modClamp32(volume + kAdd[change] * 4096, 0, kModMaxVolume);
}

// Txx: from 0x20 up the tempo, set on the trigger tick; T0x slides it down by x and T1x up by x on each tick
// after the trigger tick, within the tempos Txx can set.
constexpr int kModLowestTempo = 32;
constexpr int kModHighestTempo = 255;
inline void modTempoCommand(ModContext* ctx, int param, bool trigger) {
    if (param >= kModLowestTempo) {
        if (trigger) ctx->tempo = param;
    } else if (!trigger) {
        int tempo = ctx->tempo + ((param >> 4) != 0 ? (param & 15) : -(param & 15));
        ctx->tempo = modClamp32(tempo, kModLowestTempo, kModHighestTempo);
    }
}

// Ticks per row; a speed of 0 is ignored.
inline void modSetSpeed(ModContext* ctx, int speed) {
    if (speed != 0) ctx->speed = speed;
}

// The order the song moves to when the row ends. Without song looping only jumps that do not go backwards are
// taken.
inline void modPositionJump(ModContext* ctx, int order) {
    if (ctx->loopSong == -1 || order >= ctx->order) ctx->jumpOrder = order;
}

// Output stages -------------------------------------------------------------------------------------------------

// The song's seeded generator (a linear congruential one), so renders repeat: the next 32-bit state, of which
// each user takes the bits it needs.
inline uint32_t modNextRandom(ModContext* ctx) {
    ctx->randomState = ctx->randomState * 1664525u + 1013904223u;
    return ctx->randomState;
}

// outVolume is held below 16 times unity so that the mixer's gains (outVolume >> 6) stay within 16 bits and a
// gain times a 16-bit sample value fits in 32 bits; outPanning runs 0..0x100000.
constexpr int32_t kModMaxOutVolume = 16 * kModMaxVolume - 1;
constexpr int32_t kModMaxOutPanning = 0x100000;

// The stereo split of a voice's volume v (0..kModMaxOutVolume) by its outPanning into leftVolume and rightVolume.
// Below full separation both sides are drawn towards the centre; surround, a phase trick of two sides, inverts
// the left side and has no meaning in mono, where it is dropped. The right side is rounded down; the left side is
// what remains of v (exactSum: IT, and every format at full separation), or below full separation rounded down on
// its own, so that at 0% both sides are equal (MOD, S3M and XM).
inline void modSplitStereo(const ModContext* ctx, ModChannel* ch, int32_t v, bool exactSum) {
    int32_t pan = ch->outPanning >> 12;  // 0..256
    int32_t separation = modClamp32(ctx->separation, 0, MOD_FULL_SEPARATION);
    bool full = separation == MOD_FULL_SEPARATION;
    if (!full) pan = 128 + (pan - 128) * separation / MOD_FULL_SEPARATION;
    ch->rightVolume = v * pan >> 8;
    ch->leftVolume = exactSum || full ? v - ch->rightVolume : v * (256 - pan) >> 8;
    if (ch->surround && separation > 0) ch->leftVolume = -ch->leftVolume;
}

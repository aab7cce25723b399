// Pitch arithmetic of the player: notes to periods and back in both frequency modes, and a period to the
// resampling step the mixer advances by.
//
// Periods carry 12 fractional bits. In linear mode 64 period units are one semitone; in Amiga mode periods are
// four times the classic Amiga periods, so note 48 with finetune 0 is 1712 * 4096 in both modes.
#include <cmath>
#include <cstdint>

#include "modengine/engine_internal.h"

namespace {

constexpr int kHighestNote = 118;

// Amiga periods of the octave starting at period 856, eight finetune steps per semitone, indices -8..96: the
// eight entries before 856 let a negative finetune on the octave's first semitone interpolate downwards.
constexpr int kAmigaFinetuneSteps = 105;
constexpr int16_t kAmigaTable[kAmigaFinetuneSteps] = {
    907, 900, 894, 887, 881, 875, 868, 862, 856, 850, 844, 838, 832, 826, 820, 814, 808, 802, 796, 791, 785,
    779, 774, 768, 762, 757, 752, 746, 741, 736, 730, 725, 720, 715, 709, 704, 699, 694, 689, 684, 678, 675,
    670, 665, 660, 655, 651, 646, 640, 636, 632, 628, 623, 619, 614, 610, 604, 601, 597, 592, 588, 584, 580,
    575, 570, 567, 563, 559, 555, 551, 547, 543, 538, 535, 532, 528, 524, 520, 516, 513, 508, 505, 502, 498,
    494, 491, 487, 484, 480, 477, 474, 470, 467, 463, 460, 457, 453, 450, 447, 443, 440, 437, 434, 431, 428,
};
static_assert(kAmigaTable[8] == 856 && kAmigaTable[kAmigaFinetuneSteps - 1] == 428, "105 finetune steps");
constexpr const int16_t* kAmigaPeriods = kAmigaTable + 8;  // kAmigaPeriods[-8..96]

constexpr double kLinearReferenceHz = 8363.0;

bool linearMode(const ModContext* ctx) { return (ctx->songFlags & MOD_SONG_LINEAR) != 0; }

int clampInt(int value, int low, int high) { return value < low ? low : (value > high ? high : value); }

int notePeriod(const ModContext* ctx, int note, int finetune) {
    note = clampInt(note, 0, kHighestNote);
    finetune = clampInt(finetune, -128, 127);
    if (linearMode(ctx)) return (7680 - 64 * note) * 4096 - finetune * 2048;
    int high = finetune >> 4;            // floor(finetune / 16), -8..7
    int low = finetune - 16 * high;      // 0..15
    int index = (note % 12) * 8 + high;  // -8..95
    int period = (kAmigaPeriods[index] * (16 - low) + kAmigaPeriods[index + 1] * low) * 2;
    return period << (12 - note / 12);
}

}  // namespace

int MOD__NoteToPeriod(ModContext* ctx, int note, int finetune) {
    if (!ctx) return 0;
    return notePeriod(ctx, note, finetune);
}

int MOD__PeriodToNote(ModContext* ctx, int period, int finetune) {
    if (!ctx) return 0;
    finetune = clampInt(finetune, -128, 127);
    if (linearMode(ctx)) {
        // The 32 extra units (half a semitone) turn the truncation into rounding to the nearest note.
        int64_t units = int64_t{7712} * 4096 - int64_t{finetune} * 2048 - period;
        return static_cast<int>(units / 262144);
    }
    int best = 0;
    int64_t bestDistance = INT64_MAX;
    for (int note = 0; note <= kHighestNote; note++) {
        int64_t distance = int64_t{notePeriod(ctx, note, finetune)} - period;
        if (distance < 0) distance = -distance;
        if (distance <= bestDistance) {  // on a tie the higher note wins
            best = note;
            bestDistance = distance;
        }
    }
    return best;
}

bool modPeriodToStep(const ModContext* ctx, int32_t period, uint32_t* step) {
    if (period == 0 || ctx->mixRate <= 0) return false;
    double p = period / 4096.0;
    double frequency;
    if (linearMode(ctx)) {
        frequency = kLinearReferenceHz * std::exp2((4608.0 - p) / 768.0);
    } else {
        // A period that modulation drives to zero or below has no frequency: the step stays as it was.
        if (p <= 0.0) return false;
        frequency = modFormatRules(ctx).amigaClock * 4.0 / p;
    }
    double s = frequency * 4096.0 / ctx->mixRate;
    // Clamped before the conversion: a huge frequency at a tiny rate must not overflow the unsigned step.
    if (!(s > 0.0)) s = 0.0;
    if (s > 4294967295.0) s = 4294967295.0;
    *step = static_cast<uint32_t>(s);
    return true;
}

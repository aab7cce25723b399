// The resonant low-pass filter of IT voices: a two-pole filter whose cutoff runs from 130 Hz (0) to about
// 10 kHz (127) in steps of a quarter semitone, and whose resonance (0..127) raises the response at the cutoff by
// up to 24 dB; at the cutoff itself the unresonant filter passes about the whole level. Coefficients are worked out
// once per tick when the cutoff moves; the mixer runs the filter per frame (mixer.cpp) with 24 fractional bits.
#include <cmath>
#include <cstdint>

#include "modengine/engine_internal.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kCoefficientUnit = 16777216.0;  // 24 fractional bits

int32_t coefficient(double c) {
    double scaled = c * kCoefficientUnit;
    // Bounded before the conversion; a stable filter's coefficients lie well inside +-4.
    if (!(scaled > -4.0 * kCoefficientUnit)) scaled = -4.0 * kCoefficientUnit;
    if (scaled > 4.0 * kCoefficientUnit) scaled = 4.0 * kCoefficientUnit;
    return static_cast<int32_t>(scaled);
}

}  // namespace

void modItFilterSet(const ModContext* ctx, ModChannel* ch, int cutoff, int resonance) {
    cutoff = cutoff < 0 ? 0 : (cutoff > 127 ? 127 : cutoff);
    resonance = resonance < 0 ? 0 : (resonance > 127 ? 127 : resonance);
    bool on = !(cutoff == 127 && resonance == 0);
    if (!on || ctx->mixRate <= 0) {
        if (ch->filterOn) ch->filterY1 = ch->filterY2 = ch->filterRightY1 = ch->filterRightY2 = 0;
        ch->filterOn = 0;
        return;
    }
    double frequency = 110.0 * std::exp2(0.25 + cutoff / 24.0);
    double nyquist = ctx->mixRate / 2.0;
    if (frequency > nyquist) frequency = nyquist;
    double damping = std::pow(10.0, -(24.0 / 128.0) * resonance / 20.0);
    double r = ctx->mixRate / (kTwoPi * frequency);  // frames per radian of the cutoff
    double d = damping * r + damping - 1.0;
    double e = r * r;
    double norm = 1.0 + d + e;
    ch->filterA0 = coefficient(1.0 / norm);
    ch->filterB0 = coefficient((d + e + e) / norm);
    ch->filterB1 = coefficient(-e / norm);
    if (!ch->filterOn) ch->filterY1 = ch->filterY2 = ch->filterRightY1 = ch->filterRightY2 = 0;
    ch->filterOn = -1;
}

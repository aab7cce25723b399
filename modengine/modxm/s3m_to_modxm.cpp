// S3M commands: a cell names its command by letter (A..Z) and the player plays each as the engine's own effect
// number and parameter. Ten of the letters share one parameter memory per channel, so a zero parameter first
// becomes the last nonzero one that any of them was given; then the letter is translated. Fine and extra-fine
// slides, which S3M folds into the slide commands' parameters, become the engine's fine commands.
#include <array>
#include <cstdint>

#include "modengine/modxm/modxm_effects.h"

namespace {

struct Played {
    int effect;
    int param;
};

using Translate = Played (*)(int param);

constexpr int kLastRow = 63;  // S3M patterns have 64 rows

constexpr Played none() { return {0, 0}; }
constexpr Played extended(int command, int value) { return {MOD_FX_E, modSubParam(command, value)}; }
constexpr Played extra(int command, int value) { return {MOD_FX_X, modSubParam(command, value)}; }

// The engine's slide parameter of a slide by amount: up in the high nibble, down in the low one.
constexpr int slideParam(int amount) { return amount < 0 ? -amount : amount << 4; }

// Dxy (modSlideParam; when both nibbles are set otherwise, the slide down wins): the fine slides become the
// engine's fine volume slides.
Played volumeSlide(int param) {
    ModSlideParam slide = modSlideParam(param, true);
    if (slide.fine)
        return extended(slide.amount > 0 ? MOD_E_FINE_VOLUME_UP : MOD_E_FINE_VOLUME_DOWN,
                        slide.amount > 0 ? slide.amount : -slide.amount);
    return {MOD_FX_VOLUME_SLIDE, slideParam(slide.amount)};
}

// The slide a combined command (K, L, W) plays: its fine forms slide as plain ones.
int plainSlide(int param) { return slideParam(modSlideParam(param, true).amount); }

// Exx and Fxx (modPortamentoParam): a fine or extra-fine slide by 0 does nothing.
Played portamento(int param, int coarse, int fine, int extraFine) {
    ModPortamentoParam slide = modPortamentoParam(param);
    switch (slide.kind) {
    case MOD_PORTAMENTO_FINE: return slide.amount ? extended(fine, slide.amount) : none();
    case MOD_PORTAMENTO_EXTRA_FINE: return slide.amount ? extra(extraFine, slide.amount) : none();
    default: return {coarse, param};
    }
}
Played portamentoDown(int param) {
    return portamento(param, MOD_FX_PORTAMENTO_DOWN, MOD_E_FINE_PORTAMENTO_DOWN, MOD_X_EXTRA_FINE_PORTAMENTO_DOWN);
}
Played portamentoUp(int param) {
    return portamento(param, MOD_FX_PORTAMENTO_UP, MOD_E_FINE_PORTAMENTO_UP, MOD_X_EXTRA_FINE_PORTAMENTO_UP);
}

// Cxx names the row in decimal digits, as the engine's break does; a row beyond the pattern is row 0.
Played patternBreak(int param) {
    int row = (param >> 4) * 10 + (param & 15);
    return {MOD_FX_PATTERN_BREAK, row > kLastRow ? 0 : param};
}

// S2x sets the finetune from 8 (none) upwards and 0 (a semitone down) up to 7; the engine counts -8..7 from 0.
Played special(int param) {
    int y = param & 15;
    switch (param >> 4) {
    case 0x1: return extended(MOD_E_GLISSANDO, y);
    case 0x2: return extended(MOD_E_SET_FINETUNE, y ^ 8);
    case 0x3: return extended(MOD_E_VIBRATO_WAVEFORM, y);
    case 0x4: return extended(MOD_E_TREMOLO_WAVEFORM, y);
    case 0x5: return extra(MOD_X_PANBRELLO_WAVEFORM, y);
    case 0x8: return extended(MOD_E_SET_PANNING, y);
    case 0xB: return extended(MOD_E_PATTERN_LOOP, y);
    case 0xC: return extended(MOD_E_NOTE_CUT, y);
    case 0xD: return extended(MOD_E_NOTE_DELAY, y);
    case 0xE: return extended(MOD_E_PATTERN_DELAY, y);
    default: return none();  // S0x filter, SAx old stereo control, SFx funk repeat: nothing to play here
    }
}

template <int Effect>
Played same(int param) {
    return {Effect, param};
}
template <int Effect>
Played slide(int param) {
    return {Effect, plainSlide(param)};
}

struct Letter {
    Translate translate;  // null: the letter plays nothing
    bool sharesMemory;    // see ModFormatRules::sharedEffectMemory
};

constexpr std::array<Letter, 27> letterTable() {
    std::array<Letter, 27> t{};
    auto at = [&t](char letter) -> Letter& { return t[modS3mLetter(letter)]; };
    at('A') = {same<MOD_FX_SET_SPEED>, false};
    at('B') = {same<MOD_FX_POSITION_JUMP>, false};
    at('C') = {patternBreak, false};
    at('D') = {volumeSlide, true};
    at('E') = {portamentoDown, true};
    at('F') = {portamentoUp, true};
    at('G') = {same<MOD_FX_TONE_PORTAMENTO>, false};
    at('H') = {same<MOD_FX_VIBRATO>, false};
    at('I') = {same<MOD_FX_TREMOR>, true};
    at('J') = {same<MOD_FX_ARPEGGIO>, true};
    at('K') = {slide<MOD_FX_VIBRATO_VOLUME_SLIDE>, true};
    at('L') = {slide<MOD_FX_TONE_PORTAMENTO_VOLUME_SLIDE>, true};
    at('O') = {same<MOD_FX_SAMPLE_OFFSET>, false};
    at('Q') = {same<MOD_FX_MULTI_RETRIGGER>, true};
    at('R') = {same<MOD_FX_TREMOLO>, true};
    at('S') = {special, true};
    at('T') = {same<MOD_FX_TEMPO>, false};
    at('U') = {same<MOD_FX_FINE_VIBRATO>, false};
    at('V') = {same<MOD_FX_GLOBAL_VOLUME>, false};
    at('W') = {slide<MOD_FX_GLOBAL_VOLUME_SLIDE>, false};
    at('X') = {same<MOD_FX_SET_PANNING>, false};
    at('Y') = {same<MOD_FX_PANBRELLO>, false};
    return t;  // M, N and P (channel volume and panning slides) and Z (MIDI) play nothing in S3M songs
}

constexpr std::array<Letter, 27> kLetters = letterTable();

}  // namespace

ModCell modS3mCell(const ModContext* ctx, ModChannel* ch, const ModCell& cell) {
    ModCell out = cell;
    out.effect = 0;
    out.param = 0;
    if (cell.effect < MOD_S3M_A || cell.effect > MOD_S3M_Z) return out;
    const Letter& letter = kLetters[cell.effect];
    if (!letter.translate) return out;
    int param = cell.param;
    if (letter.sharesMemory && modFormatRules(ctx).sharedEffectMemory) {
        if (param != 0)
            ch->sharedParam = param;
        else
            param = ch->sharedParam & 0xFF;
    }
    Played played = letter.translate(param);
    out.effect = static_cast<uint8_t>(played.effect);
    out.param = static_cast<uint8_t>(played.param);
    return out;
}

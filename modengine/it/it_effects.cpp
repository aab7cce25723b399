// The IT commands A..Z and the volume column, each a small function found through a table by its letter: one
// function for the row's first tick, one for the ticks after it. Memories follow the format: D, K and L share one;
// E and F share one, which G joins when the song links them; H and U share the vibrato's; the volume column's
// slides share one of their own.
#include <array>
#include <cstdint>

#include "modengine/it/it_player.h"

namespace {

using Tick = ModTick;
using Command = void (*)(Tick& t);

// Slides stop at period 1, the highest pitch there is.
constexpr int32_t kLowestPeriod = 1;

bool oldEffects(const Tick& t) { return (t.ctx->itFlags & kItFlagOldEffects) != 0; }

// The memory of a letter: a parameter of 0 repeats the last one given.
int remembered(Tick& t, int letter) {
    if (t.xx != 0) t.ch->memory[letter] = static_cast<uint8_t>(t.xx);
    return t.ch->memory[letter];
}

int portamentoMemory(const Tick& t) {
    return (t.ctx->itFlags & kItFlagLinkedPortamento) ? kItPortamentoDown : kItTonePortamento;
}

void slidePeriod(ModChannel* ch, int64_t delta) { modSlidePeriod(ch, delta, kLowestPeriod); }

// Dxy-style slides (modSlideParam, both nibbles set doing nothing): slides step on the ticks after the first, fine
// slides once on the first tick. Returns the change for this tick.
int slideAmount(int param, bool first) {
    ModSlideParam slide = modSlideParam(param, false);
    // D0F and DF0 read as both a slide and a fine slide: they step on every tick, the first one included.
    if (param == 0x0F || param == 0xF0) return slide.amount;
    return slide.fine == first ? slide.amount : 0;
}

void slideVolume(Tick& t, int param) {
    t.ch->volume = modClamp32(t.ch->volume + slideAmount(param, t.trigger) * 4096, 0, kModMaxVolume);
}

// By the whole speed on each step; a channel that has had no note yet has no target to move to.
void tonePortamentoStep(Tick& t) {
    if (t.ch->tonePortamentoTarget == 0) return;
    modTonePortamentoStep(t.ch, t.ch->tonePortamentoSpeed * 4096, kLowestPeriod);
}

void vibratoStep(Tick& t) {
    // With the old effects the vibrato also moves on the first tick.
    if (!t.trigger || oldEffects(t)) t.modulations |= MOD_MODULATE_VIBRATO;
}

// Volume column ------------------------------------------------------------------------------------------------

// Its byte (0..212, stored plus one): 0..64 volume, 65..74 fine up, 75..84 fine down, 85..94 slide up, 95..104
// slide down, 105..114 pitch down, 115..124 pitch up, 128..192 panning, 193..202 tone portamento, 203..212
// vibrato depth.
void columnVolumeSlide(Tick& t, int value, bool fine, bool up) {
    if (value != 0) t.ch->volumeColumnMemory = static_cast<uint8_t>(value);
    int v = t.ch->volumeColumnMemory;
    if (fine != t.trigger) return;  // fine slides once on the first tick, slides on the ticks after it
    t.ch->volume = modClamp32(t.ch->volume + (up ? v : -v) * 4096, 0, kModMaxVolume);
}

void columnPitchSlide(Tick& t, int value, bool down) {
    uint8_t& memory = t.ch->memory[kItPortamentoDown];
    if (value != 0) memory = static_cast<uint8_t>(value * 4);
    if (t.trigger) return;
    slidePeriod(t.ch, (down ? 4 : -4) * int64_t{memory} * 4096);
}

void columnTonePortamento(Tick& t, int value) {
    static constexpr uint8_t kSpeeds[10] = {0, 1, 4, 8, 16, 32, 64, 96, 128, 255};
    uint8_t& memory = t.ch->memory[portamentoMemory(t)];
    if (t.trigger && kSpeeds[value] != 0) memory = kSpeeds[value];
    t.ch->tonePortamentoSpeed = memory * 4;
    if (!t.trigger) tonePortamentoStep(t);
}

void columnVibrato(Tick& t, int value) {
    if (t.trigger && value != 0) t.ch->vibratoDepth = value * 8;  // twice as deep as Hxy's depth y
    vibratoStep(t);
}

// Effects, by letter ------------------------------------------------------------------------------------------

void patternBreak(Tick& t) {
    t.ctx->breakRow = t.xx;
    if (t.ctx->jumpOrder == -1) t.ctx->jumpOrder = t.ctx->order + 1;
}
void volumeSlide(Tick& t) { slideVolume(t, remembered(t, kItVolumeSlide)); }
void portamento(Tick& t, bool down) {
    int param = remembered(t, kItPortamentoDown);
    t.ch->memory[kItPortamentoUp] = static_cast<uint8_t>(param);
    if (t.ctx->itFlags & kItFlagLinkedPortamento) t.ch->memory[kItTonePortamento] = static_cast<uint8_t>(param);
    // Fine and extra-fine slides once on the first tick, a slide on the ticks after it; a fine unit is four
    // extra-fine ones.
    ModPortamentoParam slide = modPortamentoParam(param);
    int64_t units;
    switch (slide.kind) {
    case MOD_PORTAMENTO_FINE: units = t.trigger ? int64_t{slide.amount} * 4 : 0; break;
    case MOD_PORTAMENTO_EXTRA_FINE: units = t.trigger ? slide.amount : 0; break;
    default: units = t.trigger ? 0 : int64_t{slide.amount} * 4; break;
    }
    slidePeriod(t.ch, (down ? units : -units) * 4096);
}
void portamentoDown(Tick& t) { portamento(t, true); }
void portamentoUp(Tick& t) { portamento(t, false); }
void tonePortamento(Tick& t) {
    int memory = portamentoMemory(t);
    if (t.xx != 0) t.ch->memory[memory] = static_cast<uint8_t>(t.xx);
    t.ch->tonePortamentoSpeed = t.ch->memory[memory] * 4;
    if (!t.trigger) tonePortamentoStep(t);
}
void vibrato(Tick& t, int depthScale) {
    if (t.trigger) {
        if (t.x != 0) t.ch->vibratoSpeed = t.x;
        if (t.y != 0) t.ch->vibratoDepth = t.y * depthScale * (oldEffects(t) ? 2 : 1);
    }
    vibratoStep(t);
}
void normalVibrato(Tick& t) { vibrato(t, 4); }
void fineVibrato(Tick& t) { vibrato(t, 1); }
void tremor(Tick& t) {
    ModChannel* ch = t.ch;
    int param = remembered(t, kItTremor);
    int extra = oldEffects(t) ? 1 : 0;  // the old effects count x + 1 and y + 1 ticks
    ch->tremorOnTicks = ((param >> 4) != 0 ? param >> 4 : 1) + extra;
    ch->tremorOffTicks = ((param & 15) != 0 ? param & 15 : 1) + extra;
    ch->tremorMute = ch->tremorTick >= ch->tremorOnTicks ? -1 : 0;
    ch->tremorTick += 1;
    if (ch->tremorTick >= ch->tremorOnTicks + ch->tremorOffTicks) ch->tremorTick = 0;
}
void arpeggio(Tick& t) {
    ModChannel* ch = t.ch;
    int param = remembered(t, kItArpeggio);
    if (t.trigger) {
        ch->arpeggioPeriod1 = MOD__NoteToPeriod(t.ctx, ch->baseNote + (param >> 4), ch->finetune);
        ch->arpeggioPeriod2 = MOD__NoteToPeriod(t.ctx, ch->baseNote + (param & 15), ch->finetune);
    }
    ch->arpeggioTick = t.ctx->tick % 3;  // base, + x, + y by the row's tick
    t.modulations |= MOD_MODULATE_ARPEGGIO;
}
void vibratoAndSlide(Tick& t) {
    vibratoStep(t);
    volumeSlide(t);
}
void tonePortamentoAndSlide(Tick& t) {
    t.ch->tonePortamentoSpeed = t.ch->memory[portamentoMemory(t)] * 4;
    if (!t.trigger) tonePortamentoStep(t);
    volumeSlide(t);
}
void channelVolume(Tick& t) {
    if (t.trigger && t.xx <= 64) t.ch->channelVolume = t.xx * kItChannelVolumeUnit;
}
void channelVolumeSlide(Tick& t) {
    int step = slideAmount(remembered(t, kItChannelVolumeSlide), t.trigger);
    t.ch->channelVolume = modClamp32(t.ch->channelVolume + step * kItChannelVolumeUnit, 0, 4096);
}
void sampleOffset(Tick& t) {
    ModChannel* ch = t.ch;
    if (!t.trigger || ch->notePeriod == 0) return;  // only a row that started a note moves into the sample
    int param = remembered(t, kItSampleOffset);
    uint64_t offset = uint64_t(param) * 256 + uint64_t(ch->highOffset & 0xF) * 65536;
    const ModSample* s = ch->sample;
    if (!s) return;
    uint64_t end = uint64_t(s->length);
    // Beyond the end the old effects play from the end (silence), the others from the start.
    if (offset >= end) offset = oldEffects(t) ? end : 0;
    ch->position = static_cast<uint32_t>(offset * 4096);
}
void panningSlide(Tick& t) {
    int step = slideAmount(remembered(t, kItPanningSlide), t.trigger);
    // Px0 moves to the left, P0x to the right: the opposite of the volume slide's sense.
    t.ch->panning = modClamp32(t.ch->panning - step * kItPanningUnit, 0, kModMaxPanning);
}
void retrigger(Tick& t) {
    ModChannel* ch = t.ch;
    int param = remembered(t, kItRetrigger);
    int interval = (param & 15) != 0 ? param & 15 : 1;
    if (ch->retrigTick < INT32_MAX) ch->retrigTick += 1;
    if (ch->retrigTick < interval) return;
    ch->retrigTick = 0;
    ch->position = 0;
    ch->volume = modRetriggerVolume(ch->volume, param >> 4);
}
void tremolo(Tick& t) {
    if (t.trigger) {
        if (t.x != 0) t.ch->tremoloSpeed = t.x;
        if (t.y != 0) t.ch->tremoloDepth = t.y;
    }
    if (!t.trigger || oldEffects(t)) t.modulations |= MOD_MODULATE_TREMOLO;
}
void tempo(Tick& t) { modTempoCommand(t.ctx, remembered(t, kItTempo), t.trigger); }
void globalVolume(Tick& t) {
    if (t.trigger && t.xx <= 128) t.ctx->globalVolume = t.xx * kItGlobalVolumeUnit;
}
void globalVolumeSlide(Tick& t) {
    int step = slideAmount(remembered(t, kItGlobalVolumeSlide), t.trigger);
    t.ctx->globalVolume = modClamp32(t.ctx->globalVolume + step * kItGlobalVolumeUnit, 0, kModMaxVolume);
}
void setPanning(Tick& t) {
    if (!t.trigger) return;
    t.ch->panning = t.xx * 4096;
    t.ch->surround = 0;
}
void panbrello(Tick& t) {
    if (t.trigger) {
        if (t.x != 0) t.ch->panbrelloSpeed = t.x;
        if (t.y != 0) t.ch->panbrelloDepth = t.y;
    }
    t.modulations |= MOD_MODULATE_PANBRELLO;
}
// Zxx through the default macros: below 0x80 the parametered macro SFx chose (0 the cutoff, 1 the resonance),
// Z80..Z8F the resonance in steps of 8.
void macro(Tick& t) {
    if (!t.trigger) return;
    ModChannel* ch = t.ch;
    if (t.xx < 0x80) {
        if (ch->macro == 0) ch->filterCutoff = t.xx;
        if (ch->macro == 1) ch->filterResonance = t.xx;
    } else if (t.xx < 0x90) {
        ch->filterResonance = (t.xx & 15) * 8;
    }
    modItFilterSet(t.ctx, ch, ch->filterCutoff, ch->filterResonance);
}

// S commands, by the high nibble --------------------------------------------------------------------------------

void newNoteControl(Tick& t, int y) {
    ModChannel* ch = t.ch;
    if (y <= 2) {
        modItPastNotes(t.ctx, ch, y == 0 ? MOD_NNA_CUT : (y == 1 ? MOD_NNA_NOTE_OFF : MOD_NNA_FADE));
    } else if (y <= 6) {
        ch->newNoteAction = y - 3;  // S73 cut, S74 continue, S75 note off, S76 fade
    } else if (y <= 0xC) {
        int envelope = (y - 7) / 2;  // S77/S78 volume, S79/S7A panning, S7B/S7C pitch: off, on
        if ((y - 7) % 2 == 0)
            ch->envelopesOff |= 1 << envelope;
        else
            ch->envelopesOff &= ~(1 << envelope);
    }
}

void extended(Tick& t) {
    int param = remembered(t, kItExtended);
    int x = param >> 4, y = param & 15;
    ModChannel* ch = t.ch;
    ModContext* ctx = t.ctx;
    if (x == 0xC) {  // SCx: the note is cut on tick x (SC0 as SC1)
        if (ctx->tick == (y != 0 ? y : 1)) modItCutNote(ch);
        return;
    }
    if (!t.trigger) return;
    switch (x) {
    case 0x1: ch->glissando = y != 0 ? -1 : 0; break;
    case 0x3: ch->vibratoWaveform = y & 3; break;
    case 0x4: ch->tremoloWaveform = y & 3; break;
    case 0x5: ch->panbrelloWaveform = y & 3; break;
    case 0x6: ctx->extraTicks += y; break;
    case 0x7: newNoteControl(t, y); break;
    case 0x8:
        ch->panning = y * kModPanningNibble;
        ch->surround = 0;
        break;
    case 0x9:
        if (y == 0) ch->surround = 0;
        if (y == 1) ch->surround = -1;
        break;
    case 0xA: ch->highOffset = y; break;
    case 0xB:
        if (y == 0) {
            ch->loopRow = ctx->row;
        } else if (ch->loopCount < y) {
            ch->loopCount += 1;
            ctx->breakRow = ch->loopRow;
            ctx->jumpOrder = -1;
        } else {
            ch->loopCount = 0;
            ch->loopRow = ctx->row + 1;  // a finished loop starts the next one below it
        }
        break;
    case 0xE:
        if (ctx->patternDelay == 0) ctx->patternDelay = y;  // the first delay of a row counts
        break;
    case 0xF: ch->macro = y; break;
    default: break;  // S0x, S2x (finetune) and SDx (read by the player) do nothing here
    }
}

constexpr std::array<Command, 27> effectTable() {
    std::array<Command, 27> t{};
    t[kItSetSpeed] = [](Tick& k) {
        if (k.trigger) modSetSpeed(k.ctx, k.xx);
    };
    t[kItPositionJump] = [](Tick& k) {
        if (k.trigger) modPositionJump(k.ctx, k.xx);
    };
    t[kItPatternBreak] = [](Tick& k) {
        if (k.trigger) patternBreak(k);
    };
    t[kItVolumeSlide] = volumeSlide;
    t[kItPortamentoDown] = portamentoDown;
    t[kItPortamentoUp] = portamentoUp;
    t[kItTonePortamento] = tonePortamento;
    t[kItVibrato] = normalVibrato;
    t[kItTremor] = tremor;
    t[kItArpeggio] = arpeggio;
    t[kItVibratoVolumeSlide] = vibratoAndSlide;
    t[kItTonePortamentoVolumeSlide] = tonePortamentoAndSlide;
    t[kItChannelVolume] = channelVolume;
    t[kItChannelVolumeSlide] = channelVolumeSlide;
    t[kItSampleOffset] = sampleOffset;
    t[kItPanningSlide] = panningSlide;
    t[kItRetrigger] = retrigger;
    t[kItTremolo] = tremolo;
    t[kItExtended] = extended;
    t[kItTempo] = tempo;
    t[kItFineVibrato] = fineVibrato;
    t[kItGlobalVolume] = globalVolume;
    t[kItGlobalVolumeSlide] = globalVolumeSlide;
    t[kItSetPanning] = setPanning;
    t[kItPanbrello] = panbrello;
    t[kItMacro] = macro;
    return t;
}

constexpr std::array<Command, 27> kEffects = effectTable();

}  // namespace

bool modItGlides(const ModCell& cell) {
    int column = cell.volumeColumn - 1;
    return cell.effect == kItTonePortamento || cell.effect == kItTonePortamentoVolumeSlide ||
           (column >= 193 && column <= 202);
}

void modItRunVolumeColumn(Tick& t) {
    int column = t.ch->volumeColumn - 1;
    if (column < 0) return;
    if (column <= 64) {
        if (t.trigger) t.ch->volume = column * 4096;
    } else if (column <= 124) {
        int group = (column - 65) / 10, value = (column - 65) % 10;
        switch (group) {
        case 0: columnVolumeSlide(t, value, true, true); break;
        case 1: columnVolumeSlide(t, value, true, false); break;
        case 2: columnVolumeSlide(t, value, false, true); break;
        case 3: columnVolumeSlide(t, value, false, false); break;
        case 4: columnPitchSlide(t, value, true); break;
        default: columnPitchSlide(t, value, false); break;
        }
    } else if (column >= 128 && column <= 192) {
        if (t.trigger) {
            t.ch->panning = (column - 128) * kItPanningUnit;
            t.ch->surround = 0;
        }
    } else if (column >= 193 && column <= 202) {
        columnTonePortamento(t, column - 193);
    } else if (column >= 203 && column <= 212) {
        columnVibrato(t, column - 203);
    }
}

void modItRunEffect(Tick& t) {
    ModChannel* ch = t.ch;
    if (ch->effect != kItTremor) ch->tremorMute = 0;
    if (ch->effect <= 0 || ch->effect > kItMacro) return;
    t.xx = ch->param & 0xFF;
    t.x = t.xx >> 4;
    t.y = t.xx & 15;
    kEffects[ch->effect](t);
}

// The effect commands, each a small function: volume-column commands, then effects, found through a table by
// effect number. An effect has one function for the row's trigger tick and one for every tick of the row (the
// trigger tick included, unless the trackers' rules keep slides off it); the extended E and X commands have
// tables of their own, indexed by the parameter's high nibble. Where MOD, S3M and XM songs differ, or the trackers'
// rules differ from the engine's own, the command asks the song's ModFormatRules.
#include <array>
#include <cstdint>

#include "modengine/modxm/modxm_effects.h"

namespace {

// Slides run on channels that have nothing to clamp them (no instrument, no sample). This wide bound only keeps
// such runaway values from overflowing; the output stage applies the real limits.
constexpr int32_t kGlobalVolumeBound = 1 << 28;

using Tick = ModTick;
using Command = void (*)(Tick& t);

const ModFormatRules& rules(const Tick& t) { return modFormatRules(t.ctx); }

// Whether a parameter goes into the effect's memory; see ModFormatRules::zeroParameterIsMemory.
bool takesMemory(const Tick& t, int parameter) { return !rules(t).zeroParameterIsMemory || parameter != 0; }

// Whether a slide, vibrato or tremolo steps on this tick; see ModFormatRules::slidesAfterTrigger.
bool stepsNow(const Tick& t) { return !t.trigger || !rules(t).slidesAfterTrigger; }

// Slides may take the period below the note's range, even below 0; the output stage clamps it to the range.
void slidePeriod(ModChannel* ch, int32_t delta) { modSlidePeriod(ch, delta, -kModPeriodBound); }

void tonePortamentoStep(Tick& t) { modTonePortamentoStep(t.ch, t.ch->tonePortamentoSpeed * t.slide, -kModPeriodBound); }

void volumeSlide(Tick& t) { t.ch->volume += t.ch->volumeSlide * t.slide; }
void panningSlide(Tick& t) { t.ch->panning += t.ch->panningSlide * t.slide; }
void vibratoOn(Tick& t) { t.modulations |= MOD_MODULATE_VIBRATO; }

// E9x: the sample starts again from its beginning, with fresh envelopes and auto-vibrato.
void restartNote(Tick& t) {
    ModContext* ctx = t.ctx;
    ModChannel* ch = t.ch;
    if (ch->instrumentIndex != -1) {
        ModInstrument* ins = ctx->instruments[ch->instrumentIndex];
        ch->pendingInstrument = ins;
        ch->instrument = ins;
        // baseNote includes the sample's relative note and may lie outside the 96-entry note map; the sample that
        // is sounding then simply starts again.
        if (ins && ch->baseNote >= 0 && ch->baseNote < MOD_NUM_NOTES) ch->sample = ins->noteSamples[ch->baseNote];
    } else {
        ch->pendingInstrument = ch->instrument;
    }
    ch->period = ch->basePeriod;
    ch->position = 0;
    ch->volumeEnvelopeTick = 0;
    ch->panningEnvelopeTick = 0;
    ch->autoVibratoPosition = 0;
    ch->autoVibratoDepth = 0;
}

// Volume column -----------------------------------------------------------------------------------------

void vcSetVolume(Tick& t) {
    if (t.trigger) t.ch->volume = (t.ch->volumeColumn - 0x10) * 4096;
}
void vcSlideDown(Tick& t) {
    if (t.trigger) t.ch->volumeSlide = -t.y;
    if (stepsNow(t)) volumeSlide(t);
}
void vcSlideUp(Tick& t) {
    if (t.trigger) t.ch->volumeSlide = t.y;
    if (stepsNow(t)) volumeSlide(t);
}
void vcFineDown(Tick& t) {
    if (!t.trigger) return;
    t.ch->fineVolumeSlide = -t.y;
    t.ch->volume += t.ch->fineVolumeSlide * 4096;
}
void vcFineUp(Tick& t) {
    if (!t.trigger) return;
    t.ch->fineVolumeSlide = t.y;
    t.ch->volume += t.ch->fineVolumeSlide * 4096;
}
void vcVibratoSpeed(Tick& t) {
    if (t.trigger) t.ch->vibratoSpeed = t.y;
    if (stepsNow(t)) vibratoOn(t);
}
void vcVibrato(Tick& t) {
    if (t.trigger) t.ch->vibratoDepth = t.y;
    if (stepsNow(t)) vibratoOn(t);
}
void vcSetPanning(Tick& t) {
    if (t.trigger) t.ch->panning = t.y * kModPanningNibble;
}
void vcPanLeft(Tick& t) {
    if (t.trigger) t.ch->panningSlide = -t.y * 4;
    if (stepsNow(t)) panningSlide(t);
}
void vcPanRight(Tick& t) {
    if (t.trigger) t.ch->panningSlide = t.y * 4;
    if (stepsNow(t)) panningSlide(t);
}
void vcTonePortamento(Tick& t) {
    if (t.trigger && t.y != 0) t.ch->tonePortamentoSpeed = t.y * 64;
    if (stepsNow(t)) tonePortamentoStep(t);
}

// By the byte's high nibble; 0x10..0x5F set the volume.
constexpr Command kVolumeColumn[16] = {
    nullptr,    vcSetVolume, vcSetVolume,    vcSetVolume, vcSetVolume,  vcSetVolume, vcSlideDown, vcSlideUp,
    vcFineDown, vcFineUp,    vcVibratoSpeed, vcVibrato,   vcSetPanning, vcPanLeft,   vcPanRight,  vcTonePortamento,
};

}  // namespace

void modRunVolumeColumn(Tick& t) {
    ModChannel* ch = t.ch;
    int type = (ch->volumeColumn >> 4) & 15;
    int v = ch->volumeColumn & 15;
    // These commands remember their parameter: 0 repeats the last nonzero one.
    if (type >= 6 && type != 0xC && type != 0xF) {
        if (v == 0)
            v = ch->volumeColumnParam;
        else
            ch->volumeColumnParam = v;
    }
    if (!kVolumeColumn[type]) return;
    Tick column = t;
    column.x = type;
    column.y = v;
    column.xx = ch->volumeColumn;
    kVolumeColumn[type](column);
    t.modulations |= column.modulations;
}

namespace {

// Effects, trigger tick ------------------------------------------------------------------------------------

void arpeggioStart(Tick& t) {
    if (t.xx == 0) return;
    ModChannel* ch = t.ch;
    ch->arpeggioPeriod1 = MOD__NoteToPeriod(t.ctx, ch->baseNote + t.y, ch->finetune);
    ch->arpeggioPeriod2 = MOD__NoteToPeriod(t.ctx, ch->baseNote + t.x, ch->finetune);
    ch->arpeggioTick = 0;
}
void portamentoSpeed(Tick& t) {
    if (takesMemory(t, t.xx)) t.ch->portamentoSpeed = t.xx * 4;
}
void tonePortamentoSpeed(Tick& t) {
    if (t.xx != 0) t.ch->tonePortamentoSpeed = t.xx * 4;
}
void vibratoStart(Tick& t) {
    if (t.y != 0) t.ch->vibratoDepth = t.y;
    if (t.x != 0) t.ch->vibratoSpeed = t.x;
}
void volumeSlideStart(Tick& t) {
    if (takesMemory(t, t.xx)) t.ch->volumeSlide = t.x != 0 ? t.x : -t.y;
}
void tremoloStart(Tick& t) {
    if (t.y != 0) t.ch->tremoloDepth = t.y;
    if (t.x != 0) t.ch->tremoloSpeed = t.x;
}
void setPanning(Tick& t) {
    ModChannel* ch = t.ch;
    ch->surround = 0;
    if (!rules(t).halfRangePanning) {
        ch->panning = t.xx * 4096;
    } else if (t.xx == 0xA4) {  // 8A4 is surround at the centre
        ch->panning = kModCentrePanning;
        ch->surround = -1;
    } else if (t.xx <= 0x80) {  // 0x80 is full right
        ch->panning = t.xx * 0x1FE0;
    }
}
void sampleOffset(Tick& t) {
    ModChannel* ch = t.ch;
    if (ch->notePeriod == 0) return;  // only a row that started a note moves into the sample
    if (t.xx != 0) ch->sampleOffset = t.xx;
    uint64_t offset = uint64_t(ch->sampleOffset & 0xFF) * 256 + uint64_t(ch->highOffset & 0xF) * 65536;
    const ModSample* s = ch->sample;
    if (s && (s->playFlags & MOD_PLAY_LOOP) && s->loopLength > 0 && s->loopStart >= 0 &&
        offset >= uint64_t(s->length) && offset >= uint64_t(s->loopStart))
        offset = (offset - s->loopStart) % uint64_t(s->loopLength) + s->loopStart;
    // At most 15 * 65536 + 255 * 256 frames, so offset * 4096 still fits the unsigned position.
    ch->position = static_cast<uint32_t>(offset * 4096);
}
void positionJump(Tick& t) { modPositionJump(t.ctx, t.xx); }
void setVolume(Tick& t) { t.ch->volume = t.xx * 4096; }
void patternBreak(Tick& t) {
    t.ctx->breakRow = t.x * 10 + t.y;
    t.ctx->jumpOrder = t.ctx->order + 1;
}
void setSpeedOrTempo(Tick& t) {
    if (t.xx <= rules(t).speedLimit)
        modSetSpeed(t.ctx, t.xx);
    else
        t.ctx->tempo = t.xx;
}
void setGlobalVolume(Tick& t) { t.ctx->globalVolume = t.xx * 4096; }
void globalVolumeSlideStart(Tick& t) {
    if (t.xx != 0) t.ctx->globalVolumeSlide = t.x != 0 ? t.x : -t.y;
}
// With the trackers' rules only K00 releases the key at once; the sequencer releases it on tick xx otherwise.
void keyOffNow(Tick& t) {
    if (t.xx == 0 || !rules(t).keyOffOnTick) t.ch->keyOff = -1;
}
void envelopePosition(Tick& t) {
    t.ch->volumeEnvelopeTick = t.xx;
    t.ch->panningEnvelopeTick = t.xx;
}
void panningSlideStart(Tick& t) {
    if (t.xx != 0) t.ch->panningSlide = t.y != 0 ? -t.y * 4 : t.x * 4;
}
void multiRetrigStart(Tick& t) {
    if (t.y != 0) t.ch->retrigInterval = t.y;
    if (t.x != 0) t.ch->retrigVolume = t.x;
}
void tremorStart(Tick& t) {
    ModChannel* ch = t.ch;
    ch->tremorMute = 0;
    if (t.xx != 0) {
        ch->tremorOnTicks = t.x + 1;
        ch->tremorOffTicks = t.y + 1;
    }
    ch->tremorTick = 0;
}
void panbrelloStart(Tick& t) {
    if (t.y != 0) t.ch->panbrelloDepth = t.y;
    if (t.x != 0) t.ch->panbrelloSpeed = t.x;
}

// Effects, every tick ----------------------------------------------------------------------------------------

// The output stage plays arpeggioTick 0 as the base, 1 as base + y and 2 as base + x, and moves it on by one each
// tick. The trackers' rules set it from the row's tick instead (see ModArpeggio).
void arpeggioOn(Tick& t) {
    if (t.xx == 0) return;
    t.modulations |= MOD_MODULATE_ARPEGGIO;
    int phase;  // 0 base, 1 + x, 2 + y
    switch (rules(t).arpeggio) {
    case MOD_ARPEGGIO_BY_TICK: phase = t.ctx->tick % 3; break;
    case MOD_ARPEGGIO_BY_TICKS_LEFT: phase = t.ctx->tick == 0 ? 0 : ((t.ctx->speed - t.ctx->tick) % 3 + 3) % 3; break;
    default: return;
    }
    static constexpr int kArpeggioTick[3] = {0, 2, 1};
    t.ch->arpeggioTick = kArpeggioTick[phase];
}
void portamentoUp(Tick& t) { slidePeriod(t.ch, -t.ch->portamentoSpeed * t.slide); }
void portamentoDown(Tick& t) { slidePeriod(t.ch, t.ch->portamentoSpeed * t.slide); }
void tonePortamentoAndSlide(Tick& t) {
    tonePortamentoStep(t);
    volumeSlide(t);
}
void vibratoAndSlide(Tick& t) {
    vibratoOn(t);
    volumeSlide(t);
}
void tremoloOn(Tick& t) { t.modulations |= MOD_MODULATE_TREMOLO; }
void globalVolumeSlide(Tick& t) {
    int64_t volume = int64_t{t.ctx->globalVolume} + int64_t{t.ctx->globalVolumeSlide} * t.slide;
    t.ctx->globalVolume = static_cast<int32_t>(volume < -kGlobalVolumeBound
                                                   ? -kGlobalVolumeBound
                                                   : (volume > kGlobalVolumeBound ? kGlobalVolumeBound : volume));
}
// Restarts the sample once retrigTick reaches retrigInterval, changing the volume as retrigVolume says.
void multiRetrig(Tick& t) {
    ModChannel* ch = t.ch;
    if (ch->retrigInterval != 0 && ch->retrigTick >= ch->retrigInterval) {
        ch->position = 0;
        ch->retrigTick = 0;
        ch->volume = modRetriggerVolume(ch->volume, ch->retrigVolume);
    }
    if (ch->retrigTick < INT32_MAX) ch->retrigTick += 1;
}
void tremor(Tick& t) {
    if (t.trigger) return;
    ModChannel* ch = t.ch;
    ch->tremorMute = ch->tremorTick >= ch->tremorOnTicks ? -1 : 0;
    ch->tremorTick += 1;
    if (ch->tremorTick >= ch->tremorOnTicks + ch->tremorOffTicks) ch->tremorTick = 0;
}
void panbrelloOn(Tick& t) { t.modulations |= MOD_MODULATE_PANBRELLO; }

// Extended E commands ----------------------------------------------------------------------------------------

void finePortamentoUp(Tick& t) {
    if (takesMemory(t, t.y)) t.ch->finePortamento = t.y * 4;
    slidePeriod(t.ch, -t.ch->finePortamento * 4096);
}
void finePortamentoDown(Tick& t) {
    if (takesMemory(t, t.y)) t.ch->finePortamento = t.y * 4;
    slidePeriod(t.ch, t.ch->finePortamento * 4096);
}
void glissandoControl(Tick& t) { t.ch->glissando = t.y != 0 ? -1 : 0; }
void vibratoWaveform(Tick& t) { t.ch->vibratoWaveform = t.y; }
void setFinetune(Tick& t) {
    if (!rules(t).finetuneCommand) return;
    ModChannel* ch = t.ch;
    ch->finetune = (t.y < 8 ? t.y : t.y - 16) * 16;
    ch->period = MOD__NoteToPeriod(t.ctx, ch->baseNote, ch->finetune);
    ch->basePeriod = ch->period;
}
void patternLoop(Tick& t) {
    ModContext* ctx = t.ctx;
    ModChannel* ch = t.ch;
    if (t.y == 0) {
        if (ch->loopRow != ctx->row) {
            ch->loopRow = ctx->row;
            ch->loopCount = 0;
        }
    } else if (rules(t).loopStartMovesOn) {
        // Counts down from y; the loop that has played out leaves its start behind it.
        ch->loopCount = ch->loopCount == 0 ? t.y : ch->loopCount - 1;
        if (ch->loopCount > 0)
            ctx->breakRow = ch->loopRow;
        else
            ch->loopRow = ctx->row + 1;
    } else if (ch->loopCount < t.y) {
        ch->loopCount += 1;
        ctx->breakRow = ch->loopRow;
    }
}
void tremoloWaveform(Tick& t) { t.ch->tremoloWaveform = t.y; }
void setPanningFine(Tick& t) { t.ch->panning = t.y * kModPanningNibble; }
void retrigger(Tick& t) {
    int interval = t.y > 0 ? t.y : 1;
    if (!t.trigger && t.ctx->tick % interval == 0) restartNote(t);
}
void fineVolumeUp(Tick& t) {
    if (takesMemory(t, t.y)) t.ch->fineVolumeSlide = t.y;
    t.ch->volume += t.ch->fineVolumeSlide * 4096;
}
void fineVolumeDown(Tick& t) {
    if (takesMemory(t, t.y)) t.ch->fineVolumeSlide = t.y;
    t.ch->volume -= t.ch->fineVolumeSlide * 4096;
}
void noteCut(Tick& t) {
    if (t.ctx->tick == t.y) t.ch->volume = 0;
}
void patternDelay(Tick& t) { t.ctx->patternDelay = t.y; }

// Extended X commands ----------------------------------------------------------------------------------------

void extraFinePortamentoUp(Tick& t) {
    if (t.y != 0) t.ch->extraFinePortamento = t.y;
    slidePeriod(t.ch, -t.ch->extraFinePortamento * 4096);
}
void extraFinePortamentoDown(Tick& t) {
    if (t.y != 0) t.ch->extraFinePortamento = t.y;
    slidePeriod(t.ch, t.ch->extraFinePortamento * 4096);
}
void panbrelloWaveform(Tick& t) { t.ch->panbrelloWaveform = t.y; }
void finePatternDelay(Tick& t) { t.ctx->extraTicks = t.y; }
void surround(Tick& t) {
    if (t.y == 0) {
        t.ch->surround = 0;
    } else if (t.y == 1) {
        t.ch->panning = kModCentrePanning;
        t.ch->surround = -1;
    }
}
void highOffset(Tick& t) { t.ch->highOffset = t.y; }

// Commands no XM letter names -------------------------------------------------------------------------------

void setSpeed(Tick& t) { modSetSpeed(t.ctx, t.xx); }
void tempo(Tick& t) { modTempoCommand(t.ctx, t.xx, t.trigger); }
void fineVibratoOn(Tick& t) { t.modulations |= MOD_MODULATE_VIBRATO | MOD_MODULATE_FINE_VIBRATO; }

struct Effect {
    Command onTrigger;  // the row's trigger tick
    Command everyTick;  // every tick of the row, the trigger tick included
    bool step = false;  // everyTick is a slide, vibrato or tremolo step: see ModFormatRules::slidesAfterTrigger
    bool fast = false;  // and a volume slide, which may step early: see ModFormatRules::fastSlidesFromSong
};

constexpr std::array<Effect, MOD_FX_COUNT> effectTable() {
    std::array<Effect, MOD_FX_COUNT> t{};
    t[MOD_FX_ARPEGGIO] = {arpeggioStart, arpeggioOn};
    t[MOD_FX_PORTAMENTO_UP] = {portamentoSpeed, portamentoUp, true};
    t[MOD_FX_PORTAMENTO_DOWN] = {portamentoSpeed, portamentoDown, true};
    t[MOD_FX_TONE_PORTAMENTO] = {tonePortamentoSpeed, tonePortamentoStep, true};
    t[MOD_FX_VIBRATO] = {vibratoStart, vibratoOn, true};
    t[MOD_FX_TONE_PORTAMENTO_VOLUME_SLIDE] = {volumeSlideStart, tonePortamentoAndSlide, true, true};
    t[MOD_FX_VIBRATO_VOLUME_SLIDE] = {volumeSlideStart, vibratoAndSlide, true, true};
    t[MOD_FX_TREMOLO] = {tremoloStart, tremoloOn, true};
    t[MOD_FX_SET_PANNING] = {setPanning, nullptr};
    t[MOD_FX_SAMPLE_OFFSET] = {sampleOffset, nullptr};
    t[MOD_FX_VOLUME_SLIDE] = {volumeSlideStart, volumeSlide, true, true};
    t[MOD_FX_POSITION_JUMP] = {positionJump, nullptr};
    t[MOD_FX_SET_VOLUME] = {setVolume, nullptr};
    t[MOD_FX_PATTERN_BREAK] = {patternBreak, nullptr};
    t[MOD_FX_SPEED_TEMPO] = {setSpeedOrTempo, nullptr};
    t[MOD_FX_GLOBAL_VOLUME] = {setGlobalVolume, nullptr};
    t[MOD_FX_GLOBAL_VOLUME_SLIDE] = {globalVolumeSlideStart, globalVolumeSlide, true};
    t[MOD_FX_KEY_OFF] = {keyOffNow, nullptr};
    t[MOD_FX_ENVELOPE_POSITION] = {envelopePosition, nullptr};
    t[MOD_FX_PANNING_SLIDE] = {panningSlideStart, panningSlide, true};
    t[MOD_FX_MULTI_RETRIGGER] = {multiRetrigStart, multiRetrig};
    t[MOD_FX_TREMOR] = {tremorStart, tremor};
    t[MOD_FX_PANBRELLO] = {panbrelloStart, panbrelloOn, true};
    t[MOD_FX_SET_SPEED] = {setSpeed, nullptr};
    t[MOD_FX_TEMPO] = {nullptr, tempo};
    t[MOD_FX_FINE_VIBRATO] = {vibratoStart, fineVibratoOn, true};
    return t;  // E and X have tables of their own, below; the other letters do nothing
}

constexpr std::array<Effect, 16> extendedTable() {
    std::array<Effect, 16> t{};
    t[MOD_E_FINE_PORTAMENTO_UP] = {finePortamentoUp, nullptr};
    t[MOD_E_FINE_PORTAMENTO_DOWN] = {finePortamentoDown, nullptr};
    t[MOD_E_GLISSANDO] = {glissandoControl, nullptr};
    t[MOD_E_VIBRATO_WAVEFORM] = {vibratoWaveform, nullptr};
    t[MOD_E_SET_FINETUNE] = {setFinetune, nullptr};
    t[MOD_E_PATTERN_LOOP] = {patternLoop, nullptr};
    t[MOD_E_TREMOLO_WAVEFORM] = {tremoloWaveform, nullptr};
    t[MOD_E_SET_PANNING] = {setPanningFine, nullptr};
    t[MOD_E_RETRIGGER] = {nullptr, retrigger};
    t[MOD_E_FINE_VOLUME_UP] = {fineVolumeUp, nullptr};
    t[MOD_E_FINE_VOLUME_DOWN] = {fineVolumeDown, nullptr};
    t[MOD_E_NOTE_CUT] = {nullptr, noteCut};
    t[MOD_E_PATTERN_DELAY] = {patternDelay, nullptr};
    return t;  // the filter does nothing here; the note delay decides the trigger tick in the sequencer
}

constexpr std::array<Effect, 16> extraTable() {
    std::array<Effect, 16> t{};
    t[MOD_X_EXTRA_FINE_PORTAMENTO_UP] = {extraFinePortamentoUp, nullptr};
    t[MOD_X_EXTRA_FINE_PORTAMENTO_DOWN] = {extraFinePortamentoDown, nullptr};
    t[MOD_X_PANBRELLO_WAVEFORM] = {nullptr, panbrelloWaveform};
    t[MOD_X_FINE_PATTERN_DELAY] = {finePatternDelay, nullptr};
    t[MOD_X_SURROUND] = {nullptr, surround};
    t[MOD_X_HIGH_OFFSET] = {nullptr, highOffset};
    return t;
}

constexpr std::array<Effect, MOD_FX_COUNT> kEffects = effectTable();
constexpr std::array<Effect, 16> kExtendedE = extendedTable();
constexpr std::array<Effect, 16> kExtendedX = extraTable();

const Effect* findEffect(int code) {
    int number = code >> 4;
    if (number == MOD_FX_E) return &kExtendedE[code & 15];
    if (number == MOD_FX_X) return &kExtendedX[code & 15];
    if (number < MOD_FX_COUNT && (code & 15) == 0) return &kEffects[number];
    return nullptr;
}

}  // namespace

void modRunEffect(Tick& t) {
    ModChannel* ch = t.ch;
    if (ch->effect != modEffectCode(MOD_FX_TREMOR)) ch->tremorMute = 0;
    const Effect* effect = findEffect(ch->effect);
    if (!effect) return;
    bool extended = (ch->effect >> 4) == MOD_FX_E || (ch->effect >> 4) == MOD_FX_X;
    t.x = extended ? (ch->effect & 15) : (ch->param >> 4) & 15;
    t.y = ch->param & 15;
    t.xx = ch->param & 0xFF;
    if (t.trigger && effect->onTrigger) effect->onTrigger(t);
    // A song from the early tracker slides volumes on the trigger tick too.
    bool fast = effect->fast && rules(t).fastSlidesFromSong && (t.ctx->songFlags & MOD_SONG_FAST_SLIDES);
    if (effect->everyTick && (!effect->step || fast || stepsNow(t))) effect->everyTick(t);
}

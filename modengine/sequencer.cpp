// The sequencer: one tick at a time it reads the current row, starts notes on their trigger tick, runs every
// channel's volume column and effect, hands the channel to its output stage, and moves the tick, row and order
// counters on, noticing the end of the song.
//
// Effects are small functions found through a table by effect number: one runs on the trigger tick, the other
// on every tick of the row (the trigger tick included). The extended E and X commands have a table of their own,
// indexed by the parameter's high nibble.
#include <cstdint>

#include "modengine/engine_internal.h"

namespace {

constexpr int32_t kMaxVolume = 0x40000;
constexpr int32_t kMaxPanning = 0xFF000;
// Slides run on channels that have nothing to clamp them (no instrument, no sample). These wide bounds only keep
// such runaway values from overflowing; the output stage applies the real limits.
constexpr int32_t kPeriodBound = 1 << 30;
constexpr int32_t kGlobalVolumeBound = 1 << 28;

constexpr int kCodeTonePortamento = 0x30;
constexpr int kCodeTonePortamentoSlide = 0x50;
constexpr int kCodeNoteDelay = 0xED;
constexpr int kCodeTremor = 0x1D0;
constexpr int kEffectE = 14;
constexpr int kEffectX = 33;
constexpr int kNumEffects = 36;  // 0..9 and the letters A..Z

int32_t clamp32(int32_t value, int32_t low, int32_t high) {
  return value < low ? low : (value > high ? high : value);
}

// What an effect or volume-column command sees on one tick.
struct Tick {
  ModContext *ctx;
  ModChannel *ch;
  int32_t slide;    // F: the share of a row's slide that falls on one tick, 12 fractional bits
  bool trigger;     // this is the row's trigger tick
  int x;            // parameter high nibble (for E and X codes: the sub-command)
  int y;            // parameter low nibble
  int xx;           // whole parameter byte (for E and X codes: y)
  int modulations;  // ModModulation bits switched on for this tick
};

using Command = void (*)(Tick &t);

bool isMod(const Tick &t) { return t.ctx->kind == MOD_KIND_MOD; }

// Rule M: a MOD song always takes the parameter into the effect's memory, an XM song only a nonzero one.
bool takesMemory(const Tick &t, int parameter) { return isMod(t) || parameter != 0; }

void slidePeriod(ModChannel *ch, int32_t delta) {
  int64_t period = int64_t{ch->period} + delta;
  ch->period = static_cast<int32_t>(period < -kPeriodBound ? -kPeriodBound
                                                           : (period > kPeriodBound ? kPeriodBound : period));
}

void tonePortamentoStep(Tick &t) {
  ModChannel *ch = t.ch;
  int32_t amount = ch->tonePortamentoSpeed * t.slide;
  if (ch->tonePortamentoTarget > ch->period) {
    slidePeriod(ch, amount);
    if (ch->period > ch->tonePortamentoTarget) ch->period = ch->tonePortamentoTarget;
  } else if (ch->tonePortamentoTarget < ch->period) {
    slidePeriod(ch, -amount);
    if (ch->period < ch->tonePortamentoTarget) ch->period = ch->tonePortamentoTarget;
  }
}

void volumeSlide(Tick &t) { t.ch->volume += t.ch->volumeSlide * t.slide; }
void panningSlide(Tick &t) { t.ch->panning += t.ch->panningSlide * t.slide; }
void vibratoOn(Tick &t) { t.modulations |= MOD_MODULATE_VIBRATO; }

// E9x: the sample starts again from its beginning, with fresh envelopes and auto-vibrato.
void restartNote(Tick &t) {
  ModContext *ctx = t.ctx;
  ModChannel *ch = t.ch;
  if (ch->instrumentIndex != -1) {
    ModInstrument *ins = ctx->instruments[ch->instrumentIndex];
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

void vcSetVolume(Tick &t) {
  if (t.trigger) t.ch->volume = (t.ch->volumeColumn - 0x10) * 4096;
}
void vcSlideDown(Tick &t) {
  if (t.trigger) t.ch->volumeSlide = -t.y;
  volumeSlide(t);
}
void vcSlideUp(Tick &t) {
  if (t.trigger) t.ch->volumeSlide = t.y;
  volumeSlide(t);
}
void vcFineDown(Tick &t) {
  if (!t.trigger) return;
  t.ch->fineVolumeSlide = -t.y;
  t.ch->volume += t.ch->fineVolumeSlide * 4096;
}
void vcFineUp(Tick &t) {
  if (!t.trigger) return;
  t.ch->fineVolumeSlide = t.y;
  t.ch->volume += t.ch->fineVolumeSlide * 4096;
}
void vcVibratoSpeed(Tick &t) {
  if (t.trigger) t.ch->vibratoSpeed = t.y;
  vibratoOn(t);
}
void vcVibrato(Tick &t) {
  if (t.trigger) t.ch->vibratoDepth = t.y;
  vibratoOn(t);
}
void vcSetPanning(Tick &t) {
  if (t.trigger) t.ch->panning = t.y * 0x11000;
}
void vcPanLeft(Tick &t) {
  if (t.trigger) t.ch->panningSlide = -t.y * 4;
  panningSlide(t);
}
void vcPanRight(Tick &t) {
  if (t.trigger) t.ch->panningSlide = t.y * 4;
  panningSlide(t);
}
void vcTonePortamento(Tick &t) {
  if (t.trigger && t.y != 0) t.ch->tonePortamentoSpeed = t.y * 64;
  tonePortamentoStep(t);
}

// By the byte's high nibble; 0x10..0x5F set the volume.
constexpr Command kVolumeColumn[16] = {
    nullptr,     vcSetVolume, vcSetVolume,    vcSetVolume, vcSetVolume,    vcSetVolume,
    vcSlideDown, vcSlideUp,   vcFineDown,     vcFineUp,    vcVibratoSpeed, vcVibrato,
    vcSetPanning, vcPanLeft,  vcPanRight,     vcTonePortamento,
};

void runVolumeColumn(Tick &t) {
  ModChannel *ch = t.ch;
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

// Effects, trigger tick ------------------------------------------------------------------------------------

void arpeggioStart(Tick &t) {
  if (t.xx == 0) return;
  ModChannel *ch = t.ch;
  ch->arpeggioPeriod1 = MOD__NoteToPeriod(t.ctx, ch->baseNote + t.y, ch->finetune);
  ch->arpeggioPeriod2 = MOD__NoteToPeriod(t.ctx, ch->baseNote + t.x, ch->finetune);
  ch->arpeggioTick = 0;
}
void portamentoSpeed(Tick &t) {
  if (takesMemory(t, t.xx)) t.ch->portamentoSpeed = t.xx * 4;
}
void tonePortamentoSpeed(Tick &t) {
  if (t.xx != 0) t.ch->tonePortamentoSpeed = t.xx * 4;
}
void vibratoStart(Tick &t) {
  if (t.y != 0) t.ch->vibratoDepth = t.y;
  if (t.x != 0) t.ch->vibratoSpeed = t.x;
}
void volumeSlideStart(Tick &t) {
  if (takesMemory(t, t.xx)) t.ch->volumeSlide = t.x != 0 ? t.x : -t.y;
}
void tremoloStart(Tick &t) {
  if (t.y != 0) t.ch->tremoloDepth = t.y;
  if (t.x != 0) t.ch->tremoloSpeed = t.x;
}
void setPanning(Tick &t) {
  ModChannel *ch = t.ch;
  ch->surround = 0;
  if (!isMod(t)) {
    ch->panning = t.xx * 4096;
  } else if (t.xx == 0xA4) {  // MOD convention: 8A4 is surround at the centre
    ch->panning = 0x7F800;
    ch->surround = -1;
  } else if (t.xx <= 0x80) {  // MOD panning runs 0..0x80, 0x80 full right
    ch->panning = t.xx * 0x1FE0;
  }
}
void sampleOffset(Tick &t) {
  ModChannel *ch = t.ch;
  if (ch->notePeriod == 0) return;  // only a row that started a note moves into the sample
  if (t.xx != 0) ch->sampleOffset = t.xx;
  uint64_t offset = uint64_t(ch->sampleOffset & 0xFF) * 256 + uint64_t(ch->highOffset & 0xF) * 65536;
  const ModSample *s = ch->sample;
  if (s && (s->playFlags & MOD_PLAY_LOOP) && s->loopLength > 0 && s->loopStart >= 0 &&
      offset >= uint64_t(s->length) && offset >= uint64_t(s->loopStart))
    offset = (offset - s->loopStart) % uint64_t(s->loopLength) + s->loopStart;
  // At most 15 * 65536 + 255 * 256 frames, so offset * 4096 still fits the unsigned position.
  ch->position = static_cast<uint32_t>(offset * 4096);
}
void positionJump(Tick &t) {
  // Without song looping only jumps that do not go backwards are taken.
  if (t.ctx->loopSong == -1 || t.xx >= t.ctx->order) t.ctx->jumpOrder = t.xx;
}
void setVolume(Tick &t) { t.ch->volume = t.xx * 4096; }
void patternBreak(Tick &t) {
  t.ctx->breakRow = t.x * 10 + t.y;
  t.ctx->jumpOrder = t.ctx->order + 1;
}
void setSpeedOrTempo(Tick &t) {
  if (t.xx == 0) return;
  int speedLimit = isMod(t) ? 32 : 31;
  if (t.xx <= speedLimit)
    t.ctx->speed = t.xx;
  else
    t.ctx->tempo = t.xx;
}
void setGlobalVolume(Tick &t) { t.ctx->globalVolume = t.xx * 4096; }
void globalVolumeSlideStart(Tick &t) {
  if (t.xx != 0) t.ctx->globalVolumeSlide = t.x != 0 ? t.x : -t.y;
}
void keyOffNow(Tick &t) { t.ch->keyOff = -1; }
void envelopePosition(Tick &t) {
  t.ch->volumeEnvelopeTick = t.xx;
  t.ch->panningEnvelopeTick = t.xx;
}
void panningSlideStart(Tick &t) {
  if (t.xx != 0) t.ch->panningSlide = t.y != 0 ? -t.y * 4 : t.x * 4;
}
void multiRetrigStart(Tick &t) {
  if (t.y != 0) t.ch->retrigInterval = t.y;
  if (t.x != 0) t.ch->retrigVolume = t.x;
}
void tremorStart(Tick &t) {
  ModChannel *ch = t.ch;
  ch->tremorMute = 0;
  if (t.xx != 0) {
    ch->tremorOnTicks = t.x + 1;
    ch->tremorOffTicks = t.y + 1;
  }
  ch->tremorTick = 0;
}
void panbrelloStart(Tick &t) {
  if (t.y != 0) t.ch->panbrelloDepth = t.y;
  if (t.x != 0) t.ch->panbrelloSpeed = t.x;
}

// Effects, every tick ----------------------------------------------------------------------------------------

void arpeggioOn(Tick &t) {
  if (t.xx != 0) t.modulations |= MOD_MODULATE_ARPEGGIO;
}
void portamentoUp(Tick &t) { slidePeriod(t.ch, -t.ch->portamentoSpeed * t.slide); }
void portamentoDown(Tick &t) { slidePeriod(t.ch, t.ch->portamentoSpeed * t.slide); }
void tonePortamentoAndSlide(Tick &t) {
  tonePortamentoStep(t);
  volumeSlide(t);
}
void vibratoAndSlide(Tick &t) {
  vibratoOn(t);
  volumeSlide(t);
}
void tremoloOn(Tick &t) { t.modulations |= MOD_MODULATE_TREMOLO; }
void globalVolumeSlide(Tick &t) {
  int64_t volume = int64_t{t.ctx->globalVolume} + int64_t{t.ctx->globalVolumeSlide} * t.slide;
  t.ctx->globalVolume = static_cast<int32_t>(
      volume < -kGlobalVolumeBound ? -kGlobalVolumeBound : (volume > kGlobalVolumeBound ? kGlobalVolumeBound : volume));
}
void multiRetrig(Tick &t) {
  static constexpr int8_t kMultiply[16] = {0, 0, 0, 0, 0, 0, 10, 8, 0, 0, 0, 0, 0, 0, 24, 32};
  static constexpr int8_t kAdd[16] = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};
  ModChannel *ch = t.ch;
  if (ch->retrigInterval != 0 && ch->retrigTick >= ch->retrigInterval) {
    ch->position = 0;
    ch->retrigTick = 0;
    int index = ch->retrigVolume & 15;
    if (kMultiply[index] != 0) {
      ch->volume = (ch->volume * kMultiply[index]) >> 4;
      if (ch->volume > kMaxVolume) ch->volume = kMaxVolume;
    } else {
      ch->volume = clamp32(ch->volume + kAdd[index] * 4096, 0, kMaxVolume);
    }
  }
  if (ch->retrigTick < INT32_MAX) ch->retrigTick += 1;
}
void tremor(Tick &t) {
  if (t.trigger) return;
  ModChannel *ch = t.ch;
  ch->tremorMute = ch->tremorTick >= ch->tremorOnTicks ? -1 : 0;
  ch->tremorTick += 1;
  if (ch->tremorTick >= ch->tremorOnTicks + ch->tremorOffTicks) ch->tremorTick = 0;
}
void panbrelloOn(Tick &t) { t.modulations |= MOD_MODULATE_PANBRELLO; }

// Extended E commands ----------------------------------------------------------------------------------------

void finePortamentoUp(Tick &t) {
  if (takesMemory(t, t.y)) t.ch->finePortamento = t.y * 4;
  slidePeriod(t.ch, -t.ch->finePortamento * 4096);
}
void finePortamentoDown(Tick &t) {
  if (takesMemory(t, t.y)) t.ch->finePortamento = t.y * 4;
  slidePeriod(t.ch, t.ch->finePortamento * 4096);
}
void glissandoControl(Tick &t) { t.ch->glissando = t.y != 0 ? -1 : 0; }
void vibratoWaveform(Tick &t) { t.ch->vibratoWaveform = t.y; }
void setFinetune(Tick &t) {
  if (!isMod(t)) return;
  ModChannel *ch = t.ch;
  ch->finetune = (t.y < 8 ? t.y : t.y - 16) * 16;
  ch->period = MOD__NoteToPeriod(t.ctx, ch->baseNote, ch->finetune);
  ch->basePeriod = ch->period;
}
void patternLoop(Tick &t) {
  ModContext *ctx = t.ctx;
  ModChannel *ch = t.ch;
  if (t.y == 0) {
    if (ch->loopRow != ctx->row) {
      ch->loopRow = ctx->row;
      ch->loopCount = 0;
    }
  } else if (ch->loopCount < t.y) {
    ch->loopCount += 1;
    ctx->breakRow = ch->loopRow;
  }
}
void tremoloWaveform(Tick &t) { t.ch->tremoloWaveform = t.y; }
void setPanningFine(Tick &t) { t.ch->panning = t.y * 0x11000; }
void retrigger(Tick &t) {
  int interval = t.y > 0 ? t.y : 1;
  if (!t.trigger && t.ctx->tick % interval == 0) restartNote(t);
}
void fineVolumeUp(Tick &t) {
  if (takesMemory(t, t.y)) t.ch->fineVolumeSlide = t.y;
  t.ch->volume += t.ch->fineVolumeSlide * 4096;
}
void fineVolumeDown(Tick &t) {
  if (takesMemory(t, t.y)) t.ch->fineVolumeSlide = t.y;
  t.ch->volume -= t.ch->fineVolumeSlide * 4096;
}
void noteCut(Tick &t) {
  if (t.ctx->tick == t.y) t.ch->volume = 0;
}
void patternDelay(Tick &t) { t.ctx->patternDelay = t.y; }

// Extended X commands ----------------------------------------------------------------------------------------

void extraFinePortamentoUp(Tick &t) {
  if (t.y != 0) t.ch->extraFinePortamento = t.y;
  slidePeriod(t.ch, -t.ch->extraFinePortamento * 4096);
}
void extraFinePortamentoDown(Tick &t) {
  if (t.y != 0) t.ch->extraFinePortamento = t.y;
  slidePeriod(t.ch, t.ch->extraFinePortamento * 4096);
}
void panbrelloWaveform(Tick &t) { t.ch->panbrelloWaveform = t.y; }
void finePatternDelay(Tick &t) { t.ctx->extraTicks = t.y; }
void surround(Tick &t) {
  if (t.y == 0) {
    t.ch->surround = 0;
  } else if (t.y == 1) {
    t.ch->panning = 0x7F800;
    t.ch->surround = -1;
  }
}
void highOffset(Tick &t) { t.ch->highOffset = t.y; }

struct Effect {
  Command onTrigger;  // the row's trigger tick
  Command everyTick;  // every tick of the row, the trigger tick included
};

constexpr Effect kEffects[kNumEffects] = {
    {arpeggioStart, arpeggioOn},                  // 0 arpeggio
    {portamentoSpeed, portamentoUp},              // 1
    {portamentoSpeed, portamentoDown},            // 2
    {tonePortamentoSpeed, tonePortamentoStep},    // 3
    {vibratoStart, vibratoOn},                    // 4
    {volumeSlideStart, tonePortamentoAndSlide},   // 5
    {volumeSlideStart, vibratoAndSlide},          // 6
    {tremoloStart, tremoloOn},                    // 7
    {setPanning, nullptr},                        // 8
    {sampleOffset, nullptr},                      // 9
    {volumeSlideStart, volumeSlide},              // A
    {positionJump, nullptr},                      // B
    {setVolume, nullptr},                         // C
    {patternBreak, nullptr},                      // D
    {nullptr, nullptr},                           // E: extended, below
    {setSpeedOrTempo, nullptr},                   // F
    {setGlobalVolume, nullptr},                   // G
    {globalVolumeSlideStart, globalVolumeSlide},  // H
    {nullptr, nullptr},                           // I
    {nullptr, nullptr},                           // J
    {keyOffNow, nullptr},                         // K
    {envelopePosition, nullptr},                  // L
    {nullptr, nullptr},                           // M
    {nullptr, nullptr},                           // N
    {nullptr, nullptr},                           // O
    {panningSlideStart, panningSlide},            // P
    {nullptr, nullptr},                           // Q
    {multiRetrigStart, multiRetrig},              // R
    {nullptr, nullptr},                           // S
    {tremorStart, tremor},                        // T
    {nullptr, nullptr},                           // U
    {nullptr, nullptr},                           // V
    {nullptr, nullptr},                           // W
    {nullptr, nullptr},                           // X: extended, below
    {panbrelloStart, panbrelloOn},                // Y
    {nullptr, nullptr},                           // Z
};

constexpr Effect kExtendedE[16] = {
    {nullptr, nullptr},                       // E0 (filter)
    {finePortamentoUp, nullptr},              // E1
    {finePortamentoDown, nullptr},            // E2
    {glissandoControl, nullptr},              // E3
    {vibratoWaveform, nullptr},               // E4
    {setFinetune, nullptr},                   // E5
    {patternLoop, nullptr},                   // E6
    {tremoloWaveform, nullptr},               // E7
    {setPanningFine, nullptr},                // E8
    {nullptr, retrigger},                     // E9
    {fineVolumeUp, nullptr},                  // EA
    {fineVolumeDown, nullptr},                // EB
    {nullptr, noteCut},                       // EC
    {nullptr, nullptr},                       // ED note delay: decides the trigger tick
    {patternDelay, nullptr},                  // EE
    {nullptr, nullptr},                       // EF
};

constexpr Effect kExtendedX[16] = {
    {nullptr, nullptr},                             // X0
    {extraFinePortamentoUp, nullptr},               // X1
    {extraFinePortamentoDown, nullptr},             // X2
    {nullptr, nullptr},                             // X3
    {nullptr, nullptr},                             // X4
    {nullptr, panbrelloWaveform},                   // X5
    {finePatternDelay, nullptr},                    // X6
    {nullptr, nullptr},                             // X7
    {nullptr, nullptr},                             // X8
    {nullptr, surround},                            // X9
    {nullptr, highOffset},                          // XA
    {nullptr, nullptr},                             // XB
    {nullptr, nullptr},                             // XC
    {nullptr, nullptr},                             // XD
    {nullptr, nullptr},                             // XE
    {nullptr, nullptr},                             // XF
};

const Effect *findEffect(int code) {
  int number = code >> 4;
  if (number == kEffectE) return &kExtendedE[code & 15];
  if (number == kEffectX) return &kExtendedX[code & 15];
  if (number < kNumEffects && (code & 15) == 0) return &kEffects[number];
  return nullptr;
}

void runEffect(Tick &t) {
  ModChannel *ch = t.ch;
  if (ch->effect != kCodeTremor) ch->tremorMute = 0;
  const Effect *effect = findEffect(ch->effect);
  if (!effect) return;
  bool extended = (ch->effect >> 4) == kEffectE || (ch->effect >> 4) == kEffectX;
  t.x = extended ? (ch->effect & 15) : (ch->param >> 4) & 15;
  t.y = ch->param & 15;
  t.xx = ch->param & 0xFF;
  if (t.trigger && effect->onTrigger) effect->onTrigger(t);
  if (effect->everyTick) effect->everyTick(t);
}

// Note trigger ----------------------------------------------------------------------------------------------

struct Decoded {
  int note;        // 0..95, 96 key off, -1 none
  int instrument;  // 0-based, -1 none
  int code;        // effect code
  int param;       // effect parameter
  int volumeColumn;
};

Decoded decodeCell(const ModContext *ctx, const ModCell &cell) {
  Decoded d;
  d.note = cell.note - 1;
  if (d.note > 96) d.note = -1;
  d.instrument = cell.instrument - 1;
  if (d.instrument >= ctx->numInstruments || d.instrument >= MOD_MAX_INSTRUMENTS) d.instrument = -1;
  int number = cell.effect;
  if (number == kEffectE || number == kEffectX) {
    d.code = number * 16 + (cell.param >> 4);
    d.param = cell.param & 15;
  } else {
    d.code = number * 16;
    d.param = cell.param;
  }
  d.volumeColumn = cell.volumeColumn;
  return d;
}

// Named instrument without a note, or a new note's instrument: fresh envelopes, auto-vibrato and retrigger count.
void restartInstrumentState(ModChannel *ch) {
  ch->keyOff = 0;
  ch->volumeEnvelopeTick = 0;
  ch->panningEnvelopeTick = 0;
  ch->autoVibratoPosition = 0;
  ch->autoVibratoDepth = 0;
  ch->retrigTick = 0;
}

void takeSampleDefaults(const ModContext *ctx, ModChannel *ch, const ModSample *s) {
  ch->volume = s->volume * 4096;
  if (ctx->kind != MOD_KIND_MOD) ch->panning = s->panning * 4096;
}

void triggerNote(ModContext *ctx, ModChannel *ch, const Decoded &d) {
  int period = 0;
  int realNote = -1;
  ModInstrument *named = d.instrument != -1 ? ctx->instruments[d.instrument] : nullptr;
  if (d.note == 96) {
    if (d.instrument != -1) ch->pendingInstrument = named;
    ch->keyOff = -1;
  } else if (d.note >= 0) {
    // Tone portamento glides the sounding sample to the new note instead of starting it again.
    bool restart = !(d.code == kCodeTonePortamento || d.code == kCodeTonePortamentoSlide || d.volumeColumn >= 0xF0);
    if (d.instrument != -1) {
      ch->pendingInstrument = named;
      restartInstrumentState(ch);
      if (ch->instrument != ch->pendingInstrument) restart = true;
    }
    ch->instrument = ch->pendingInstrument;
    if (ch->instrument) ch->sample = ch->instrument->noteSamples[d.note];
    if (!ch->sample) {
      ch->volume = 0;
    } else {
      const ModSample *s = ch->sample;
      if (d.instrument != -1) takeSampleDefaults(ctx, ch, s);
      ch->finetune = s->finetune;
      realNote = d.note + s->relativeNote;
      period = MOD__NoteToPeriod(ctx, realNote, ch->finetune);
      ch->basePeriod = period;
      ch->tonePortamentoTarget = period;
      if (restart) {
        ch->baseNote = realNote;
        ch->position = 0;
        ch->period = period;
        ch->minPeriod = MOD__NoteToPeriod(ctx, 119, 0);
        ch->maxPeriod = MOD__NoteToPeriod(ctx, 0, 0);
        if (!(ch->vibratoWaveform & 4)) ch->vibratoPosition = 0;
        if (!(ch->tremoloWaveform & 4)) ch->tremoloPosition = 0;
      }
    }
  } else if (d.instrument != -1) {
    ch->pendingInstrument = named;
    if (ch->sample) takeSampleDefaults(ctx, ch, ch->sample);
    restartInstrumentState(ch);
  }
  ch->note = d.note;
  ch->realNote = realNote;
  ch->instrumentIndex = d.instrument;
  ch->volumeColumn = d.volumeColumn;
  ch->effect = d.code;
  ch->param = d.param;
  ch->notePeriod = period;
}

void processChannel(ModContext *ctx, ModChannel *ch, const ModCell &cell, int32_t slide) {
  Decoded d = decodeCell(ctx, cell);
  int triggerTick = d.code == kCodeNoteDelay ? d.param : 0;
  Tick t{ctx, ch, slide, ctx->tick == triggerTick, 0, 0, 0, 0};
  if (t.trigger) triggerNote(ctx, ch, d);
  if (ctx->tick >= triggerTick) {  // while a note delay is pending the row's column and effect wait
    runVolumeColumn(t);
    ch->volume = clamp32(ch->volume, 0, kMaxVolume);
    ch->panning = clamp32(ch->panning, 0, kMaxPanning);
    runEffect(t);
  }
  modChannelOutput(ctx, ch, slide, t.modulations);
}

// The pattern at an order position; null past the order list or for a missing pattern.
ModPattern *patternAt(const ModContext *ctx, int order) {
  if (order < 0 || order >= MOD_MAX_ORDERS) return nullptr;
  ModPattern *pattern = ctx->patterns[ctx->orders[order]];
  return (pattern && pattern->cells && pattern->numRows > 0) ? pattern : nullptr;
}

void advance(ModContext *ctx) {
  ctx->tick += 1;
  int speed = ctx->speed > 0 ? ctx->speed : 1;
  if (ctx->tick < speed * (ctx->patternDelay + 1) + ctx->extraTicks) return;
  ctx->tick = 0;
  ctx->patternDelay = 0;
  ctx->extraTicks = 0;
  if (ctx->jumpOrder != -1) {
    ctx->order = ctx->jumpOrder;
    ctx->jumpOrder = -1;
    ctx->row = -1;
    MOD__ResetPatternLoops(ctx);
  }
  if (ctx->breakRow != -1) {
    ctx->row = ctx->breakRow;
    ctx->breakRow = -1;
  } else {
    ctx->row += 1;
  }
  const ModPattern *pattern = patternAt(ctx, ctx->order);
  if (!pattern) {
    ctx->songEnd = -1;
  } else if (ctx->row >= pattern->numRows) {
    ctx->row = 0;
    ctx->order += 1;
    MOD__ResetPatternLoops(ctx);
  }
  if (ctx->order < 0 || ctx->order >= MOD_MAX_ORDERS || ctx->orders[ctx->order] == 255 ||
      ctx->order >= ctx->songLength)
    ctx->songEnd = -1;
}

}  // namespace

int32_t modSlideFraction(int speed) {
  if (speed < 1) speed = 1;
  return static_cast<int32_t>((int64_t{speed - 1} * 4096) / speed);
}

void modProcessTick(ModContext *ctx) {
  int32_t slide = modSlideFraction(ctx->speed);
  const ModPattern *pattern = patternAt(ctx, ctx->order);
  if (pattern) {
    // A row beyond the pattern can only be left behind by a restart; it plays as row 0.
    if (ctx->row < 0 || ctx->row >= pattern->numRows) ctx->row = 0;
    int channels = ctx->numChannels < MOD_MAX_CHANNELS ? ctx->numChannels : MOD_MAX_CHANNELS;
    const ModCell *cells = pattern->cells + static_cast<size_t>(ctx->row) * ctx->numChannels;
    for (int c = 0; c < channels; c++) processChannel(ctx, &ctx->channels[c], cells[c], slide);
  }
  advance(ctx);
  ctx->tickSamples = modTickSamples(ctx);
}

int modCheckSongEnd(ModContext *ctx) {
  if (ctx->songEnd != -1) return -1;
  if (ctx->loopSong == 0) {
    // Played straight through: start over from the top after one tick of silence.
    MOD__Reset(ctx);
    ctx->tickCountdown += ctx->tickSamples > 0 ? ctx->tickSamples : 1;
    return 0;
  }
  int restart = ctx->restartPos;
  if (restart < 0 || restart >= ctx->songLength || restart >= MOD_MAX_ORDERS) restart = 0;
  ctx->order = restart;
  if (restart == 0) {
    MOD__Reset(ctx);
  } else {
    // The restart keeps the row the row advance left; one beyond the restart pattern plays as row 0.
    const ModPattern *pattern = patternAt(ctx, restart);
    if (!pattern || ctx->row < 0 || ctx->row >= pattern->numRows) ctx->row = 0;
  }
  ctx->songEnd = 0;
  return -1;
}

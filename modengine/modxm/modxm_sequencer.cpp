// The sequencer: one tick at a time it reads the current row, starts notes on their trigger tick, runs every
// channel's volume column and effect (modxm_effects.cpp), hands the channel to its output stage, and moves the tick,
// row and order counters on, noticing the end of the song.
#include <cstdint>

#include "modengine/modxm/modxm_effects.h"

namespace {

constexpr int kCodeTonePortamento = modEffectCode(MOD_FX_TONE_PORTAMENTO);
constexpr int kCodeTonePortamentoSlide = modEffectCode(MOD_FX_TONE_PORTAMENTO_VOLUME_SLIDE);
constexpr int kCodeNoteDelay = modEffectCode(MOD_FX_E, MOD_E_NOTE_DELAY);
constexpr int kCodeKeyOff = modEffectCode(MOD_FX_KEY_OFF);

// The classic Amiga range of periods (the player's periods are four times these, with 12 fractional bits).
constexpr int32_t kAmigaHighestPeriod = 113 * 4 * 4096;
constexpr int32_t kAmigaLowestPeriod = 856 * 4 * 4096;

// Note trigger ----------------------------------------------------------------------------------------------

struct Decoded {
    int note;        // 0..95, 96 key off, -1 none
    int instrument;  // 0-based, -1 none
    int code;        // effect code
    int param;       // effect parameter
    int volumeColumn;
};

Decoded decodeCell(const ModContext* ctx, const ModCell& cell) {
    Decoded d;
    d.note = cell.note - 1;
    if (d.note > 96) d.note = -1;
    d.instrument = cell.instrument - 1;
    if (d.instrument >= ctx->numInstruments || d.instrument >= MOD_MAX_INSTRUMENTS) d.instrument = -1;
    int number = cell.effect;
    if (number == MOD_FX_E || number == MOD_FX_X) {
        d.code = modEffectCode(number, cell.param >> 4);
        d.param = cell.param & 15;
    } else {
        d.code = modEffectCode(number);
        d.param = cell.param;
    }
    d.volumeColumn = cell.volumeColumn;
    return d;
}

// Named instrument without a note, or a new note's instrument: fresh envelopes, auto-vibrato and retrigger count.
void restartInstrumentState(ModChannel* ch) {
    ch->keyOff = 0;
    ch->volumeEnvelopeTick = 0;
    ch->panningEnvelopeTick = 0;
    ch->autoVibratoPosition = 0;
    ch->autoVibratoDepth = 0;
    ch->retrigTick = 0;
}

void takeSampleDefaults(const ModContext* ctx, ModChannel* ch, const ModSample* s) {
    ch->volume = s->volume * 4096;
    if (modFormatRules(ctx).samplePanning) ch->panning = s->panning * 4096;
}

// The pitch range slides may reach from a note of this period: see ModFormatRules::lowestPitch.
void setPeriodLimits(ModContext* ctx, ModChannel* ch, int32_t period) {
    ch->minPeriod = MOD__NoteToPeriod(ctx, 119, 0);
    ch->maxPeriod = MOD__NoteToPeriod(ctx, 0, 0);
    switch (modFormatRules(ctx).lowestPitch) {
    case MOD_FLOOR_AMIGA:  // a note beyond the classic range keeps its own period as the limit
        ch->minPeriod = period < kAmigaHighestPeriod ? period : kAmigaHighestPeriod;
        ch->maxPeriod = period > kAmigaLowestPeriod ? period : kAmigaLowestPeriod;
        break;
    case MOD_FLOOR_NONE: ch->maxPeriod = INT32_MAX; break;
    default: break;
    }
}

void triggerNote(ModContext* ctx, ModChannel* ch, const Decoded& d) {
    int period = 0;
    int realNote = -1;
    ModInstrument* named = d.instrument != -1 ? ctx->instruments[d.instrument] : nullptr;
    if (d.note == 96) {
        if (d.instrument != -1) ch->pendingInstrument = named;
        ch->keyOff = -1;
    } else if (d.note >= 0) {
        // Tone portamento glides the sounding sample to the new note instead of starting it again.
        bool glide = d.code == kCodeTonePortamento || d.code == kCodeTonePortamentoSlide || d.volumeColumn >= 0xF0;
        // With the trackers' rules it never starts one: the channel keeps what it plays, if anything.
        bool keepSample = glide && modFormatRules(ctx).tonePortamentoNeverStarts;
        bool restart = !glide;
        if (d.instrument != -1) {
            ch->pendingInstrument = named;
            restartInstrumentState(ch);
            if (ch->instrument != ch->pendingInstrument && !keepSample) restart = true;
        }
        if (!keepSample) {
            ch->instrument = ch->pendingInstrument;
            if (ch->instrument) ch->sample = ch->instrument->noteSamples[d.note];
        }
        if (!ch->sample) {
            ch->volume = 0;
        } else {
            const ModSample* s = ch->sample;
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
                setPeriodLimits(ctx, ch, period);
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

void processChannel(ModContext* ctx, ModChannel* ch, const ModCell& cell, int32_t slide) {
    // S3M cells name their commands by letter; they play as the engine's own.
    Decoded d = decodeCell(ctx, ctx->kind == MOD_KIND_S3M ? modS3mCell(ctx, ch, cell) : cell);
    int triggerTick = d.code == kCodeNoteDelay ? d.param : 0;
    ModTick t{ctx, ch, slide, ctx->tick == triggerTick, 0, 0, 0, 0};
    if (t.trigger) triggerNote(ctx, ch, d);
    // Kxx with the trackers' rules: the key is released on tick xx of the row (K00 at once, on the trigger tick).
    if (d.code == kCodeKeyOff && modFormatRules(ctx).keyOffOnTick && ctx->tick == d.param && ctx->tick != 0)
        ch->keyOff = -1;
    if (ctx->tick >= triggerTick) {  // while a note delay is pending the row's column and effect wait
        modRunVolumeColumn(t);
        ch->volume = modClamp32(ch->volume, 0, kModMaxVolume);
        ch->panning = modClamp32(ch->panning, 0, kModMaxPanning);
        modRunEffect(t);
    }
    modChannelOutput(ctx, ch, slide, t.modulations);
}

// The pattern at an order position; null past the order list or for a missing pattern.
ModPattern* patternAt(const ModContext* ctx, int order) {
    if (order < 0 || order >= MOD_MAX_ORDERS) return nullptr;
    ModPattern* pattern = ctx->patterns[ctx->orders[order]];
    return (pattern && pattern->cells && pattern->numRows > 0) ? pattern : nullptr;
}

void advance(ModContext* ctx) {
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
    bool broke = ctx->breakRow != -1;
    if (broke) {
        ctx->row = ctx->breakRow;
        ctx->breakRow = -1;
    } else {
        ctx->row += 1;
    }
    const ModPattern* pattern = patternAt(ctx, ctx->order);
    if (!pattern) {
        ctx->songEnd = -1;
    } else if (broke && ctx->row >= pattern->numRows) {
        // A break names a row of the pattern it lands in; one past that pattern's end starts it from the top,
        // as all four formats' trackers play it, rather than skipping the pattern.
        ctx->row = 0;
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

void modProcessTick(ModContext* ctx) {
    // With the trackers' rules a slide moves by its whole parameter on each tick after the trigger tick.
    int32_t slide = modFormatRules(ctx).slidesAfterTrigger ? 4096 : modSlideFraction(ctx->speed);
    const ModPattern* pattern = patternAt(ctx, ctx->order);
    if (pattern) {
        // A row beyond the pattern can only be left behind by a restart; it plays as row 0.
        if (ctx->row < 0 || ctx->row >= pattern->numRows) ctx->row = 0;
        int channels = ctx->numChannels < MOD_MAX_CHANNELS ? ctx->numChannels : MOD_MAX_CHANNELS;
        const ModCell* cells = pattern->cells + static_cast<size_t>(ctx->row) * ctx->numChannels;
        for (int c = 0; c < channels; c++) {
            if (ctx->kind == MOD_KIND_IT)
                modItProcessChannel(ctx, &ctx->channels[c], cells[c]);
            else
                processChannel(ctx, &ctx->channels[c], cells[c], slide);
        }
    }
    if (ctx->kind == MOD_KIND_IT) modItProcessBackground(ctx);
    advance(ctx);
    ctx->tickSamples = modTickSamples(ctx);
}

int MOD__NextTick(const ModContext* ctx, int rate, ModNextTick* next) {
    if (!ctx || !next) return 0;
    next->order = ctx->order;
    next->row = ctx->row;
    next->tick = ctx->tick;
    next->rewinds = 0;
    next->silentTick = 0;
    next->tickFrames = modTickFrames(ctx->tempo, rate);
    if (ctx->songEnd != -1) {
        // A row beyond the pattern can only be left behind by a restart; it plays as row 0.
        const ModPattern* pattern = patternAt(ctx, ctx->order);
        if (pattern && (next->row < 0 || next->row >= pattern->numRows)) next->row = 0;
        return -1;
    }
    next->rewinds = -1;
    int restart = ctx->restartPos;
    if (ctx->loopSong == 0 || restart < 0 || restart >= ctx->songLength || restart >= MOD_MAX_ORDERS) restart = 0;
    next->silentTick = ctx->loopSong == 0 ? -1 : 0;
    next->order = restart;
    if (restart == 0) {
        next->row = 0;
        next->tick = 0;
    } else {
        // The restart keeps the row the row advance left; one beyond the restart pattern plays as row 0.
        const ModPattern* pattern = patternAt(ctx, restart);
        if (!pattern || next->row < 0 || next->row >= pattern->numRows) next->row = 0;
    }
    return -1;
}

int modCheckSongEnd(ModContext* ctx) {
    ModNextTick next;
    MOD__NextTick(ctx, ctx->mixRate, &next);
    if (!next.rewinds) return -1;
    if (next.silentTick) {
        // Played straight through: start over from the top after one tick of silence.
        MOD__Reset(ctx);
        ctx->tickCountdown += ctx->tickSamples > 0 ? ctx->tickSamples : 1;
        return 0;
    }
    if (next.order == 0) {
        MOD__Reset(ctx);
    } else {
        ctx->order = next.order;
        ctx->row = next.row;
    }
    ctx->songEnd = 0;
    return -1;
}

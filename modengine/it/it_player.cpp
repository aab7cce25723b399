// The IT player's notes: a cell's note, instrument and note events on their trigger tick, the new note action
// that hands a sounding note to a background voice, the duplicate check that ends the notes a new one replaces,
// and the background voices' own tick. The voices sit behind the song's channels in the context's channel array
// and are mixed with them.
#include <cstdint>
#include <cstring>

#include "modengine/it/it_player.h"

namespace {

ModChannel* backgroundVoices(ModContext* ctx) { return ctx->channels + ctx->numChannels; }

bool sounding(const ModChannel* ch) { return ch->sample != nullptr && ch->instrument != nullptr; }

// A random offset in -range..range from the song's seeded generator, so renders repeat; of its state it takes
// bits 16..30, 0..32767.
int32_t swing(ModContext* ctx, int32_t range) {
    if (range <= 0) return 0;
    int32_t random = static_cast<int32_t>(modNextRandom(ctx) >> 16 & 0x7FFF);
    return random % (2 * range + 1) - range;
}

// What a note action does to a voice.
void applyAction(ModChannel* v, int action) {
    switch (action) {
    case MOD_NNA_CUT: modItCutNote(v); break;
    case MOD_NNA_NOTE_OFF: modItReleaseKey(v); break;
    case MOD_NNA_FADE: v->noteFade = -1; break;
    default: break;
    }
}

// A free background voice, or the quietest one, which gives way.
ModChannel* freeVoice(ModContext* ctx) {
    ModChannel* voices = backgroundVoices(ctx);
    ModChannel* quietest = &voices[0];
    for (int k = 0; k < MOD_BACKGROUND_VOICES; ++k) {
        if (!voices[k].background) return &voices[k];
        if (voices[k].outVolume < quietest->outVolume) quietest = &voices[k];
    }
    return quietest;
}

// The sounding note of the channel continues in a background voice, under its new note action.
void moveToBackground(ModContext* ctx, ModChannel* ch, int owner) {
    if (!sounding(ch) || ch->newNoteAction == MOD_NNA_CUT) return;
    ModChannel* v = freeVoice(ctx);
    // The voice keeps its mixer state too, so it continues from where the channel's sound was without a click;
    // the channel itself then starts afresh and its click is smoothed as any note change.
    *v = *ch;
    v->background = -1;
    v->owner = owner;
    applyAction(v, ch->newNoteAction);
    ch->mixSample = nullptr;
    ch->mixLastLeft = 0;
    ch->mixLastRight = 0;
    ch->sample = nullptr;
}

// The duplicate check: background notes of this channel that the new note replaces end as the instrument says.
void checkDuplicates(ModContext* ctx, int owner, const ModInstrument* ins, int note, const ModSample* sample) {
    if (!ins || ins->duplicateCheck == MOD_DCT_OFF) return;
    ModChannel* voices = backgroundVoices(ctx);
    for (int k = 0; k < MOD_BACKGROUND_VOICES; ++k) {
        ModChannel* v = &voices[k];
        if (!v->background || v->owner != owner || v->instrument != ins) continue;
        bool same = ins->duplicateCheck == MOD_DCT_INSTRUMENT ||
                    (ins->duplicateCheck == MOD_DCT_NOTE && v->itNote == note) ||
                    (ins->duplicateCheck == MOD_DCT_SAMPLE && v->sample == sample);
        if (same) applyAction(v, ins->duplicateAction);
    }
}

// Fresh envelopes, unless an envelope carries on from the instrument's last note.
void restartEnvelopes(ModChannel* ch, const ModInstrument* ins, bool sameInstrument) {
    for (int e = 0; e < 3; ++e)
        if (!sameInstrument || !(ins->itEnv[e].flags & MOD_ENV_CARRY)) ch->itEnvTick[e] = 0;
    ch->autoVibratoPosition = 0;
    ch->autoVibratoDepth = 0;
}

void startNote(ModContext* ctx, ModChannel* ch, int owner, int note, bool named) {
    ModInstrument* ins = ch->pendingInstrument;
    if (!ins) return;
    ModSample* s = ins->itNoteSamples[note];
    int played = ins->noteMap[note];
    checkDuplicates(ctx, owner, ins, played, s);
    moveToBackground(ctx, ch, owner);
    if (!s || !s->data) {
        ch->sample = nullptr;
        return;
    }
    bool sameInstrument = ch->instrument == ins;
    ch->instrument = ins;
    ch->sample = s->sustainLoop ? s->sustainLoop : s;
    ch->itNote = played;
    ch->position = 0;
    ch->keyOff = 0;
    ch->noteFade = 0;
    ch->itFade = kItFadeFull;
    ch->retrigTick = 0;
    ch->newNoteAction = ins->newNoteAction;
    ch->envelopesOff = 0;
    restartEnvelopes(ch, ins, sameInstrument);
    if (named) ch->volume = s->volume * 4096;
    ch->instrumentVolume = ins->globalVolume * (100 + swing(ctx, ins->randomVolume)) / 100;
    if (ins->defaultPanning >= 0) {
        ch->panning = ins->defaultPanning * kItPanningUnit;
        ch->surround = 0;
    }
    if (s->ownPanning) {
        ch->panning = s->panning * 4096;
        ch->surround = 0;
    }
    if (ins->randomPanning > 0)
        ch->panning = modClamp32(ch->panning + swing(ctx, ins->randomPanning) * kItPanningUnit, 0, kModMaxPanning);
    if (ins->filterCutoff >= 0) ch->filterCutoff = ins->filterCutoff;
    if (ins->filterResonance >= 0) ch->filterResonance = ins->filterResonance;
    modItFilterSet(ctx, ch, ch->filterCutoff, ch->filterResonance);
    ch->finetune = s->finetune;
    ch->baseNote = played - 12 + s->relativeNote;
    ch->period = MOD__NoteToPeriod(ctx, ch->baseNote, ch->finetune);
    ch->basePeriod = ch->period;
    ch->tonePortamentoTarget = ch->period;
    ch->notePeriod = ch->period;
    if (!(ch->vibratoWaveform & 4)) ch->vibratoPosition = 0;
    if (!(ch->tremoloWaveform & 4)) ch->tremoloPosition = 0;
}

// The sample an instrument plays for a note as the channel holds it: its sustain-loop form while the key is
// down.
ModSample* heldSample(ModSample* s, bool keyDown) { return keyDown && s->sustainLoop ? s->sustainLoop : s; }

// The period of the same note on another sample: the sample's own speed moves the pitch, by a difference of
// linear periods or a ratio of Amiga ones.
int32_t periodOnSample(ModContext* ctx, const ModChannel* ch, int note, const ModSample* from, const ModSample* to) {
    int32_t before = MOD__NoteToPeriod(ctx, note - 12 + from->relativeNote, from->finetune);
    int32_t after = MOD__NoteToPeriod(ctx, note - 12 + to->relativeNote, to->finetune);
    if (ctx->songFlags & MOD_SONG_LINEAR) return ch->period + (after - before);
    if (before <= 0) return ch->period;
    return static_cast<int32_t>(int64_t{ch->period} * after / before);
}

// A glide whose cell names an instrument: that instrument's sample for the note takes over the sounding note
// where it is, without a restart. The voice keeps its frequency, or, with the song's compatible portamento, keeps
// its pitch relative to the sample (the frequency scaled by the new sample's speed over the old one's) and
// restarts its envelopes.
void takeOverGlide(ModContext* ctx, ModChannel* ch, int note) {
    ModInstrument* ins = ch->pendingInstrument;
    ModSample* s = ins->itNoteSamples[note];
    if (!s || !s->data) return;
    bool compatible = (ctx->itFlags & kItFlagLinkedPortamento) != 0;
    ModSample* own = ch->sample;
    bool sameSample = own == s || own == s->sustainLoop;
    if (compatible) restartEnvelopes(ch, ins, ch->instrument == ins);
    ch->volume = s->volume * 4096;
    if (sameSample && ch->instrument == ins) return;
    // The sounding sample's own settings: a sustain-loop form carries those of the sample it was made from.
    for (int n = 0; n < MOD_IT_NOTES; ++n) {
        ModSample* candidate = ch->instrument->itNoteSamples[n];
        if (candidate && candidate->sustainLoop == own) {
            own = candidate;
            break;
        }
    }
    if (compatible && !sameSample) ch->period = periodOnSample(ctx, ch, ch->itNote, own, s);
    ch->sample = heldSample(s, ch->keyOff == 0);
    ch->finetune = s->finetune;
    ch->newNoteAction = ins->newNoteAction;
    // A glide draws no new random swing: the one the note started with carries over to the new instrument.
    const ModInstrument* before = ch->instrument;
    ch->instrumentVolume =
        before->globalVolume > 0 ? ch->instrumentVolume * ins->globalVolume / before->globalVolume : ins->globalVolume;
    ch->instrument = ins;
}

// A note with tone portamento: the sounding sample glides to it, or the named instrument's sample for it.
void glideTo(ModContext* ctx, ModChannel* ch, int note, bool named) {
    if (!sounding(ch)) return;
    if (named) takeOverGlide(ctx, ch, note);
    const ModSample* s = ch->sample;
    int played = ch->instrument->noteMap[note];
    ch->tonePortamentoTarget = MOD__NoteToPeriod(ctx, played - 12 + s->relativeNote, s->finetune);
    ch->itNote = played;
    ch->baseNote = played - 12 + s->relativeNote;
}

void triggerCell(ModContext* ctx, ModChannel* ch, int owner, const ModCell& cell) {
    int instrument = cell.instrument - 1;
    bool named = instrument >= 0 && instrument < ctx->numInstruments && ctx->instruments[instrument];
    if (named) ch->pendingInstrument = ctx->instruments[instrument];
    ch->notePeriod = 0;
    if (cell.note >= 1 && cell.note <= MOD_IT_NOTES) {
        if (modItGlides(cell) && sounding(ch))
            glideTo(ctx, ch, cell.note - 1, named);
        else
            startNote(ctx, ch, owner, cell.note - 1, named || ch->instrument != ch->pendingInstrument);
    } else if (cell.note == kItNoteOff) {
        modItReleaseKey(ch);
    } else if (cell.note == kItNoteCut) {
        modItCutNote(ch);
    } else if (cell.note == kItNoteFade) {
        ch->noteFade = -1;
    } else if (named && ch->sample) {
        // An instrument alone sets the sounding sample's volume again.
        const ModSample* s = ch->sample;
        ch->volume = s->volume * 4096;
    }
}

}  // namespace

void modItReleaseKey(ModChannel* ch) {
    ch->keyOff = -1;
    const ModInstrument* ins = ch->instrument;
    // Without a volume envelope, or with one that loops, a released note fades.
    if (ins && (!(ins->itEnv[0].flags & MOD_ENV_ON) || (ins->itEnv[0].flags & MOD_ENV_LOOP))) ch->noteFade = -1;
    // The sustain loop lets go: the sample plays on as its own frames, the unrolled way back mapped to its frame.
    ModSample* s = ch->sample;
    if (!s || !ins) return;
    for (int n = 0; n < MOD_IT_NOTES; ++n) {
        ModSample* own = ins->itNoteSamples[n];
        if (!own || own->sustainLoop != s) continue;
        uint32_t frame = ch->position >> 12;
        uint32_t fraction = ch->position & 0xFFF;
        uint32_t end = static_cast<uint32_t>(own->sustainEnd);
        if (frame >= end) frame = 2 * end - 1 - frame < end ? 2 * end - 1 - frame : end - 1;
        uint32_t last = own->length > 0 ? static_cast<uint32_t>(own->length) : 0;
        ch->position = frame < last ? (frame << 12 | fraction) : last << 12;
        ch->sample = own;
        return;
    }
}

void modItCutNote(ModChannel* ch) {
    ch->volume = 0;
    ch->sample = nullptr;
    if (ch->background) ch->background = 0;
}

void modItPastNotes(ModContext* ctx, const ModChannel* ch, int action) {
    int owner = static_cast<int>(ch - ctx->channels);
    ModChannel* voices = backgroundVoices(ctx);
    for (int k = 0; k < MOD_BACKGROUND_VOICES; ++k)
        if (voices[k].background && voices[k].owner == owner) applyAction(&voices[k], action);
}

void modItReset(ModContext* ctx) {
    ctx->globalVolume = ctx->songVolume * kItGlobalVolumeUnit;
    for (int c = 0; c < MOD_MAX_VOICES; ++c) {
        ModChannel* ch = &ctx->channels[c];
        int pan = c < MOD_MAX_CHANNELS ? ctx->channelPanning[c] & 0x7F : 32;
        ch->panning = (pan <= 64 ? pan : 32) * kItPanningUnit;
        ch->surround = pan == 100 ? -1 : 0;
        ch->outPanning = ch->panning;
        ch->channelVolume = (c < MOD_MAX_CHANNELS ? ctx->itChannelVolume[c] : 64) * kItChannelVolumeUnit;
        ch->itNote = -1;
        ch->itFade = kItFadeFull;
        ch->instrumentVolume = 128;
        ch->filterCutoff = 127;
        ch->filterResonance = 0;
    }
}

void modItProcessChannel(ModContext* ctx, ModChannel* ch, const ModCell& cell) {
    int owner = static_cast<int>(ch - ctx->channels);
    // SDx delays the note, its volume column and its command to tick x of the row.
    bool delayed = cell.effect == kItExtended && (cell.param >> 4) == 0xD;
    int triggerTick = delayed ? (cell.param & 15) : 0;
    ModTick t{ctx, ch, 4096, ctx->tick == triggerTick, 0, 0, 0, 0};
    if (t.trigger) {
        triggerCell(ctx, ch, owner, cell);
        ch->volumeColumn = cell.volumeColumn;
        ch->effect = cell.effect;
        ch->param = cell.param;
    }
    if (ctx->tick >= triggerTick) {
        modItRunVolumeColumn(t);
        modItRunEffect(t);
    }
    modItChannelOutput(ctx, ch, t.modulations);
}

void modItProcessBackground(ModContext* ctx) {
    ModChannel* voices = backgroundVoices(ctx);
    for (int k = 0; k < MOD_BACKGROUND_VOICES; ++k)
        if (voices[k].background) modItChannelOutput(ctx, &voices[k], 0);
}

int modMixedChannels(const ModContext* ctx) {
    int channels = ctx->numChannels < MOD_MAX_CHANNELS ? ctx->numChannels : MOD_MAX_CHANNELS;
    return ctx->kind == MOD_KIND_IT ? channels + MOD_BACKGROUND_VOICES : channels;
}

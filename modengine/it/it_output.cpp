// The output stage of an IT voice, once per tick: the instrument's envelopes walked point by point (loops,
// sustain loops held while the key is down), the fade, then volume, panning and pitch with their modulations,
// the sample's auto-vibrato, the pitch-pan separation and the filter envelope. A background voice that has
// faded out or run past its sample's end is set free here.
#include <cmath>
#include <cstdint>

#include "modengine/it/it_player.h"

namespace {

// The envelope's value at a tick: straight lines between its points, the last point's value after it.
int envelopeValue(const ModItEnvelope& e, int tick) {
    const ModItEnvPoint* p = e.points;
    int last = e.numPoints - 1;
    if (tick >= p[last].tick) return p[last].value;
    int k = 0;
    while (k < last - 1 && tick >= p[k + 1].tick) ++k;
    int span = p[k + 1].tick - p[k].tick;
    if (span <= 0 || tick <= p[k].tick) return p[k].value;
    return p[k].value + (p[k + 1].value - p[k].value) * (tick - p[k].tick) / span;
}

// One tick on: a sustain loop holds while the key is down, a loop always; returns true once the envelope has
// passed its last point without a loop to hold it.
bool envelopeStep(const ModItEnvelope& e, int32_t* tick, bool released) {
    *tick += 1;
    if ((e.flags & MOD_ENV_SUSTAIN_LOOP) && !released) {
        if (*tick > e.points[e.sustainEnd].tick) *tick = e.points[e.sustainStart].tick;
        return false;
    }
    if (e.flags & MOD_ENV_LOOP) {
        if (*tick > e.points[e.loopEnd].tick) *tick = e.points[e.loopStart].tick;
        return false;
    }
    int end = e.points[e.numPoints - 1].tick;
    if (*tick > end) {
        *tick = end;
        return true;
    }
    return false;
}

void runEnvelopes(ModChannel* ch, const ModInstrument* ins) {
    static constexpr int kNeutral[3] = {64, 0, 0};
    bool released = ch->keyOff != 0;
    for (int e = 0; e < 3; ++e) {
        const ModItEnvelope& env = ins->itEnv[e];
        if (!(env.flags & MOD_ENV_ON) || (ch->envelopesOff & (1 << e))) {
            ch->itEnvValue[e] = kNeutral[e];
            continue;
        }
        ch->itEnvValue[e] = envelopeValue(env, ch->itEnvTick[e]);
        bool ended = envelopeStep(env, &ch->itEnvTick[e], released);
        // A volume envelope that has run out fades the note, and ends it at once if it ends at 0.
        if (e == 0 && ended) {
            ch->noteFade = -1;
            if (ch->itEnvValue[0] == 0) ch->itFade = 0;
        }
    }
}

void volumeStage(ModContext* ctx, ModChannel* ch, const ModSample* s, int modulations) {
    ch->volume = modClamp32(ch->volume, 0, kModMaxVolume);
    int64_t v = ch->volume;
    if (modulations & MOD_MODULATE_TREMOLO) {
        int w = modWave(modWaveOf(ch->tremoloWaveform), (ch->tremoloPosition >> 12) & 63);
        ch->tremoloPosition = (ch->tremoloPosition + ch->tremoloSpeed * 4096) & 0x3FFFF;
        v = modClamp32(static_cast<int32_t>(v + w * 64 * ch->tremoloDepth), 0, kModMaxVolume);
    }
    if (ch->tremorMute) v = 0;
    if (ch->noteFade) {
        int fade = ch->instrument ? ch->instrument->itFadeout : 0;
        ch->itFade = ch->itFade > fade ? ch->itFade - fade : 0;
    }
    // Note volume, the sample's and the instrument's volume, the envelope, the fade: 64 * 64 * 128 * 64 * 1024.
    v = v * s->globalVolume >> 6;
    v = v * modClamp32(ch->instrumentVolume, 0, 128) >> 7;
    v = v * modClamp32(ch->itEnvValue[0], 0, 64) >> 6;
    v = v * ch->itFade >> 10;
    v = v * (ctx->globalVolume < 0 ? 0 : ctx->globalVolume) >> 18;
    v = v * modClamp32(ch->channelVolume, 0, 4096) >> 12;
    // The song's mixing volume: 64 mixes as MOD and XM songs do, the usual 48 a quarter lower.
    v = v * modClamp32(ctx->mixVolume, 0, 128) >> 6;
    v = v * ctx->masterVolume >> 12;
    ch->outVolume = static_cast<int32_t>(v > kModMaxOutVolume ? kModMaxOutVolume : v);
    // The two sides always add up to the voice's volume.
    modSplitStereo(ctx, ch, ch->outVolume, true);
}

void panningStage(ModChannel* ch, const ModInstrument* ins, int modulations) {
    ch->panning = modClamp32(ch->panning, 0, kModMaxPanning);
    int32_t p = ch->panning * 256 / 255;  // 0..0x100000; 64 panning units of 0x4000
    if (ins->pitchPanSeparation != 0 && ch->itNote >= 0)
        p += (ch->itNote - ins->pitchPanCentre) * ins->pitchPanSeparation * 0x4000 / 8;
    p = modClamp32(p, 0, kModMaxOutPanning);
    if (modulations & MOD_MODULATE_PANBRELLO) {
        int w = modWave(modWaveOf(ch->panbrelloWaveform), (ch->panbrelloPosition >> 2) & 63);
        ch->panbrelloPosition = (ch->panbrelloPosition + ch->panbrelloSpeed) & 0xFF;
        p = modClamp32(p + w * ch->panbrelloDepth * 0x4000 / 64, 0, kModMaxOutPanning);
    }
    // The panning envelope moves the panning as far as the nearer side allows.
    int32_t e = ch->itEnvValue[1];
    int32_t room = p < 0x80000 ? p : kModMaxOutPanning - p;
    p = modClamp32(p + static_cast<int32_t>(int64_t{e} * room / 32), 0, kModMaxOutPanning);
    ch->outPanning = p;
}

// The pitch envelope in half semitones (32 linear period units each), the filter envelope as a share of the cutoff.
int32_t pitchEnvelope(ModContext* ctx, ModChannel* ch, const ModInstrument* ins, int32_t period) {
    int32_t e = ch->itEnvValue[2];
    if (ins->itEnv[2].flags & MOD_ENV_FILTER) {
        if ((ins->itEnv[2].flags & MOD_ENV_ON) && !(ch->envelopesOff & 4))
            modItFilterSet(ctx, ch, ch->filterCutoff * (e + 32) / 64, ch->filterResonance);
        return period;
    }
    if (e == 0) return period;
    if (ctx->songFlags & MOD_SONG_LINEAR) return period - e * 32 * 4096;
    return static_cast<int32_t>(period * std::exp2(-e / 24.0));
}

int32_t autoVibrato(ModChannel* ch, const ModSample* s) {
    if (s->vibDepth == 0 || s->vibSpeed == 0) return 0;
    // The depth grows by the sweep each tick, up to the sample's depth (8 fractional bits): a sweep of 0 never
    // lets it start.
    int32_t full = s->vibDepth * 256;
    ch->autoVibratoDepth += s->vibSweep;
    if (ch->autoVibratoDepth > full) ch->autoVibratoDepth = full;
    ch->autoVibratoPosition = (ch->autoVibratoPosition + s->vibSpeed) & 0xFF;
    int w = modWave(modWaveOf(s->vibType), ch->autoVibratoPosition >> 2);
    // Depth 64 swings the pitch by about a semitone (64 linear period units) each way.
    return static_cast<int32_t>(int64_t{w} * ch->autoVibratoDepth / 8);
}

void periodStage(ModContext* ctx, ModChannel* ch, const ModInstrument* ins, const ModSample* s, int modulations) {
    int32_t out = ch->period;
    if (modulations & MOD_MODULATE_ARPEGGIO) {
        if (ch->arpeggioTick == 1) out = ch->arpeggioPeriod1;
        if (ch->arpeggioTick == 2) out = ch->arpeggioPeriod2;
    }
    if (ch->glissando) out = MOD__NoteToPeriod(ctx, MOD__PeriodToNote(ctx, out, ch->finetune), ch->finetune);
    if (modulations & MOD_MODULATE_VIBRATO) {
        int w = modWave(modWaveOf(ch->vibratoWaveform), (ch->vibratoPosition >> 12) & 63);
        ch->vibratoPosition = (ch->vibratoPosition + ch->vibratoSpeed * 4096) & 0x3FFFF;
        out += w * 32 * ch->vibratoDepth;  // Hx8: half a semitone each way
    }
    out -= autoVibrato(ch, s);
    out = pitchEnvelope(ctx, ch, ins, out);
    ch->outPeriod = out > 1 ? out : 1;
}

// A background voice ends once nothing of it can be heard any more.
void freeWhenSilent(ModChannel* ch) {
    if (!ch->background) return;
    const ModSample* s = ch->sample;
    bool ended = !s || (!(s->playFlags & MOD_PLAY_LOOP) && (ch->position >> 12) >= uint32_t(s->length));
    if (ended || ch->itFade == 0) modItCutNote(ch);
}

}  // namespace

void modItChannelOutput(ModContext* ctx, ModChannel* ch, int modulations) {
    const ModInstrument* ins = ch->instrument;
    const ModSample* s = ch->sample;
    if (ins && s) {
        runEnvelopes(ch, ins);
        panningStage(ch, ins, modulations);
        volumeStage(ctx, ch, s, modulations);
        periodStage(ctx, ch, ins, s, modulations);
        modPeriodToStep(ctx, ch->outPeriod, &ch->step);
    }
    freeWhenSilent(ch);
}

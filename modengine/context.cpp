// The context: creation, loading, rewinding, the player's settings and destruction.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "modengine/engine_internal.h"

namespace {

// Defaults for a song header that gives a speed or tempo of 0, which the player could not divide by.
constexpr int32_t kFallbackSpeed = 6;
constexpr int32_t kFallbackTempo = 125;

// Master volume is a 0..256 scale; beyond 32767 (128 times unity) the output stage's
// ((V >> 6) * masterVolume) would no longer fit in 32 bits.
constexpr int kMaxMasterVolume = 32767;

// Any fixed seed: renders stay repeatable.
constexpr uint32_t kRandomSeed = 0x2545F491u;

void resetChannel(ModChannel* ch, int32_t panning) {
    std::memset(ch, 0, sizeof(*ch));
    ch->note = -1;
    ch->realNote = -1;
    ch->instrumentIndex = -1;
    ch->channelVolume = 4096;
    ch->panning = panning;
    ch->outPanning = panning;
    ch->retrigInterval = 1;
    ch->retrigVolume = 1;
    ch->fadeoutVolume = 0x10000;
}

// The rules of each song kind, by field: zeroParameterIsMemory, speedLimit, tremoloScale, samplePanning,
// finetuneCommand, halfRangePanning, amigaChannelPanning, amigaClock; then the tracker rules keyOffOnTick,
// arpeggio, slidesAfterTrigger, tonePortamentoNeverStarts, lowestPitch; then the later formats' rules
// songStartValues, sharedEffectMemory, fastSlidesFromSong, loopStartMovesOn, levelByChannelCount,
// levelByMasterVolume (off unless given), levelShare (4096 unless given).
constexpr ModFormatRules kModRules = {
    false, 32, 64, false, true, true, true, 3546894.6, false, MOD_ARPEGGIO_OWN, false, false, MOD_FLOOR_NOTE_0};
constexpr ModFormatRules kXmRules = {
    true, 31, 128, true, false, false, false, 3579364.0, false, MOD_ARPEGGIO_OWN, false, false, MOD_FLOOR_NOTE_0};
// As the trackers that wrote them played them: the Amiga tracker for MOD songs, the PC tracker for XM songs.
constexpr ModFormatRules kModTrackerRules = {
    false,           32,    64,    false, true,  true, true, 3546894.6, false, MOD_ARPEGGIO_BY_TICK, true, true,
    MOD_FLOOR_AMIGA, false, false, false, false, true};
constexpr ModFormatRules kXmTrackerRules = {
    true,           31,    128,   true,  false, false, false, 3579364.0, true, MOD_ARPEGGIO_BY_TICKS_LEFT, true, true,
    MOD_FLOOR_NONE, false, false, false, false, false, false, 3107};
// S3M: the PC tracker's period clock (14317056 Hz / 4) and the song's own start values; with the trackers' rules
// the arpeggio follows the row's tick, slides wait for the ticks after the trigger tick and the level follows the
// song's master volume.
constexpr ModFormatRules kS3mRules = {
    true, 31,   128,   false, true, true, false, 3579264.0, false, MOD_ARPEGGIO_OWN, false, false, MOD_FLOOR_NOTE_0,
    true, true, false, true};
constexpr ModFormatRules kS3mTrackerRules = {
    true, 31,   128,  false, true,  true, false, 3579264.0, false, MOD_ARPEGGIO_BY_TICK, true, true, MOD_FLOOR_NOTE_0,
    true, true, true, true,  false, true};
// IT songs run their own commands (it_effects.cpp); of these rules they share the clock, the centred start and
// slides that wait for the tick after the trigger, in both modes.
constexpr ModFormatRules kItRules = {
    true, 0, 128, true, false, false, false, 3579364.0, false, MOD_ARPEGGIO_BY_TICK, true, false, MOD_FLOOR_NOTE_0};

}  // namespace

const ModFormatRules& modFormatRules(const ModContext* ctx) {
    if (ctx->kind == MOD_KIND_MOD) return ctx->trackerRules ? kModTrackerRules : kModRules;
    if (ctx->kind == MOD_KIND_S3M) return ctx->trackerRules ? kS3mTrackerRules : kS3mRules;
    if (ctx->kind == MOD_KIND_IT) return kItRules;
    return ctx->trackerRules ? kXmTrackerRules : kXmRules;
}

ModContext* MOD__Create() {
    ModContext* ctx = static_cast<ModContext*>(std::calloc(1, sizeof(ModContext)));
    if (!ctx) return nullptr;
    ctx->kind = MOD_KIND_NONE;
    ctx->mixRate = 44100;
    ctx->loopSong = -1;
    ctx->autoGain = -1;
    ctx->separation = MOD_FULL_SEPARATION;
    ctx->masterVolume = 4096;
    return ctx;  // calloc leaves every pattern, instrument and sample pointer null
}

int MOD__Destroy(ModContext* ctx) {
    if (!ctx) return 0;
    MOD__Unload(ctx);
    std::free(ctx);
    return -1;
}

int MOD__Load(ModContext* ctx, const void* data, size_t size) {
    if (!ctx) return 0;
    MOD__Unload(ctx);  // the old song is gone whatever follows
    if (MOD__LoadXM(ctx, data, size)) {
        ctx->kind = MOD_KIND_XM;  // before the reset, which reads it
        MOD__Reset(ctx);
        return -1;
    }
    // Before MOD, whose signature table accepts four spaces at offset 1080, where an S3M file may hold anything.
    if (MOD__LoadS3M(ctx, data, size)) {
        ctx->kind = MOD_KIND_S3M;
        MOD__Reset(ctx);
        return -1;
    }
    if (MOD__LoadIT(ctx, data, size)) {
        ctx->kind = MOD_KIND_IT;
        MOD__Reset(ctx);
        return -1;
    }
    if (MOD__LoadMOD(ctx, data, size)) {
        ctx->kind = MOD_KIND_MOD;
        MOD__Reset(ctx);
        return -1;
    }
    ctx->kind = MOD_KIND_NONE;
    return 0;
}

int MOD__Reset(ModContext* ctx) {
    if (!ctx || ctx->kind == MOD_KIND_NONE) return 0;
    ctx->songEnd = 0;
    ctx->tick = 0;
    ctx->speed = ctx->defaultSpeed > 0 ? ctx->defaultSpeed : kFallbackSpeed;
    ctx->tempo = ctx->defaultTempo > 0 ? ctx->defaultTempo : kFallbackTempo;
    ctx->tickSamples = modTickSamples(ctx);
    ctx->tickCountdown = 0;
    ctx->row = 0;
    ctx->jumpOrder = -1;
    ctx->breakRow = -1;
    ctx->patternDelay = 0;
    ctx->extraTicks = 0;
    ctx->order = 0;
    const ModFormatRules& rules = modFormatRules(ctx);
    ctx->globalVolume = rules.songStartValues ? modClamp32(ctx->songVolume, 0, 64) * 4096 : kModMaxVolume;
    ctx->globalVolumeSlide = 0;
    ctx->gain = MOD_UNITY_GAIN;
    ctx->limiterGain = MOD_UNITY_GAIN << 4;
    ctx->limiterHold = 0;
    ctx->clampCount = 0;
    ctx->declickLeft = 0;
    ctx->declickRight = 0;
    ctx->randomState = kRandomSeed;
    for (int i = 0; i < MOD_MAX_VOICES; ++i) {
        int32_t panning = 0x80000;
        if (rules.songStartValues) {
            // The song's own panning is for its channels; background voices take theirs from the note they carry.
            if (i < MOD_MAX_CHANNELS) panning = ctx->channelPanning[i] * 4096;
        } else if (rules.amigaChannelPanning) {
            // Left, right, right, left.
            static const int32_t kAmigaPanning[4] = {0, kModMaxPanning, kModMaxPanning, 0};
            panning = kAmigaPanning[i % 4];
        }
        resetChannel(&ctx->channels[i], panning);
    }
    MOD__ResetPatternLoops(ctx);
    if (ctx->kind == MOD_KIND_IT) modItReset(ctx);
    return -1;
}

int MOD__ResetPatternLoops(ModContext* ctx) {
    if (!ctx) return 0;
    for (ModChannel& ch : ctx->channels) {
        ch.loopCount = 0;
        ch.loopRow = 0;
    }
    return -1;
}

int MOD__SetVolume(ModContext* ctx, int volume) {
    if (!ctx) return 0;
    if (volume < 0) volume = 0;
    if (volume > kMaxMasterVolume) volume = kMaxMasterVolume;
    ctx->masterVolume = volume * 4096 / 256;
    return -1;
}

int MOD__SetRate(ModContext* ctx, int rate) {
    if (!ctx) return 0;
    ctx->mixRate = rate > 0 ? rate : 44100;
    return -1;
}

int MOD__SetLoop(ModContext* ctx, int flag) {
    if (!ctx) return 0;
    ctx->loopSong = flag;
    return -1;
}

int MOD__SetAutoGain(ModContext* ctx, int flag) {
    if (!ctx) return 0;
    ctx->autoGain = flag;
    return -1;
}

int MOD__SetTrackerRules(ModContext* ctx, int flag) {
    if (!ctx) return 0;
    ctx->trackerRules = flag;
    return -1;
}

int MOD__SetSeparation(ModContext* ctx, int percent) {
    if (!ctx) return 0;
    ctx->separation = percent < 0 ? 0 : (percent > MOD_FULL_SEPARATION ? MOD_FULL_SEPARATION : percent);
    return -1;
}

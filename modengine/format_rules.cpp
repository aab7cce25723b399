// The rules of each song kind (where MOD, S3M, XM and IT songs play differently) and the level a song is mixed
// at, which follows some of them.
#include <cstdint>

#include "modengine/engine_internal.h"

namespace {

// Each table lists its choices by name; a tracker's table starts from the engine's own table of its format and
// names what the tracker did differently.

// MOD songs: the Amiga's clock, channels panned left, right, right, left, and the Amiga tracker's commands.
constexpr ModFormatRules modRules() {
    ModFormatRules r{};
    r.zeroParameterIsMemory = false;
    r.speedLimit = 32;
    r.tremoloScale = 64;
    r.samplePanning = false;
    r.finetuneCommand = true;
    r.halfRangePanning = true;
    r.amigaChannelPanning = true;
    r.amigaClock = 3546894.6;
    r.keyOffOnTick = false;
    r.arpeggio = MOD_ARPEGGIO_OWN;
    r.slidesAfterTrigger = false;
    r.tonePortamentoNeverStarts = false;
    r.lowestPitch = MOD_FLOOR_NOTE_0;
    return r;
}

// As the Amiga tracker played MOD songs.
constexpr ModFormatRules modTrackerRules() {
    ModFormatRules r = modRules();
    r.arpeggio = MOD_ARPEGGIO_BY_TICK;
    r.slidesAfterTrigger = true;
    r.tonePortamentoNeverStarts = true;
    r.lowestPitch = MOD_FLOOR_AMIGA;
    r.levelByChannelCount = true;
    return r;
}

// XM songs: parameter memories, the PC's clock, centred channels and the samples' own panning.
constexpr ModFormatRules xmRules() {
    ModFormatRules r{};
    r.zeroParameterIsMemory = true;
    r.speedLimit = 31;
    r.tremoloScale = 128;
    r.samplePanning = true;
    r.finetuneCommand = false;
    r.halfRangePanning = false;
    r.amigaChannelPanning = false;
    r.amigaClock = 3579364.0;
    r.keyOffOnTick = false;
    r.arpeggio = MOD_ARPEGGIO_OWN;
    r.slidesAfterTrigger = false;
    r.tonePortamentoNeverStarts = false;
    r.lowestPitch = MOD_FLOOR_NOTE_0;
    return r;
}

// As the PC tracker played XM songs.
constexpr ModFormatRules xmTrackerRules() {
    ModFormatRules r = xmRules();
    r.keyOffOnTick = true;
    r.arpeggio = MOD_ARPEGGIO_BY_TICKS_LEFT;
    r.slidesAfterTrigger = true;
    r.tonePortamentoNeverStarts = true;
    r.lowestPitch = MOD_FLOOR_NONE;
    r.levelShare = 3107;  // 2.4 dB below the engine's level, at any channel count
    return r;
}

// S3M songs: the PC tracker's period clock (14317056 Hz / 4), the song's own start values, one parameter memory
// shared by ten commands, and pattern loops that move on.
constexpr ModFormatRules s3mRules() {
    ModFormatRules r{};
    r.zeroParameterIsMemory = true;
    r.speedLimit = 31;
    r.tremoloScale = 128;
    r.samplePanning = false;
    r.finetuneCommand = true;
    r.halfRangePanning = true;
    r.amigaChannelPanning = false;
    r.amigaClock = 3579264.0;
    r.keyOffOnTick = false;
    r.arpeggio = MOD_ARPEGGIO_OWN;
    r.slidesAfterTrigger = false;
    r.tonePortamentoNeverStarts = false;
    r.lowestPitch = MOD_FLOOR_NOTE_0;
    r.songStartValues = true;
    r.sharedEffectMemory = true;
    r.loopStartMovesOn = true;
    return r;
}

// As the S3M tracker played its songs: the arpeggio follows the row's tick, slides wait for the ticks after the
// trigger tick (or not, in a song that asks for fast slides), and the level follows the song's master volume.
constexpr ModFormatRules s3mTrackerRules() {
    ModFormatRules r = s3mRules();
    r.arpeggio = MOD_ARPEGGIO_BY_TICK;
    r.slidesAfterTrigger = true;
    r.tonePortamentoNeverStarts = true;
    r.fastSlidesFromSong = true;
    r.levelByMasterVolume = true;
    return r;
}

// IT songs run their own commands (it_effects.cpp); of these rules they share the clock, the centred start, the
// arpeggio by the row's tick and slides that wait for the tick after the trigger, in both modes.
constexpr ModFormatRules itRules() {
    ModFormatRules r = xmRules();
    r.speedLimit = 0;
    r.arpeggio = MOD_ARPEGGIO_BY_TICK;
    r.slidesAfterTrigger = true;
    return r;
}

constexpr ModFormatRules kModRules = modRules();
constexpr ModFormatRules kModTrackerRules = modTrackerRules();
constexpr ModFormatRules kXmRules = xmRules();
constexpr ModFormatRules kXmTrackerRules = xmTrackerRules();
constexpr ModFormatRules kS3mRules = s3mRules();
constexpr ModFormatRules kS3mTrackerRules = s3mTrackerRules();
constexpr ModFormatRules kItRules = itRules();

// With the automatic gain on, channels are mixed 6 dB below unity: four full-volume channels of full-scale
// samples then reach full scale at most, and what is louder is left to the automatic gain.
constexpr int32_t kAutoGainLevel = kModUnityLevel / 2;
// An S3M song's master volume byte with the trackers' rules: 64 of the low seven bits mixes at the level above,
// 0 counts as the usual 48 and nothing counts below 16; bit 7 set marks a stereo song, and a mono one is mixed
// at 47 / 64 of a stereo one's level (2.7 dB quieter).
constexpr int32_t kMasterVolumeBits = 0x7F;
constexpr int32_t kStereoBit = 0x80;
constexpr int32_t kMasterVolumeUnity = 64;
constexpr int32_t kDefaultMasterVolume = 48;
constexpr int32_t kLowestMasterVolume = 16;
constexpr int32_t kMonoMasterShare = 47;
// The channel count that keeps the level as it is, and the range the count is held within.
constexpr int32_t kLevelChannels = 4;
constexpr int32_t kFewestLevelChannels = 2;
constexpr int32_t kMostLevelChannels = 8;

}  // namespace

const ModFormatRules& modFormatRules(const ModContext* ctx) {
    if (ctx->kind == MOD_KIND_MOD) return ctx->trackerRules ? kModTrackerRules : kModRules;
    if (ctx->kind == MOD_KIND_S3M) return ctx->trackerRules ? kS3mTrackerRules : kS3mRules;
    if (ctx->kind == MOD_KIND_IT) return kItRules;
    return ctx->trackerRules ? kXmTrackerRules : kXmRules;
}

int32_t modMixLevel(const ModContext* ctx) {
    int32_t level = ctx->autoGain ? kAutoGainLevel : kModUnityLevel;
    const ModFormatRules& rules = modFormatRules(ctx);
    if (rules.levelByMasterVolume) {
        // The byte may hold anything: only its low seven bits count, 0 reads as the usual 48 and a level too low
        // to hear as the lowest that is heard.
        int32_t master = ctx->mixVolume & kMasterVolumeBits;
        master = master == 0 ? kDefaultMasterVolume : (master < kLowestMasterVolume ? kLowestMasterVolume : master);
        level = level * master / kMasterVolumeUnity;
        if (!(ctx->mixVolume & kStereoBit)) level = level * kMonoMasterShare / kMasterVolumeUnity;
    }
    level = level * rules.levelShare / kModUnityLevel;
    if (!rules.levelByChannelCount) return level;
    int32_t channels = modClamp32(ctx->numChannels, kFewestLevelChannels, kMostLevelChannels);
    return level * kLevelChannels / channels;
}

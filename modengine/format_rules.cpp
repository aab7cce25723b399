// The rules of each song kind (where MOD, S3M, XM and IT songs play differently) and the level a song is mixed
// at, which follows some of them.
#include <cstdint>

#include "modengine/engine_internal.h"

namespace {

// The rules of each song kind, by field: zeroParameterIsMemory, speedLimit, tremoloScale, samplePanning,
// finetuneCommand, halfRangePanning, amigaChannelPanning, amigaClock; then the tracker rules keyOffOnTick,
// arpeggio, slidesAfterTrigger, tonePortamentoNeverStarts, lowestPitch; then the later formats' rules
// songStartValues, sharedEffectMemory, fastSlidesFromSong, loopStartMovesOn, levelByChannelCount,
// levelByMasterVolume (off unless given).
constexpr ModFormatRules kModRules = {
    false, 32, 64, false, true, true, true, 3546894.6, false, MOD_ARPEGGIO_OWN, false, false, MOD_FLOOR_NOTE_0};
constexpr ModFormatRules kXmRules = {
    true, 31, 128, true, false, false, false, 3579364.0, false, MOD_ARPEGGIO_OWN, false, false, MOD_FLOOR_NOTE_0};
// As the trackers that wrote them played them: the Amiga tracker for MOD songs, the PC tracker for XM songs.
constexpr ModFormatRules kModTrackerRules = {
    false,           32,    64,    false, true,  true, true, 3546894.6, false, MOD_ARPEGGIO_BY_TICK, true, true,
    MOD_FLOOR_AMIGA, false, false, false, false, true};
constexpr ModFormatRules kXmTrackerRules = {
    true, 31, 128, true, false, false, false, 3579364.0, true, MOD_ARPEGGIO_BY_TICKS_LEFT, true, true, MOD_FLOOR_NONE};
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
    if (!rules.levelByChannelCount) return level;
    int32_t channels = modClamp32(ctx->numChannels, kFewestLevelChannels, kMostLevelChannels);
    return level * kLevelChannels / channels;
}

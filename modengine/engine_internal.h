// What the engine's own files share; not part of the engine's interface.
#pragma once

#include "modengine/modengine.h"

// Volumes and panning as the player keeps them (12 fractional bits): a note volume of 64, the panning range, the
// centre, and one step of a panning nibble (0..15 spread over 0..0xFF000).
constexpr int32_t kModMaxVolume = 0x40000;
constexpr int32_t kModMaxPanning = 0xFF000;
constexpr int32_t kModCentrePanning = 0x7F800;
constexpr int32_t kModPanningNibble = 0x11000;

inline int32_t modClamp32(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : (value > high ? high : value);
}

// Output frames per tick at a rate: rate * 5 / (tempo * 2), computed in 64 bits and kept at least 1 (and at most
// INT32_MAX) so that a huge rate or tempo can neither overflow nor stall the renderer.
inline int32_t modTickFrames(int32_t tempo, int32_t rate) {
    int64_t t = tempo > 0 ? tempo : 1;
    int64_t frames = int64_t{rate} * 5 / (t * 2);
    if (frames < 1) return 1;
    if (frames > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(frames);
}

// Output frames per tick at the context's tempo and mix rate.
inline int32_t modTickSamples(const ModContext* ctx) { return modTickFrames(ctx->tempo, ctx->mixRate); }

// MOD loader: the note number (25..107) of an Amiga period 1..4095; 0 for period 0. Periods 1..13 lie above
// the table's highest note and give that note, 107.
int modNoteFromAmigaPeriod(int period);

// Per-tick modulations that a channel's volume column or effect switches on for one tick.
enum ModModulation {
    MOD_MODULATE_ARPEGGIO = 1,
    MOD_MODULATE_VIBRATO = 2,
    MOD_MODULATE_TREMOLO = 4,
    MOD_MODULATE_PANBRELLO = 8,
    MOD_MODULATE_FINE_VIBRATO = 16,  // with MOD_MODULATE_VIBRATO: a quarter of the depth
};

// S3M: the command a cell plays, as the engine's own effect number and parameter, after the channel's shared
// parameter memory (s3m_to_modxm.cpp). The note, instrument and volume column pass unchanged.
ModCell modS3mCell(const ModContext* ctx, ModChannel* ch, const ModCell& cell);

// Player stages, one file each (modxm_sequencer.cpp, modxm_output.cpp); MOD__Render and MOD__Mix live in mixer.cpp.
// The song-end check made before a due tick: -1 when a tick is to be processed now, 0 when the song was
// rewound and one tick of silence is owed instead (tickCountdown already raised).
int modCheckSongEnd(ModContext* ctx);
// Processes one tick and recomputes tickSamples; the caller adds tickSamples to tickCountdown.
void modProcessTick(ModContext* ctx);
// Turns one channel's state into leftVolume, rightVolume and step; slideFraction is the tick's F
// (12 fractional bits), modulations a set of ModModulation bits.
void modChannelOutput(ModContext* ctx, ModChannel* ch, int32_t slideFraction, int modulations);

// Player internals shared by pitch.cpp, modxm_output.cpp, modxm_sequencer.cpp and mixer.cpp.
// The resampling step (12 fractional bits) for a period in the song's frequency mode at mixRate; false, with
// *step untouched, when the period has no frequency (0, or not positive in Amiga mode) or the rate is not set.
bool modPeriodToStep(const ModContext* ctx, int32_t period, uint32_t* step);
// The slide fraction F of a tick at this speed: ((speed - 1) * 4096) / speed; a speed below 1 counts as 1.
int32_t modSlideFraction(int speed);

// The limiter (limiter.cpp): its gain through one block of mixed sums (`frames` of each side, at most 256), before they
// are written: the gain per frame (16 fractional bits) such that no |sum| * gain exceeds 32767 * 65536, so no value is
// clamped. The block is its look-ahead: the gain falls no faster than the block's loudest frames require (a straight
// line from the last gain, so the peak is covered before it is reached). After a fall it holds for
// modLimiterHoldFrames, then recovers towards unity by the share frames / (rate * 0.04) of what it lacks, a
// release time constant of 40 ms, so a peak lowers the song only for as long as it lasts. *gain and *hold carry
// the state from block to block. Returns false, with path untouched, when the gain stays at unity through the
// block.
bool modGainPath(int32_t* gain, int32_t* hold, const int32_t* left, const int32_t* right, int frames, int32_t rate,
                 int32_t* path);
// Frames the limiter holds its gain after the last block that made it fall: 20 ms.
int32_t modLimiterHoldFrames(int32_t rate);
// The mixing level that is unity: a channel's gain is its volume.
constexpr int32_t kModUnityLevel = 4096;
// The level at which channels are mixed (format_rules.cpp, beside the rules it follows): below unity with the automatic
// gain on, which leaves a typical song headroom; unity with it off; moved by the song's rules
// (ModFormatRules::levelByChannelCount, levelByMasterVolume).
int32_t modMixLevel(const ModContext* ctx);

// A new pattern n of `rows` empty rows of `channels` cells, owned by the song from here on (song.cpp); false when
// memory runs out, with the song still whole for MOD__Unload.
bool modNewPattern(ModContext* ctx, int n, int rows, int channels);

// Where MOD, S3M, XM and IT songs play differently: every rule once, chosen from the song's kind and, for the
// rules below the line, the context's trackerRules flag (format_rules.cpp holds the tables). Each names the test
// that pins it.
struct ModFormatRules {
    // XM and S3M: an effect parameter of 0 keeps the effect's memory; MOD: it is stored like any other
    // (Sequencer.FormatRules).
    bool zeroParameterIsMemory;
    // Fxx up to this sets the speed, above it the tempo: MOD 32, XM 31 (Sequencer.SpeedAndTempoDependOnTheFormat).
    int speedLimit;
    // Tremolo depth in volume units per wave step: MOD 64, S3M and XM 128 (Sequencer.FormatRules).
    int tremoloScale;
    // A note's sample sets the channel's panning: XM only (Sequencer.FormatRules).
    bool samplePanning;
    // E5x sets the finetune: MOD, and S3M's S2x (Sequencer.SetFinetuneOnlyInMod).
    bool finetuneCommand;
    // 8xx runs 0..0x80 with 0xA4 for surround: MOD and S3M; 0..0xFF: XM (Sequencer.SetPanningDependsOnTheFormat).
    bool halfRangePanning;
    // Channels start left, right, right, left: MOD; centred: XM (Context.ResetPansModChannelsLikeAnAmiga).
    bool amigaChannelPanning;
    // The Amiga period clock in Hz: MOD 3546894.6, S3M 3579264.0, XM and IT 3579364.0
    // (Pitch.StepsAtTheReferenceNote).
    double amigaClock;

    // Tracker rules (off: the engine's own). Kxx releases the key on tick xx of the row, K00 at once; else on the
    // row's first tick (Sequencer.TrackerKeyOff).
    bool keyOffOnTick;
    // The arpeggio's phase: ModArpeggio (Sequencer.TrackerArpeggio).
    int arpeggio;
    // Slides, vibrato and tremolo step on the ticks after the trigger tick, by the whole parameter each; else on
    // every tick by the slide fraction F (Sequencer.TrackerSlidesSkipTheTriggerTick).
    bool slidesAfterTrigger;
    // A note with tone portamento never starts a sample, not even on a channel with nothing sounding
    // (Sequencer.TrackerTonePortamentoStartsNothing).
    bool tonePortamentoNeverStarts;
    // How far a slide may lower the pitch: ModPeriodFloor (Sequencer.TrackerPortamentoBelowTheLowestNote).
    int lowestPitch;

    // Rules only later formats switch on; MOD and XM leave them off.
    // Channels start at the panning the song gives each, and the song at its own global volume: S3M
    // (S3mPlayer.StartsAtTheSongsPanningAndGlobalVolume).
    bool songStartValues = false;
    // The commands D, E, F, I, J, K, L, Q, R and S share one parameter memory per channel, so that a zero
    // parameter repeats the last nonzero one of any of them: S3M (S3mPlayer.SharedEffectMemory).
    bool sharedEffectMemory = false;
    // A volume slide also steps on the row's trigger tick when the song asks for the early tracker's fast slides:
    // S3M with the trackers' rules (S3mPlayer.FastVolumeSlides).
    bool fastSlidesFromSong = false;
    // A pattern loop counts its repeats down, and once done the next loop without a start of its own starts on the
    // row after it: S3M (S3mPlayer.PatternLoopsStartAfterTheLastOne).
    bool loopStartMovesOn = false;
    // The mixing level falls with the song's channel count, to 4 / n of the four-channel level with n held within
    // 2..8, so that a song of many channels is not louder overall than one of four: MOD with the trackers' rules
    // (Mixer.TrackerModLevelFollowsTheChannelCount).
    bool levelByChannelCount = false;
    // The mixing level follows the song's master volume (ModContext::mixVolume): its low seven bits m, 0 read as
    // 48 and anything below 16 as 16, give m / 64 of the level, and a mono song (bit 7 clear) 47 / 64 of that:
    // S3M with the trackers' rules (Mixer.TrackerS3mLevelFollowsTheMasterVolume).
    bool levelByMasterVolume = false;
    // The mixing level times levelShare / 4096, whatever the channel count: 3107 (2.4 dB lower) for XM with the
    // trackers' rules, where the PC tracker mixes XM songs of 2 to 32 channels that much below the engine's level
    // (Mixer.TrackerModLevelFollowsTheChannelCount).
    int32_t levelShare = 4096;
};

// ModFormatRules::arpeggio: which of base, base + x (high nibble) and base + y (low nibble) a tick plays.
enum ModArpeggio {
    MOD_ARPEGGIO_OWN = 0,            // base, +y, +x in turn from the row's trigger tick, whatever the speed
    MOD_ARPEGGIO_BY_TICK = 1,        // the row's tick modulo 3: base, +x, +y
    MOD_ARPEGGIO_BY_TICKS_LEFT = 2,  // ticks left in the row (speed - tick) modulo 3: 0 base, 1 +x, 2 +y; tick 0 base
};

// ModFormatRules::lowestPitch: where a slide down in pitch stops.
enum ModPeriodFloor {
    MOD_FLOOR_NOTE_0 = 0,  // at the period of note 0
    MOD_FLOOR_AMIGA = 1,   // at the Amiga's classic range, periods 113..856, or the note's own if beyond it
    MOD_FLOOR_NONE = 2,    // nowhere: the pitch falls until it is inaudible
};
const ModFormatRules& modFormatRules(const ModContext* ctx);

// IT songs ---------------------------------------------------------------------------------------------------
// Cells of an IT song keep the file's own values: note 1..120 for notes 0..119 and three codes for note off,
// note cut and note fade; the instrument as stored; the volume-column byte plus one (0 none); the command letter
// 1..26 (A..Z) with its parameter.
constexpr uint8_t kItNoteOff = 121;
constexpr uint8_t kItNoteCut = 122;
constexpr uint8_t kItNoteFade = 123;
enum ModItCommand : int {
    kItSetSpeed = 1,
    kItPositionJump = 2,
    kItPatternBreak = 3,
    kItVolumeSlide = 4,
    kItPortamentoDown = 5,
    kItPortamentoUp = 6,
    kItTonePortamento = 7,
    kItVibrato = 8,
    kItTremor = 9,
    kItArpeggio = 10,
    kItVibratoVolumeSlide = 11,
    kItTonePortamentoVolumeSlide = 12,
    kItChannelVolume = 13,
    kItChannelVolumeSlide = 14,
    kItSampleOffset = 15,
    kItPanningSlide = 16,
    kItRetrigger = 17,
    kItTremolo = 18,
    kItExtended = 19,
    kItTempo = 20,
    kItFineVibrato = 21,
    kItGlobalVolume = 22,
    kItGlobalVolumeSlide = 23,
    kItSetPanning = 24,
    kItPanbrello = 25,
    kItMacro = 26,
};

class ByteReader;
// The compressed-sample decoders (it_sample_decompress.cpp): read blocks from r into `frames` frames, integrating
// the deltas once, or twice for the later variant; frames the stream does not reach are silent. Return the frames
// their blocks covered.
uint64_t modItDecompress8(ByteReader& r, int8_t* out, uint32_t frames, bool twice);
uint64_t modItDecompress16(ByteReader& r, int16_t* out, uint32_t frames, bool twice);
// Moves r past the blocks of a side that stores `stored` frames of which the first `decoded` were decoded, so
// that the next side (a stereo sample's right) is read from its own blocks.
void modItSkipCompressed(ByteReader& r, uint64_t decoded, uint64_t stored, bool wide);

// The channels the mixer plays: the song's, and behind them the background voices of an IT song.
int modMixedChannels(const ModContext* ctx);
// The IT player (it_player.cpp, it_effects.cpp, it_output.cpp): the reset of its channels, one channel's cell on
// one tick, the background voices' tick, and a voice's output stage.
void modItReset(ModContext* ctx);
void modItProcessChannel(ModContext* ctx, ModChannel* ch, const ModCell& cell);
void modItProcessBackground(ModContext* ctx);
void modItChannelOutput(ModContext* ctx, ModChannel* ch, int modulations);
// A wave value -127..127 of the engine's vibrato waves (modxm_output.cpp): wave 0 sine, 2 ramp down, 4 square,
// 6 noise; index 0..63.
int modWave(int wave, int index);
// The wave a vibrato, tremolo or panbrello waveform setting (its low two bits) picks: sine, ramp down, square,
// noise.
inline int modWaveOf(int waveform) { return (waveform & 3) * 2; }
// The filter's coefficients for a cutoff and resonance 0..127 at the context's rate (it_filter.cpp); a cutoff
// of 127 with no resonance switches the filter off.
void modItFilterSet(const ModContext* ctx, ModChannel* ch, int cutoff, int resonance);

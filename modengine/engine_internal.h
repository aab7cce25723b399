// What the engine's own files share; not part of the engine's interface.
#pragma once

#include "modengine/modengine.h"

// Output frames per tick, mixRate * 5 / (tempo * 2), computed in 64 bits and kept at least 1 (and at most
// INT32_MAX) so that a huge rate or tempo can neither overflow nor stall the renderer.
int32_t modTickSamples(const ModContext *ctx);

// MOD loader: the note number (25..107) of an Amiga period 1..4095; 0 for period 0. Periods 1..13 lie above
// the table's highest note and give that note, 107.
int modNoteFromAmigaPeriod(int period);

// Per-tick modulations that a channel's volume column or effect switches on for one tick.
enum ModModulation {
  MOD_MODULATE_ARPEGGIO = 1,
  MOD_MODULATE_VIBRATO = 2,
  MOD_MODULATE_TREMOLO = 4,
  MOD_MODULATE_PANBRELLO = 8,
};

// Player stages, one file each (sequencer.cpp, channel_output.cpp); MOD__Render and MOD__Mix live in mixer.cpp.
// The song-end check made before a due tick: -1 when a tick is to be processed now, 0 when the song was
// rewound and one tick of silence is owed instead (tickCountdown already raised).
int modCheckSongEnd(ModContext *ctx);
// Processes one tick and recomputes tickSamples; the caller adds tickSamples to tickCountdown.
void modProcessTick(ModContext *ctx);
// Turns one channel's state into leftVolume, rightVolume and step; slideFraction is the tick's F
// (12 fractional bits), modulations a set of ModModulation bits.
void modChannelOutput(ModContext *ctx, ModChannel *ch, int32_t slideFraction, int modulations);

// Player internals shared by pitch.cpp, channel_output.cpp, sequencer.cpp and mixer.cpp.
// The resampling step (12 fractional bits) for a period in the song's frequency mode at mixRate; false, with
// *step untouched, when the period has no frequency (0, or not positive in Amiga mode) or the rate is not set.
bool modPeriodToStep(const ModContext *ctx, int32_t period, uint32_t *step);
// The slide fraction F of a tick at this speed: ((speed - 1) * 4096) / speed; a speed below 1 counts as 1.
int32_t modSlideFraction(int speed);

// The automatic gain through one block of mixed sums (`frames` of each side, at most 256), before they are
// written: the gain per frame (16 fractional bits) such that no |sum| * gain exceeds 32767 * 65536, so no value
// is clamped. It falls no faster than the block's loudest frames require (a straight line from the last gain,
// so the peak is covered before it is reached), and otherwise rises towards unity by the share frames / rate
// of what it lacks, a time constant of one second. *gain holds the last gain before and after. Returns false,
// with path untouched, when the gain stays at unity through the block.
bool modGainPath(int32_t *gain, const int32_t *left, const int32_t *right, int frames, int32_t rate, int32_t *path);
// The level at which channels are mixed, 4096 = unity: below unity with the automatic gain on, which leaves a
// typical song headroom; unity with it off.
int32_t modMixLevel(const ModContext *ctx);

// Where MOD and XM songs play differently: every rule once, chosen from the song's kind. Each names the test
// that pins it.
struct ModFormatRules {
  // XM: an effect parameter of 0 keeps the effect's memory; MOD: it is stored like any other
  // (Sequencer.FormatRules).
  bool zeroParameterIsMemory;
  // Fxx up to this sets the speed, above it the tempo: MOD 32, XM 31 (Sequencer.SpeedAndTempoDependOnTheFormat).
  int speedLimit;
  // Tremolo depth in volume units per wave step: MOD 64, XM 128 (Sequencer.FormatRules).
  int tremoloScale;
  // A note's sample sets the channel's panning: XM only (Sequencer.FormatRules).
  bool samplePanning;
  // E5x sets the finetune: MOD only (Sequencer.SetFinetuneOnlyInMod).
  bool finetuneCommand;
  // 8xx runs 0..0x80 with 0xA4 for surround: MOD; 0..0xFF: XM (Sequencer.SetPanningDependsOnTheFormat).
  bool halfRangePanning;
  // Channels start left, right, right, left: MOD; centred: XM (Context.ResetPansModChannelsLikeAnAmiga).
  bool amigaChannelPanning;
  // The Amiga period clock in Hz: MOD 3546894.6, XM 3579364.0 (Pitch.StepsAtTheReferenceNote).
  double amigaClock;
};
const ModFormatRules &modFormatRules(const ModContext *ctx);

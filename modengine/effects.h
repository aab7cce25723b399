// The effect commands: their numbers as pattern cells store them, and what the sequencer hands a command on one
// tick. Shared by effects.cpp (the commands), sequencer.cpp (which decodes cells and runs them) and the tests.
#pragma once

#include <cstdint>

#include "modengine/engine_internal.h"

// Effect numbers of a cell: 0..9, then the letters A..Z as 10..35.
enum ModEffect : int {
  MOD_FX_ARPEGGIO = 0x0,
  MOD_FX_PORTAMENTO_UP = 0x1,
  MOD_FX_PORTAMENTO_DOWN = 0x2,
  MOD_FX_TONE_PORTAMENTO = 0x3,
  MOD_FX_VIBRATO = 0x4,
  MOD_FX_TONE_PORTAMENTO_VOLUME_SLIDE = 0x5,
  MOD_FX_VIBRATO_VOLUME_SLIDE = 0x6,
  MOD_FX_TREMOLO = 0x7,
  MOD_FX_SET_PANNING = 0x8,
  MOD_FX_SAMPLE_OFFSET = 0x9,
  MOD_FX_VOLUME_SLIDE = 0xA,
  MOD_FX_POSITION_JUMP = 0xB,
  MOD_FX_SET_VOLUME = 0xC,
  MOD_FX_PATTERN_BREAK = 0xD,
  MOD_FX_EXTENDED = 0xE,  // E: the parameter's high nibble picks a ModExtendedEffect
  MOD_FX_SPEED_TEMPO = 0xF,
  MOD_FX_GLOBAL_VOLUME = 16,        // G
  MOD_FX_GLOBAL_VOLUME_SLIDE = 17,  // H
  MOD_FX_KEY_OFF = 20,              // K
  MOD_FX_ENVELOPE_POSITION = 21,    // L
  MOD_FX_PANNING_SLIDE = 25,        // P
  MOD_FX_MULTI_RETRIGGER = 27,      // R
  MOD_FX_TREMOR = 29,               // T
  MOD_FX_EXTRA = 33,                // X: the parameter's high nibble picks a ModExtraEffect
  MOD_FX_PANBRELLO = 34,            // Y
  MOD_FX_COUNT = 36,
};

// The E commands, by the parameter's high nibble.
enum ModExtendedEffect : int {
  MOD_EX_FILTER = 0x0,
  MOD_EX_FINE_PORTAMENTO_UP = 0x1,
  MOD_EX_FINE_PORTAMENTO_DOWN = 0x2,
  MOD_EX_GLISSANDO = 0x3,
  MOD_EX_VIBRATO_WAVEFORM = 0x4,
  MOD_EX_SET_FINETUNE = 0x5,
  MOD_EX_PATTERN_LOOP = 0x6,
  MOD_EX_TREMOLO_WAVEFORM = 0x7,
  MOD_EX_SET_PANNING = 0x8,
  MOD_EX_RETRIGGER = 0x9,
  MOD_EX_FINE_VOLUME_UP = 0xA,
  MOD_EX_FINE_VOLUME_DOWN = 0xB,
  MOD_EX_NOTE_CUT = 0xC,
  MOD_EX_NOTE_DELAY = 0xD,
  MOD_EX_PATTERN_DELAY = 0xE,
};

// The X commands, by the parameter's high nibble.
enum ModExtraEffect : int {
  MOD_XX_EXTRA_FINE_PORTAMENTO_UP = 0x1,
  MOD_XX_EXTRA_FINE_PORTAMENTO_DOWN = 0x2,
  MOD_XX_PANBRELLO_WAVEFORM = 0x5,
  MOD_XX_FINE_PATTERN_DELAY = 0x6,
  MOD_XX_SURROUND = 0x9,
  MOD_XX_HIGH_OFFSET = 0xA,
};

// The code a channel keeps for its cell's effect: the number times 16; E and X add their sub-command, whose
// parameter is then the low nibble alone.
constexpr int modEffectCode(int number, int sub = 0) { return number * 16 + sub; }

// What a volume-column command or an effect sees on one tick.
struct ModTick {
  ModContext *ctx;
  ModChannel *ch;
  int32_t slide;    // F: the share of a row's slide that falls on one tick, 12 fractional bits
  bool trigger;     // this is the row's trigger tick
  int x;            // parameter high nibble (for E and X codes: the sub-command)
  int y;            // parameter low nibble
  int xx;           // whole parameter byte (for E and X codes: y)
  int modulations;  // ModModulation bits switched on for this tick
};

// Runs the channel's volume-column command, then its effect, for this tick.
void modRunVolumeColumn(ModTick &t);
void modRunEffect(ModTick &t);

// Effect numbers as pattern cells store them, with names for the extended E and X commands. Includes nothing of
// the engine, so that fixtures and tools that write songs can name effects instead of spelling raw numbers.
#pragma once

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
    MOD_FX_E = 0xE,  // E: the parameter's high nibble picks a ModECommand
    MOD_FX_SPEED_TEMPO = 0xF,
    MOD_FX_GLOBAL_VOLUME = 16,        // G
    MOD_FX_GLOBAL_VOLUME_SLIDE = 17,  // H
    MOD_FX_KEY_OFF = 20,              // K
    MOD_FX_ENVELOPE_POSITION = 21,    // L
    MOD_FX_PANNING_SLIDE = 25,        // P
    MOD_FX_MULTI_RETRIGGER = 27,      // R
    MOD_FX_TREMOR = 29,               // T
    MOD_FX_X = 33,                    // X: the parameter's high nibble picks a ModXCommand
    MOD_FX_PANBRELLO = 34,            // Y
    // Commands no XM letter names, which S3M songs play.
    MOD_FX_SET_SPEED = 36,     // xx ticks a row, any value but 0
    MOD_FX_TEMPO = 37,         // xx >= 0x20 the tempo; 0x: slides it down by x a tick, 1x up
    MOD_FX_FINE_VIBRATO = 38,  // as vibrato, a quarter as deep
    MOD_FX_COUNT = 39,
};

// S3M command letters as S3M cells store them: A is 1, Z is 26.
enum ModS3mCommand : int {
    MOD_S3M_A = 1,
    MOD_S3M_Z = 26,
};
constexpr int modS3mLetter(char letter) { return letter - 'A' + 1; }

// The E commands, by the parameter's high nibble.
enum ModECommand : int {
    MOD_E_FILTER = 0x0,
    MOD_E_FINE_PORTAMENTO_UP = 0x1,
    MOD_E_FINE_PORTAMENTO_DOWN = 0x2,
    MOD_E_GLISSANDO = 0x3,
    MOD_E_VIBRATO_WAVEFORM = 0x4,
    MOD_E_SET_FINETUNE = 0x5,
    MOD_E_PATTERN_LOOP = 0x6,
    MOD_E_TREMOLO_WAVEFORM = 0x7,
    MOD_E_SET_PANNING = 0x8,
    MOD_E_RETRIGGER = 0x9,
    MOD_E_FINE_VOLUME_UP = 0xA,
    MOD_E_FINE_VOLUME_DOWN = 0xB,
    MOD_E_NOTE_CUT = 0xC,
    MOD_E_NOTE_DELAY = 0xD,
    MOD_E_PATTERN_DELAY = 0xE,
};

// The X commands, by the parameter's high nibble.
enum ModXCommand : int {
    MOD_X_EXTRA_FINE_PORTAMENTO_UP = 0x1,
    MOD_X_EXTRA_FINE_PORTAMENTO_DOWN = 0x2,
    MOD_X_PANBRELLO_WAVEFORM = 0x5,
    MOD_X_FINE_PATTERN_DELAY = 0x6,
    MOD_X_SURROUND = 0x9,
    MOD_X_HIGH_OFFSET = 0xA,
};

// The parameter byte of an E or X command as a cell stores it: the command in the high nibble, its value low.
constexpr int modSubParam(int command, int value) { return (command & 15) << 4 | (value & 15); }

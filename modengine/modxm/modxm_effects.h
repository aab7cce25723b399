// The effect commands: the code a channel keeps for its cell's effect, and what the sequencer hands a command on
// one tick. Shared by modxm_effects.cpp (the commands) and modxm_sequencer.cpp (which decodes cells and runs them).
#pragma once

#include <cstdint>

#include "modengine/effect_numbers.h"
#include "modengine/engine_internal.h"

// The code a channel keeps for its cell's effect: the number times 16; E and X add their sub-command, whose
// parameter is then the low nibble alone.
constexpr int modEffectCode(int number, int sub = 0) { return number * 16 + sub; }

// What a volume-column command or an effect sees on one tick.
struct ModTick {
    ModContext* ctx;
    ModChannel* ch;
    int32_t slide;    // F: the share of a row's slide that falls on one tick, 12 fractional bits
    bool trigger;     // this is the row's trigger tick
    int x;            // parameter high nibble (for E and X codes: the sub-command)
    int y;            // parameter low nibble
    int xx;           // whole parameter byte (for E and X codes: y)
    int modulations;  // ModModulation bits switched on for this tick
};

// Runs the channel's volume-column command, then its effect, for this tick.
void modRunVolumeColumn(ModTick& t);
void modRunEffect(ModTick& t);

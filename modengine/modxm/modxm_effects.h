// The effect commands: the code a channel keeps for its cell's effect, and what the sequencer hands a command on
// one tick. Shared by modxm_effects.cpp (the commands) and modxm_sequencer.cpp (which decodes cells and runs them).
#pragma once

#include <cstdint>

#include "modengine/effect_numbers.h"
#include "modengine/player_rules.h"

// The code a channel keeps for its cell's effect: the number times 16; E and X add their sub-command, whose
// parameter is then the low nibble alone.
constexpr int modEffectCode(int number, int sub = 0) { return number * 16 + sub; }

// Runs the channel's volume-column command, then its effect, for this tick.
void modRunVolumeColumn(ModTick& t);
void modRunEffect(ModTick& t);

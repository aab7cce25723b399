// What the IT player's files share (it_player.cpp, it_effects.cpp, it_output.cpp); not part of the engine's
// interface.
#pragma once

#include <cstdint>

#include "modengine/player_rules.h"

// Volumes of an IT song as the player keeps them: a note volume of 64 is kModMaxVolume; a panning unit of 0..64
// is this many panning units of 0..0xFF000.
constexpr int32_t kItPanningUnit = 0x3FC0;
// Channel volume: 64 is unity (4096).
constexpr int32_t kItChannelVolumeUnit = 64;
// Global volume: 128 is kModMaxVolume.
constexpr int32_t kItGlobalVolumeUnit = 2048;
constexpr int kItFadeFull = 1024;

// Header flags the player reads.
constexpr int kItFlagOldEffects = 16;
constexpr int kItFlagLinkedPortamento = 32;

// The volume column and the effect of the channel's cell on this tick (it_effects.cpp).
void modItRunVolumeColumn(ModTick& t);
void modItRunEffect(ModTick& t);

// Note events a command can cause (it_player.cpp): the key released, a fade begun, the note cut; and S70..S72,
// which do the same to the background voices that the channel's notes left behind.
void modItReleaseKey(ModChannel* ch);
void modItCutNote(ModChannel* ch);
void modItPastNotes(ModContext* ctx, const ModChannel* ch, int action);

// Whether the volume-column byte (stored plus one) or the effect asks for tone portamento.
bool modItGlides(const ModCell& cell);

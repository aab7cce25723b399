// IT songs shared by the engine's tests, the fuzz seeds and the benchmarks.
#pragma once

#include <vector>

#include "tools/modwriter/it_writer.h"

namespace fixtures {

// Frames of a sine of the given period in frames and amplitude, `count` long.
std::vector<int> sineFrames(int count, int period, int amplitude);

// Two patterns with cells behind a "+++" order, two instruments in the new layout (one with volume, panning and
// pitch envelopes, a fadeout and the fade as its new note action; one with the filter), and three samples: an
// 8-bit forward loop, a compressed 16-bit ping-pong loop with a sustain loop, and a stereo 8-bit sample.
modwriter::ItSong richIt();
// An IT in sample mode holding the given sample, which every note of instrument column 1 plays.
modwriter::ItSong itWithSample(const modwriter::ItSample& sample);

// The golden IT song, pinned by checksum: new note actions on background voices, envelopes with loops and
// sustain loops, fadeout, the filter through Zxx, the volume column, slides and a song end.
modwriter::ItSong goldenIt();

}  // namespace fixtures

// Songs shared by the engine's tests, the fuzz seeds and the load benchmark.
#pragma once

#include "tools/modwriter/module_writer.h"

namespace fixtures {

// Two patterns with cells, three instruments: an 8-bit forward loop and a 16-bit ping-pong loop with volume and
// panning envelopes; an instrument without samples; a plain 16-bit sample.
modwriter::XmSong richXm();
// "M.K.", two patterns with cells, samples with a loop, without a loop and of length 0.
modwriter::ModSong richMod();
// An XM with one instrument holding the given sample, mapped to every note.
modwriter::XmSong xmWithSample(const modwriter::XmSample& sample);
// A "M.K." MOD with the given samples and one empty pattern.
modwriter::ModSong modWithSamples(const std::vector<modwriter::ModSampleHeader>& samples);
// The tone of the player's tests: one instrument with a looping 8-bit sample of constant value 100, 32 frames,
// volume 64 and panning 128, on every note.
modwriter::XmInstrument toneInstrument();
// The biggest song of the tests: 128 full patterns of 64 rows and 16 channels, 64 instruments with a
// 16-bit sample of 32768 frames each (about 5 MB).
modwriter::XmSong largeXm();

// The golden songs, whose renderings the tests pin by checksum and trace: small, but they go through envelopes,
// fadeout, auto-vibrato, 16-bit and ping-pong samples, slides, modulations, jumps and a song end; and for MOD
// the Amiga periods and hard panning.
modwriter::XmSong goldenXm();
modwriter::ModSong goldenMod();
// The golden S3M song: a disabled channel between the played ones and a pan table; an unsigned 8-bit loop, a
// 16-bit sample an octave up by its C4 speed and an AdLib instrument; fine and extra-fine slides, the shared
// parameter memory, the S commands, tempo slides, global volume, panning, panbrello, a break and a jump.
modwriter::S3mSong goldenS3m();

}  // namespace fixtures

// Decoding sample files into frames with libsndfile: WAV in any PCM or floating-point encoding, AIFF, FLAC, Ogg
// Vorbis, Opus, MP3 and the other formats it knows, told apart by their contents, not by the file's name. The
// frames are 16-bit at the file's own rate, mono or stereo as the file is (more channels are mixed down to
// stereo). Knows nothing of Allegro: the decoder process runs it and sends its frames back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Sample rates accepted, in Hz.
constexpr int kMinSampleFileRate = 1000;
constexpr int kMaxSampleFileRate = 192000;

// Longest sample accepted, in frames (over three minutes at 44.1 kHz, 32 MiB as 16-bit stereo); keeps every
// position Allegro's mixer computes far from its integer limits.
constexpr long kMaxSampleFileFrames = (1L << 23) - 1;

// What a file decodes into: unsigned 16-bit interleaved frames of one or two channels, and the loop (the whole
// sound when the file declares none).
struct DecodedSound {
    int channels = 0;
    int rate = 0;
    std::vector<std::uint16_t> frames;
    unsigned loopStart = 0, loopEnd = 0;
};
using SoundDecoder = bool (*)(const unsigned char* data, std::size_t size, DecodedSound& sound);

// The sound that `data` decodes into; false when libsndfile cannot read it or it is not a playable sound (no
// frames, more than kMaxSampleFileFrames, a rate outside the bounds). When the file declares a sustain loop (a WAV
// "smpl" loop, an AIFF or FLAC instrument loop), the loop is that loop's first frame and the frame after its last;
// otherwise it spans the whole sound.
bool decodeSound(const unsigned char* data, std::size_t size, DecodedSound& sound);

// True when `sound` is one a sample can be made of: the checks decodeSound makes, made again on what a child
// process sends.
bool isPlayableSound(const DecodedSound& sound);

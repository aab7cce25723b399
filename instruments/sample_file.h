// Reading sample files into Allegro samples.
//
// libsndfile decodes the file: WAV in any PCM or floating-point encoding, AIFF, FLAC, Ogg Vorbis, Opus, MP3 and
// the other formats it knows, told apart by their contents, not by the file's name. What it gives is turned into
// a 16-bit Allegro sample at the file's own rate, mono or stereo as the file is (more channels are mixed down to
// stereo), so that frequency 1000 still plays the sample as recorded.
//
// The file is read once, without blocking and within the instrument file cap (a FIFO, a device or an oversized
// file is simply not a sample), and decoded from those bytes in memory, in a child process with a deadline, so
// that no file can hang or bring down the instrument; the decoded sound has a cap of its own, so a small
// compressed file cannot unfold into gigabytes.
#pragma once

#include <cstddef>
#include <memory>

#include "instruments/decoder_process.h"
#include "instruments/sound_decoder.h"

struct SAMPLE;

// The sample that `data` decodes into, or null when libsndfile cannot read it or it is not a playable sample
// (no frames, more than kMaxSampleFileFrames, a rate outside the bounds below). When the file declares a
// sustain loop (a WAV "smpl" loop, an AIFF or FLAC instrument loop), the sample's loop_start and loop_end are
// that loop's first frame and the frame after its last; otherwise they span the whole sample.
SAMPLE* decodeSample(const unsigned char* data, std::size_t size);

// The file's bytes, read as described above, decoded by the shared decoder process within
// kSampleDecodeDeadlineMs; null for a missing or unreadable file, and for one that takes the decoder longer or
// brings it down.
SAMPLE* loadSampleFile(const char* fileName);

// The decoder process loadSampleFile uses, started at the first load.
DecoderProcess& sharedDecoderProcess();

// The sample made of `sound`, or null when it is not a playable one (checked again here: the sound may come from
// a child process) or memory runs out.
SAMPLE* sampleFromSound(const DecodedSound& sound);

// loadSampleFile run on a thread of its own, so that the frame loop goes on while a large file is read and
// decoded (a 10 MB FLAC takes a few hundred milliseconds on a busy machine). The thread owns the file name and
// its result until it has finished; then the owner of this object takes the result on its own thread.
class SampleLoadThread {
public:
    // Starts loading the file; when no thread can be started, it is loaded here and now.
    explicit SampleLoadThread(const char* fileName);
    // Waits for the thread and frees a sample that was never taken.
    ~SampleLoadThread();
    SampleLoadThread(const SampleLoadThread&) = delete;
    SampleLoadThread& operator=(const SampleLoadThread&) = delete;

    bool finished() const;
    void wait();  // until finished
    // Once finished: the sample, or null when the file could not be loaded; the caller owns it. Null before.
    SAMPLE* take();

private:
    struct State;
    std::unique_ptr<State> state;
};

// The take's file: the name it goes to (never an existing file), its format from the name's extension, and the
// writer that turns the ring's blocks into the file on the take's timeline.
//
// Threads: reserveTake on the main thread; a TakeWriter belongs to the one thread that drives it (the take's
// writer thread, or a test).
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sound/take_ring.h"

// The n-th name tried for a take asked for as `asked`: the name itself for n = 1, then "-n" before the last
// extension of its file name ("take.wav" -> "take-2.wav", "take" -> "take-2").
std::string takeName(const std::string& asked, int n);

// Makes the first of takeName(asked, 1, 2, ...) that does not exist, as an empty file of its own (made
// exclusively, so nothing that exists is ever opened for writing): its descriptor, with `chosen` set; or -1 with
// errno set when the file cannot be made.
int reserveTake(const std::string& asked, std::string* chosen);

// libsndfile's format for a take named `name`: from its extension (FLAC, Ogg Vorbis, AIFF, ... as libsndfile
// writes them), 16-bit where the format holds PCM, and WAV when the extension names nothing libsndfile writes.
int takeFormatFor(const std::string& name, int rate, int channels);

// Writes the ring's blocks into an open file and keeps the take's timeline: the time between blocks when the
// sound stopped being mixed (every voice silent, the device or server lost) becomes silence of that length, as
// does sound the ring dropped. Stops at the first failed write and keeps its reason.
class TakeWriter {
public:
    // `startNs`: CLOCK_MONOTONIC at which the take starts; its first frame is that moment.
    TakeWriter(SNDFILE* file, int rate, int channels, int64_t startNs);

    // Writes what the ring holds, then, when nothing has been mixed for a while, silence up to `nowNs`. False
    // once a write has failed.
    bool drain(TakeRing& ring, int64_t nowNs);

    // Brings the file's header up to the frames written and syncs the file to the disk, so the file opens at that
    // length if the program or the machine ends without closing it.
    void updateHeader();

    int64_t framesWritten() const { return written; }
    bool failed() const { return failure != 0; }
    // errno of the failed write (0 when libsndfile gave no system error), and libsndfile's own words.
    int failedErrno() const { return failure > 0 ? failure : 0; }
    const std::string& failedText() const { return failureText; }

private:
    bool writeSound(const int16_t* samples, int64_t frames);
    bool writeSilence(int64_t frames);
    int64_t clockFramesAt(int64_t ns) const;
    int64_t quietNs() const;

    SNDFILE* file;
    int rate;
    int64_t startNs;
    int64_t written = 0;     // frames in the file, sound and silence
    int64_t lastMixedNs;     // when the last block was mixed (the take's start before the first)
    int32_t lastFrames = 0;  // that block's frames
    int failure = 0;         // errno of a failed write, -1 for a failure without one
    std::string failureText;
    std::vector<int16_t> block;
    std::vector<int16_t> zeros;
};

// A child process that decodes sample files for this one.
//
// Some malformed headers keep the decoding libraries busy for minutes, and a damaged stream may bring them down.
// Decoded in a child, such a file costs only the child: one that runs past the deadline is ended, one that
// crashes dies alone, and the load fails like any unreadable file. The child is started at the first decode and
// serves every later one, so a load costs no new process (and the sound thread no copy-on-write faults); it is
// started again after a file ended it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <mutex>

#include "instruments/sound_decoder.h"

// How long loadSampleFile lets a decode run: far beyond what the longest accepted file takes (a 10 MB FLAC
// decodes in a few hundred milliseconds on a busy machine).
constexpr int kSampleDecodeDeadlineMs = 15000;

// How a decode in the child ended: `sample` when a playable sound came back.
enum class DecodeOutcome { sample, refused, crashed, timedOut };

class DecoderProcess {
public:
    // A child that decodes with `decode`, given `deadlineMs` milliseconds per file.
    explicit DecoderProcess(SoundDecoder decode = decodeSound, int deadlineMs = kSampleDecodeDeadlineMs);
    // Lets the child go (it leaves when its connection closes) and waits for it briefly.
    ~DecoderProcess();
    DecoderProcess(const DecoderProcess&) = delete;
    DecoderProcess& operator=(const DecoderProcess&) = delete;

    // Has the child decode `data` into `sound` (its frames are filled only when the outcome is `sample`, and
    // checked like everything else the child sends). When no child can be started, the file is decoded here,
    // unguarded, rather than not at all. Safe to call from several threads: one decode at a time.
    DecodeOutcome decode(const unsigned char* data, std::size_t size, DecodedSound& sound);

    // The child's process id while it runs, otherwise -1 (for tests).
    pid_t childId() const { return child; }

private:
    bool start();
    void end();  // kills the child and waits for it
    DecodeOutcome endAfterFailure(bool timedOut);

    SoundDecoder decoder;
    int deadlineMs;
    pid_t child = -1;
    int socket = -1;  // this side of the connection to the child
    std::mutex lock;
};

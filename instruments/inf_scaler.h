// The endless-scale instrument: octave-spaced sine partials under one fixed loudness bell over the logarithm of
// their period. Raising the pitch slides every partial up while the bell stays put, so the top partials fade out
// as new ones fade in at the bottom, and the tone two octaves up is the same tone. It needs no file and sounds
// through a mono 16-bit 22050 Hz Allegro audio stream that poll refills once per frame.
#pragma once

#include "instruments/wrapped_sample.h"

struct AUDIOSTREAM;

constexpr int kInfRate = 22050;          // samples per second of the stream
constexpr int kInfBacklogSize = 11025;   // half a second rendered ahead at most
constexpr int kInfRenderAhead = 367;     // one frame's worth (1/60 s) rendered per frame without a buffer request

class InfScaler : public WrappedSample {
public:
    // bufferLength: the sound buffer length in samples at 44100 Hz; the stream's buffers hold half as many.
    explicit InfScaler(int bufferLength);
    ~InfScaler() override;

    int play(int volume, int pan, int frequency, int loop) override;  // 0, or -1 when no stream can be opened
    void adjust(int volume, int pan, int frequency, int loop) override;
    void poll() override;
    void stop() override;  // closes the stream; the waveform and the backlog are kept for the next play
    int prepare() override;

    static InfScaler* createN(int bufferLength);

    // Tunes the synthesis to `frequency` (thousandths; 1000 is baseHz) and keeps the waveform continuous.
    void setFrequency(int frequency);
    // Samples per cycle at 22050 Hz of a tone of x Hz.
    static double periodFor(double x);
    // One unsigned 16-bit output sample (32768 is silence).
    unsigned short nextSample();
    // The two halves of poll. fillBuffer writes streamLength samples, what was rendered ahead first; renderAhead
    // adds up to one frame's worth of samples to the backlog.
    void fillBuffer(unsigned short* buffer);
    void renderAhead();

    double phase;    // position in samples within the cycle of the lowest partial, 0 <= phase < period
    double period;   // samples per cycle of the lowest partial, in (5512, 11025] once tuned
    double logSpan;  // width of the loudness bell in log10 of samples
    int baseHz;      // the tone that frequency 1000 stands for
    AUDIOSTREAM* stream;  // owned; null while stopped
    unsigned short backlog[kInfBacklogSize];
    int backlogCount;  // samples waiting at the start of backlog
    int streamLength;  // samples per stream buffer
};

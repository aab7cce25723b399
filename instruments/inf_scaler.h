// The endless-scale instrument: octave-spaced sine partials under one fixed loudness bell over the logarithm of
// their period. Raising the pitch slides every partial up while the bell stays put, so the top partials fade out
// as new ones fade in at the bottom, and the tone two octaves up is the same tone. It needs no file and sounds
// mono 16-bit at 22050 Hz: with the program's own sound driver through a voice that the driver's thread refills
// before each mix (the main thread then hands the frequency over through an atomic, and the synthesis state is
// the sound thread's while the voice is open); with any other driver through an Allegro audio stream that poll
// refills once per frame.
#pragma once

#include <atomic>

#include "instruments/wrapped_sample.h"
#include "sound/driver_stream.h"

struct AUDIOSTREAM;

constexpr int kInfRate = 22050;         // samples per second of the stream
constexpr int kInfBacklogSize = 11025;  // half a second rendered ahead at most
constexpr int kInfRenderAhead = 367;    // one frame's worth (1/60 s) rendered per frame without a buffer request
constexpr int kInfMaxPartials = 32;     // a tuned period has 13 or 14; the bound only guards the weight table

class InfScaler : public WrappedSample {
public:
    // bufferLength: the sound buffer length in samples at 44100 Hz; the stream's buffers hold half as many.
    explicit InfScaler(int bufferLength);
    ~InfScaler() override;

    int play(int volume, int pan, int frequency, int loop) override;  // 0, or -1 when no stream can be opened
    void adjust(int volume, int pan, int frequency, int loop) override;
    void adjustFine(int volume, int pan, double frequency, int loop) override;
    void poll() override;
    void stop() override;  // closes the stream; the waveform and the backlog are kept for the next play
    int prepare() override;

    static InfScaler* createN(int bufferLength);

    // Tunes the synthesis to `frequency` (thousandths; 1000 is baseHz) and keeps the waveform continuous.
    void setFrequency(double frequency);
    // Samples per cycle at 22050 Hz of a tone of x Hz.
    static double periodFor(double x);
    // One unsigned 16-bit output sample (32768 is silence).
    unsigned short nextSample();
    // The two halves of poll. fillBuffer writes streamLength samples, what was rendered ahead first; renderAhead
    // adds up to one frame's worth of samples to the backlog.
    void fillBuffer(unsigned short* buffer);
    void renderAhead();
    // Number of partials at the current period.
    int partialCount();

    double phase;         // position in samples within the cycle of the lowest partial, 0 <= phase < period
    double period;        // samples per cycle of the lowest partial, in (5512, 11025] once tuned
    double logSpan;       // width of the loudness bell in log10 of samples
    int baseHz;           // the tone that frequency 1000 stands for
    AUDIOSTREAM* stream;  // owned; null while stopped or while driverStream plays
    DriverStream driverStream{renderForDriver, this};  // open while the program's own driver plays the slot
    unsigned short backlog[kInfBacklogSize];
    int backlogCount;  // samples waiting at the start of backlog
    int streamLength;  // samples per stream buffer

private:
    // The loudness of each partial depends on the period alone, so it is worked out once per tuning rather than
    // once per sample: weights[i] for the i-th partial from the lowest, for the period weightsPeriod.
    void refreshWeights();
    // On the sound thread: applies the frequency last handed over, then renders.
    static void renderForDriver(void* self, unsigned short* dest, int frames);
    std::atomic<double> wantedFrequency{1000};
    double renderedFrequency = 1000;  // the sound thread's while driverStream is open
    double renderRate = kInfRate;     // the rate the samples are made for: the one the mixer plays driverStream at
    double weightsPeriod;
    int weightCount;
    int weights[kInfMaxPartials];
};

#include "instruments/inf_scaler.h"

#include <allegro.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "sound/sound_install.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kTopPeriod = 11025.0;  // the tuning folds the lowest partial's period into (kFoldBelow, kTopPeriod]
constexpr double kFoldBelow = 5512.0;

}  // namespace

InfScaler::InfScaler(int bufferLength) : WrappedSample() {
    phase = 0.0;
    baseHz = 440;
    stream = nullptr;
    backlogCount = 0;
    frequency = 1000;
    volume = 255;
    pan = 128;
    loop = 1;
    period = 1.0;
    setFrequency(frequency);
    logSpan = std::log10(kTopPeriod);
    weightsPeriod = 0.0;  // no period is 0: the weights are worked out at the first sample
    weightCount = 0;
    // A stream needs at least one sample per buffer (Allegro divides by the length).
    streamLength = std::clamp(bufferLength / 2, 1, kInfBacklogSize);
}

InfScaler::~InfScaler() { InfScaler::stop(); }

int InfScaler::play(int volume, int pan, int frequency, int loop) {
    if (!driverStream.isOpen() && stream == nullptr && ownSoundDriverPlays()) {
        // Tuned here while the synthesis is still the main thread's; from now on the sound thread tunes it.
        setFrequency(frequency);
        renderedFrequency = frequency;
        wantedFrequency.store(frequency);
        if (driverStream.open(false, kInfRate, allegroLevel(volume))) {
            adjust(volume, pan, frequency, loop);
            return 0;
        }
    }
    if (!driverStream.isOpen() && stream == nullptr) {
        renderRate = kInfRate;
        stream = play_audio_stream(streamLength, 16, FALSE, kInfRate, 255, 128);
        if (stream == nullptr) return -1;
    }
    adjust(volume, pan, frequency, loop);
    return 0;
}

void InfScaler::adjust(int volume, int pan, int frequency, int loop) { adjustFine(volume, pan, frequency, loop); }

void InfScaler::adjustFine(int volume, int pan, double frequency, int loop) {
    if (!std::isfinite(frequency)) frequency = this->frequency;
    this->volume = volume;
    this->pan = pan;
    this->frequency = static_cast<int>(std::lround(frequency));
    this->loop = loop;
    if (driverStream.isOpen()) {
        wantedFrequency.store(frequency);
        voice_set_volume(driverStream.voice, allegroLevel(volume));
        return;
    }
    setFrequency(frequency);
    if (stream != nullptr) voice_set_volume(stream->voice, allegroLevel(volume));
}

void InfScaler::renderForDriver(void* self, unsigned short* dest, int frames) {
    auto* inf = static_cast<InfScaler*>(self);
    const double frequency = inf->wantedFrequency.load(std::memory_order_relaxed);
    const double rate = inf->driverStream.playedRate();
    if (frequency != inf->renderedFrequency || rate != inf->renderRate) {
        inf->renderRate = rate;
        inf->setFrequency(frequency);
        inf->renderedFrequency = frequency;
    }
    for (int i = 0; i < frames; ++i) dest[i] = inf->nextSample();
}

void InfScaler::poll() {
    if (stream == nullptr) return;  // the driver's thread refills driverStream itself
    void* buffer = get_audio_stream_buffer(stream);
    if (buffer != nullptr) {
        fillBuffer(static_cast<unsigned short*>(buffer));
        free_audio_stream_buffer(stream);
    } else {
        renderAhead();
    }
}

void InfScaler::stop() {
    driverStream.close();
    if (stream != nullptr) {
        stop_audio_stream(stream);
        stream = nullptr;
    }
}

int InfScaler::prepare() { return 0; }

InfScaler* InfScaler::createN(int bufferLength) {
    InfScaler* instrument = new (std::nothrow) InfScaler(bufferLength);
    if (instrument == nullptr) return nullptr;
    if (instrument->prepare() != 0) {
        delete instrument;
        return nullptr;
    }
    return instrument;
}

double InfScaler::periodFor(double x) {
    // A tone of 0 Hz (or below, which no caller means) gets a one-sample period, which the fold then lifts into
    // the band like any other.
    return x > 0.0 ? kInfRate / x : 1.0;
}

void InfScaler::setFrequency(double frequency) {
    double b = periodFor(frequency * baseHz / 1000.0) * renderRate / kInfRate;
    if (b > kTopPeriod) {
        while (b > kTopPeriod) b /= 2.0;
    } else {
        while (b <= kFoldBelow) b *= 2.0;
    }

    // The partial that carries on across the change keeps its place in its cycle. When the fold moved the lowest
    // partial an octave down, the old lowest is now the second; when it moved an octave up, the old second is now
    // the lowest.
    double prev = period;
    if (prev * 1.5 <= b) {
        phase = b * phase / 2.0 / prev;
    } else if (prev * 0.75 > b) {
        phase = b * phase * 2.0 / prev;
    } else {
        phase = b * phase / prev;
    }
    // Whole cycles of the lowest partial are whole cycles of every partial, so dropping them changes nothing
    // audible; it keeps the phase within one period however many retunes come between two samples.
    phase = std::fmod(phase, b);
    period = b;
}

void InfScaler::refreshWeights() {
    double P = period;
    double lg = std::log10(P);
    const double step = lg - std::log10(P / 2.0);
    int n = 0;
    while (P >= 1.0 && n < kInfMaxPartials) {  // one partial per octave, lowest first, down to a 1-sample period
        // Loudness bell over log10 of the partial's period: 0 at 1 and 11025 samples, 1024 around 105 samples.
        weights[n++] = static_cast<int>((1.0 - std::cos(kTwoPi * lg / logSpan)) / 2.0 * 1024.0);
        P /= 2.0;
        lg -= step;
        if (lg < 0.0) lg = 0.0;
    }
    weightCount = n;
    weightsPeriod = period;
}

int InfScaler::partialCount() {
    if (weightsPeriod != period) refreshWeights();
    return weightCount;
}

unsigned short InfScaler::nextSample() {
    phase += 1.0;
    if (phase >= period) phase -= period;
    if (weightsPeriod != period) refreshWeights();

    double p = phase;
    double P = period;
    int acc = 0;
    int wsum = 0;
    for (int i = 0; i < weightCount; ++i) {
        int w = weights[i];
        // Angle in Allegro's units (256 a full turn); it stays within 0..256, far inside ftofix's range.
        fixed s = fixsin(ftofix(p * 256.0 / P));
        acc = static_cast<int>(acc + w * s / 65536.0);
        wsum += w;
        P /= 2.0;
        if (p > P) p -= P;  // p stays the position within the next partial's cycle
    }
    if (wsum == 0) return 32768;
    return static_cast<unsigned short>(acc * 32767 / wsum + 32768);
}

void InfScaler::fillBuffer(unsigned short* buffer) {
    int n = std::min(backlogCount, streamLength);
    std::memcpy(buffer, backlog, n * sizeof backlog[0]);
    backlogCount -= n;
    std::memmove(backlog, backlog + n, backlogCount * sizeof backlog[0]);
    for (int i = n; i < streamLength; ++i) buffer[i] = nextSample();
}

void InfScaler::renderAhead() {
    int target = std::min(backlogCount + kInfRenderAhead, kInfBacklogSize);
    while (backlogCount < target) backlog[backlogCount++] = nextSample();
}

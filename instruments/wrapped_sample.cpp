#include "instruments/wrapped_sample.h"

#include <allegro.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "instruments/sample_file.h"

namespace {

int voiceFrequency(int f) { return std::clamp(f, 1, kMaxSampleFrequency); }

}  // namespace

WrappedSample::WrappedSample() : volume(0), pan(128), frequency(1000), loop(0), sample(nullptr), voice(-1) {}

WrappedSample::~WrappedSample() {
    if (sample != nullptr) {
        destroy_sample(sample);  // also stops it on any voice still playing it
        sample = nullptr;
    }
}

int WrappedSample::play(int volume, int pan, int frequency, int loop) {
    this->volume = volume;
    this->pan = pan;
    this->frequency = frequency;
    this->loop = loop;
    if (sample == nullptr) return -1;
    voice = play_sample(sample, allegroLevel(volume), allegroLevel(pan), voiceFrequency(frequency), loop);
    return voice;
}

void WrappedSample::adjust(int volume, int pan, int frequency, int loop) {
    this->volume = volume;
    this->pan = pan;
    this->frequency = frequency;
    this->loop = loop;
    if (sample != nullptr)
        adjust_sample(sample, allegroLevel(volume), allegroLevel(pan), voiceFrequency(frequency), loop);
}

// The sample's voice takes its rate in whole Hz (0.08 cents at 22050 Hz, where thousandths step by 1.7): adjust sets
// it from the whole thousandths, then the voice gets the rate nearest the exact pitch.
void WrappedSample::adjustFine(int volume, int pan, double frequency, int loop) {
    if (!std::isfinite(frequency)) frequency = this->frequency;
    frequency = std::clamp(frequency, 1.0, double{kMaxSampleFrequency});
    adjust(volume, pan, static_cast<int>(std::lround(frequency)), loop);
    if (sample == nullptr || voice < 0 || voice_check(voice) != sample) return;
    voice_set_frequency(voice, std::max(1, static_cast<int>(std::lround(sample->freq * frequency / 1000.0))));
}

void WrappedSample::poll() {}

void WrappedSample::stop() {
    if (sample != nullptr) stop_sample(sample);
}

int WrappedSample::load(const char* fileName) {
    if (sample != nullptr) {  // an instrument holds one sample; a second load replaces it
        destroy_sample(sample);
        sample = nullptr;
    }
    // Read within the instrument file cap and decoded by libsndfile; the file's own loop comes with the sample.
    sample = loadSampleFile(fileName);
    return sample != nullptr ? 0 : -1;
}

int WrappedSample::prepare() { return -1; }

WrappedSample* WrappedSample::createN(const char* fileName) {
    WrappedSample* instrument = new (std::nothrow) WrappedSample;
    if (instrument == nullptr) return nullptr;
    if (instrument->load(fileName) != 0) {
        delete instrument;
        return nullptr;
    }
    return instrument;
}

WrappedSample* WrappedSample::adoptN(SAMPLE* sample) {
    if (sample == nullptr) return nullptr;
    WrappedSample* instrument = new (std::nothrow) WrappedSample;
    if (instrument == nullptr) {
        destroy_sample(sample);
        return nullptr;
    }
    instrument->sample = sample;
    return instrument;
}

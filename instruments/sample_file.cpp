#include "instruments/sample_file.h"

#include <allegro.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "fileread/bounded_read.h"
#include "instruments/decoder_process.h"
#include "instruments/sound_decoder.h"

SAMPLE* sampleFromSound(const DecodedSound& sound) {
    if (!isPlayableSound(sound)) return nullptr;
    const int length = static_cast<int>(sound.frames.size() / static_cast<size_t>(sound.channels));
    SAMPLE* sample = create_sample(16, sound.channels == 2, sound.rate, length);
    if (sample == nullptr) return nullptr;
    std::memcpy(sample->data, sound.frames.data(), sound.frames.size() * sizeof sound.frames[0]);
    sample->loop_start = sound.loopStart;
    sample->loop_end = sound.loopEnd;
    return sample;
}

SAMPLE* decodeSample(const unsigned char* data, size_t size) {
    DecodedSound sound;
    return decodeSound(data, size, sound) ? sampleFromSound(sound) : nullptr;
}

SAMPLE* loadSampleFile(const char* fileName) {
    std::vector<unsigned char> bytes;
    if (readWholeFile(fileName, kInstrumentFileCap, bytes) != ReadResult::ok) return nullptr;
    DecodedSound sound;
    if (sharedDecoderProcess().decode(bytes.data(), bytes.size(), sound) != DecodeOutcome::sample) return nullptr;
    return sampleFromSound(sound);
}

DecoderProcess& sharedDecoderProcess() {
    static DecoderProcess process;
    return process;
}

struct SampleLoadThread::State {
    std::string fileName;
    SAMPLE* sample = nullptr;  // written by the thread before `done`, read by the owner after it
    std::atomic<bool> done{false};
    std::thread thread;
};

SampleLoadThread::SampleLoadThread(const char* fileName) : state(std::make_unique<State>()) {
    state->fileName = fileName != nullptr ? fileName : "";
    try {
        State* s = state.get();
        state->thread = std::thread([s] {
            s->sample = loadSampleFile(s->fileName.c_str());
            s->done.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        state->sample = loadSampleFile(state->fileName.c_str());
        state->done.store(true, std::memory_order_release);
    }
}

SampleLoadThread::~SampleLoadThread() {
    if (state->thread.joinable()) state->thread.join();
    if (state->sample != nullptr) destroy_sample(state->sample);
}

bool SampleLoadThread::finished() const { return state->done.load(std::memory_order_acquire); }

void SampleLoadThread::wait() {
    if (state->thread.joinable()) state->thread.join();
}

SAMPLE* SampleLoadThread::take() {
    if (!finished()) return nullptr;
    if (state->thread.joinable()) state->thread.join();
    SAMPLE* sample = state->sample;
    state->sample = nullptr;
    return sample;
}

#include "sound/driver_stream.h"

#include <allegro.h>

#include <algorithm>
#include <cstdint>

#include "sound/mixer_voices.h"

namespace {

// Frames in the looped sample: far more than one mix reads (about 130 at most), so the refill never meets
// the mixer's position from behind.
constexpr int kRingFrames = 4096;
// Frames rendered beyond what the coming mix reads: the mixer's interpolation looks one frame ahead.
constexpr int kGuardFrames = 4;

}  // namespace

RefillSpan refillSpan(int writePos, int readPos, int need, int ringFrames) {
    int ahead = ((writePos - readPos) % ringFrames + ringFrames) % ringFrames;
    if (ahead > ringFrames / 2) return {readPos, std::min(need, ringFrames / 2)};
    return {writePos, std::max(0, std::min(need, ringFrames / 2) - ahead)};
}

bool DriverStream::open(bool stereo, int rate, int volume) {
    close();
    channels = stereo ? 2 : 1;
    this->rate = rate;
    sample = create_sample(16, stereo ? TRUE : FALSE, rate, kRingFrames);
    if (sample == nullptr) return false;
    auto* data = static_cast<unsigned short*>(sample->data);
    std::fill(data, data + kRingFrames * channels, static_cast<unsigned short>(0x8000));  // silence
    keepMixerStep(sample);  // its owner renders for the rate the mixer plays it at
    played = rate;
    voice = allocate_voice(sample);
    if (voice < 0) {
        destroy_sample(sample);
        sample = nullptr;
        return false;
    }
    writePos = 0;
    voice_set_playmode(voice, PLAYMODE_LOOP);
    voice_set_volume(voice, std::clamp(volume, 0, 255));
    voice_set_pan(voice, 128);
    if (!addPreMixClient(this)) {
        deallocate_voice(voice);
        voice = -1;
        destroy_sample(sample);
        sample = nullptr;
        return false;
    }
    voice_start(voice);
    return true;
}

void DriverStream::close() {
    if (voice < 0) return;
    removePreMixClient(this);
    deallocate_voice(voice);
    voice = -1;
    destroy_sample(sample);
    sample = nullptr;
}

void DriverStream::preMix(int mixFrames, int mixRate) {
    int pos = voice_get_position(voice);
    if (pos < 0 || pos >= kRingFrames || mixRate <= 0) return;
    played = mixerPlayedRate(rate, mixRate);
    const int need = static_cast<int>((static_cast<int64_t>(mixFrames) * rate + mixRate - 1) / mixRate) + kGuardFrames;
    RefillSpan span = refillSpan(writePos, pos, need, kRingFrames);
    auto* data = static_cast<unsigned short*>(sample->data);
    writePos = span.from;
    for (int todo = span.count; todo > 0;) {
        int n = std::min(todo, kRingFrames - writePos);
        render(owner, data + writePos * channels, n);
        writePos = (writePos + n) % kRingFrames;
        todo -= n;
    }
}

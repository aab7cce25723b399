#include "sound/mixer_voices.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "sound/premix_clients.h"
#include "sound/silence_gate.h"
#include "sound/voice_handoff.h"

namespace {

constexpr int kPlaying = 0x100;  // beside the volume (0..255) in a level: started and not stopped

// Per mixer voice: volume plus kPlaying while started. Written by the voice calls, read by the sound threads.
std::atomic<int> levels[MIXER_MAX_SFX];
// Per mixer voice: the frequency in Hz the voice calls last asked for, which tuneVoiceSteps plays on average (0:
// none, the voice keeps the mixer's step), and whether its sample keeps the mixer's step.
std::atomic<int> wantedHz[MIXER_MAX_SFX];
std::atomic<bool> keepsStep[MIXER_MAX_SFX];
// Per mixer voice, the sound thread's: how far, in 256ths of a sample, the voice is behind where its frequency
// would have brought it, and the frequency that was for.
struct StepDebt {
    double owed = 0;
    int hz = 0;
};
StepDebt stepDebts[MIXER_MAX_SFX];
// Allegro's mixer works out a voice's step from its frequency in 1/4096 Hz, shifted down to 256ths of a sample:
// a step of k 256ths at `rate` Hz is that frequency exactly.
constexpr int kStepShift = 4;
constexpr int kMaxTunedHz = 500000;  // within what that frequency holds in an int
// A sample whose voices keep the mixer's own step carries this in its `param`, which Allegro leaves to the driver.
constexpr unsigned long kKeepsMixerStep = 0x74774b53;
std::atomic<int> voiceCount{0};
void (*changedHook)() = nullptr;
VoiceHandoff releases;  // the voices' releases the sound thread applies in the mixer

int levelOf(int voice) { return levels[voice].load(); }

void store(int voice, int level) {
    levels[voice].store(level);
    if (changedHook != nullptr) changedHook();
}

bool valid(int voice) { return voice >= 0 && voice < MIXER_MAX_SFX; }

void initVoice(int voice, const SAMPLE* sample) {
    releases.cancel(voice);  // before the mixer's voice is set up anew, so that no late release undoes it
    _mixer_init_voice(voice, sample);
    if (!valid(voice)) return;
    // The sample's own rate; none to tune to for a sample that keeps the mixer's step.
    const bool keeps = sample != nullptr && sample->param == kKeepsMixerStep;
    keepsStep[voice].store(keeps, std::memory_order_relaxed);
    wantedHz[voice].store(keeps ? 0 : _phys_voice[voice].freq >> 12, std::memory_order_relaxed);
    store(voice, std::clamp(_phys_voice[voice].vol >> 12, 0, 255));
}
// The mixer's own release takes the lock the mix holds; here the voice is stopped (no lock), out of every mix once
// the running mix cycle ends, so that its sample may be freed on return, and released in the mixer by the sound
// thread before its next mix.
void releaseVoice(int voice) {
    if (!valid(voice)) return;
    _mixer_stop_voice(voice);
    store(voice, 0);
    waitForMixCycle();
    releases.post(voice);
}
void startVoice(int voice) {
    _mixer_start_voice(voice);
    if (valid(voice)) store(voice, levelOf(voice) | kPlaying);
}
void stopVoice(int voice) {
    _mixer_stop_voice(voice);
    if (valid(voice)) store(voice, levelOf(voice) & ~kPlaying);
}
void setVolume(int voice, int volume) {
    _mixer_set_volume(voice, volume);
    if (valid(voice)) store(voice, (levelOf(voice) & kPlaying) | std::clamp(volume, 0, 255));
}
void setFrequency(int voice, int frequency) {
    _mixer_set_frequency(voice, frequency);
    if (valid(voice))
        wantedHz[voice].store(keepsStep[voice].load(std::memory_order_relaxed) ? 0 : frequency,
                              std::memory_order_relaxed);
}
void rampVolume(int voice, int time, int endVolume) {
    _mixer_ramp_volume(voice, time, endVolume);
    if (!valid(voice)) return;
    const int louder = std::max(levelOf(voice) & 0xff, std::clamp(endVolume, 0, 255));
    store(voice, (levelOf(voice) & kPlaying) | louder);
}

}  // namespace

DIGI_DRIVER* mixerDriver(DIGI_DRIVER& d, int id, const char* name, const DriverEntryPoints& own) {
    if (d.id != 0) return &d;
    d.id = id;
    d.name = name;
    d.desc = name;
    d.ascii_name = name;
    d.max_voices = MIXER_MAX_SFX;
    d.def_voices = MIXER_DEF_SFX;
    d.init_voice = initVoice;
    d.release_voice = releaseVoice;
    d.start_voice = startVoice;
    d.stop_voice = stopVoice;
    d.set_volume = setVolume;
    d.ramp_volume = rampVolume;
    d.loop_voice = _mixer_loop_voice;
    d.get_position = _mixer_get_position;
    d.set_position = _mixer_set_position;
    d.get_volume = _mixer_get_volume;
    d.stop_volume_ramp = _mixer_stop_volume_ramp;
    d.get_frequency = _mixer_get_frequency;
    d.set_frequency = setFrequency;
    d.sweep_frequency = _mixer_sweep_frequency;
    d.stop_frequency_sweep = _mixer_stop_frequency_sweep;
    d.get_pan = _mixer_get_pan;
    d.set_pan = _mixer_set_pan;
    d.sweep_pan = _mixer_sweep_pan;
    d.stop_pan_sweep = _mixer_stop_pan_sweep;
    d.set_echo = _mixer_set_echo;
    d.set_tremolo = _mixer_set_tremolo;
    d.set_vibrato = _mixer_set_vibrato;
    d.detect = own.detect;
    d.init = own.init;
    d.exit = own.exit;
    d.buffer_size = own.bufferSize;
    return &d;
}

void resetVoiceLevels(int count, void (*changed)()) {
    for (auto& level : levels) level.store(0);
    for (int voice = 0; voice < MIXER_MAX_SFX; ++voice) releases.cancel(voice);  // a new mixer: nothing to release
    voiceCount.store(std::clamp(count, 0, MIXER_MAX_SFX));
    changedHook = changed;
}

bool voicesAudible() {
    VoiceLevel voices[MIXER_MAX_SFX];
    const int count = voiceCount.load();
    for (int i = 0; i < count; ++i) {
        const int level = levels[i].load();
        voices[i] = {(level & kPlaying) != 0, level & 0xff};
    }
    return anyVoiceAudible(voices, count);
}

void applyVoiceReleases() { releases.applyPending(_mixer_release_voice); }

void tuneVoiceSteps(int mixFrames, int mixRate) {
    if (mixFrames <= 0 || mixRate <= 0) return;
    const int count = voiceCount.load(std::memory_order_relaxed);
    for (int voice = 0; voice < count; ++voice) {
        const int hz = wantedHz[voice].load(std::memory_order_relaxed);
        StepDebt& debt = stepDebts[voice];
        if (hz != debt.hz) debt = StepDebt{0, hz};
        // Acquire: what the main thread wrote into the voice before it started it is written before this.
        if ((levels[voice].load(std::memory_order_acquire) & kPlaying) == 0 || hz <= 0 || hz > kMaxTunedHz ||
            _phys_voice[voice].dfreq != 0)
            continue;
        const double exact = hz * 256.0 / mixRate;
        const double below = std::floor(exact);
        if (below == exact) continue;  // the mixer plays it as it is
        debt.owed += exact * mixFrames;
        const int step = static_cast<int>(below) + (debt.owed - below * mixFrames > 0.5 * mixFrames ? 1 : 0);
        debt.owed -= static_cast<double>(step) * mixFrames;
        _phys_voice[voice].freq = step * mixRate << kStepShift;
        _mixer_set_frequency(voice, hz);  // the mixer takes the step from the frequency just stored
    }
}

double mixerPlayedRate(int hz, int mixRate) {
    if (hz <= 0 || mixRate <= 0) return hz;
    return std::floor(hz * 256.0 / mixRate) * mixRate / 256.0;
}

void keepMixerStep(SAMPLE* sample) {
    if (sample != nullptr) sample->param = kKeepsMixerStep;
}

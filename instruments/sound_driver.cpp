#include "instruments/sound_driver.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <allegro/platform/aintunix.h>
#include <alsa/asoundlib.h>
#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "instruments/driver_choice.h"
#include "instruments/pipewire_driver.h"
#include "instruments/silence_gate.h"

namespace {

constexpr int kDriverId = AL_ID('T', 'W', 'A', 'L');
// 128 frames (2.9 ms at 44100 Hz) x 3: the one choice that leaves room for 10 ms from hand to sink (write to
// sink 4-9 ms; 256 x 3 queues 5.8 ms more). Measured with 15 s of one slot sounding, at load average 8.5 on 2
// cores (five builds and test runs beside it): 128 x 3 38 underruns, 192 x 3 22, 256 x 3 13, 128 x 4 18, and
// Allegro's own ALSA driver (2 x 512) 36 dropouts at the sink where 128 x 3 had 91 and 256 x 3 28. An earlier
// trial on a quiet machine (load 1-2) had 0-1 underruns in 15 s at ordinary priority and none at real-time
// priority with 128 x 3. A busy machine can choose 256 in allegro.cfg (own_driver_period). Two periods are not offered:
// the sound server's ALSA plugin turns 2 into 3.
constexpr int kPeriodFrames = 128;
constexpr int kPeriods = 3;
constexpr int kRate = 44100;
constexpr int kRealtimePriority = 10;  // above the desktop, below the sound server's own threads
constexpr int kMaxClients = 16;        // the eight slots, and room for a slot's old and new instrument

const char kName[] = "tonewanderer ALSA";

struct Driver {
    snd_pcm_t* pcm = nullptr;
    std::string device;
    int periodFrames = kPeriodFrames;
    int periods = kPeriods;
    int rate = kRate;
    short* buffer = nullptr;  // one period, 16-bit stereo
    bool gateEnabled = true;
    bool realtime = false;
    std::vector<pid_t> deviceThreads;  // threads the device's ALSA plugin started (the sound server's client)
    bool threadStarted = false;
    pthread_t thread{};
    int wakeFd = -1;
    std::atomic<bool> quit{false};
    std::atomic<bool> sleeping{false};
    std::atomic<unsigned> underruns{0};
    // Per mixer voice: volume (0..255) plus kPlaying while started. Written by the voice calls (main thread),
    // read by the sound thread for the silence gate.
    std::atomic<int> levels[MIXER_MAX_SFX];
    int voiceCount = 0;
};

constexpr int kPlaying = 0x100;

Driver driver;
std::mutex clientsLock;  // held by the sound thread for one round of refills, by the main thread to add or remove
PreMixClient* clients[kMaxClients];
int clientCount = 0;
char description[256] = "sound: no driver";

// --- the silence gate's view of the voices ----------------------------------------------------------------------

bool audibleNow() {
    VoiceLevel voices[MIXER_MAX_SFX];
    for (int i = 0; i < driver.voiceCount; ++i) {
        int level = driver.levels[i].load();
        voices[i] = {(level & kPlaying) != 0, level & 0xff};
    }
    return anyVoiceAudible(voices, driver.voiceCount);
}

// After a voice changed: a sleeping sound thread wakes as soon as a voice can be heard. The store and the load of
// `sleeping` are sequentially consistent, as are the thread's store of `sleeping` and its load of the levels:
// either the thread sees this level before it sleeps, or this sees it sleeping and wakes it.
void voiceChanged(int voice, int level) {
    if (voice < 0 || voice >= MIXER_MAX_SFX) return;
    driver.levels[voice].store(level);
    if (!driver.gateEnabled || !driver.sleeping.load() || !audibleNow()) return;
    uint64_t one = 1;
    if (write(driver.wakeFd, &one, sizeof one) < 0) {
        // The counter cannot overflow in practice; a failed write leaves a wake-up already pending.
    }
}

int levelOf(int voice) { return (voice >= 0 && voice < MIXER_MAX_SFX) ? driver.levels[voice].load() : 0; }
int volumeOf(int vol12) { return std::clamp(vol12 >> 12, 0, 255); }

void initVoice(int voice, const SAMPLE* sample) {
    _mixer_init_voice(voice, sample);
    voiceChanged(voice, volumeOf(_phys_voice[voice].vol));
}
void releaseVoice(int voice) {
    _mixer_release_voice(voice);
    voiceChanged(voice, 0);
}
void startVoice(int voice) {
    _mixer_start_voice(voice);
    voiceChanged(voice, levelOf(voice) | kPlaying);
}
void stopVoice(int voice) {
    _mixer_stop_voice(voice);
    voiceChanged(voice, levelOf(voice) & ~kPlaying);
}
void setVolume(int voice, int volume) {
    _mixer_set_volume(voice, volume);
    voiceChanged(voice, (levelOf(voice) & kPlaying) | std::clamp(volume, 0, 255));
}
void rampVolume(int voice, int time, int endVolume) {
    _mixer_ramp_volume(voice, time, endVolume);
    int louder = std::max(levelOf(voice) & 0xff, std::clamp(endVolume, 0, 255));
    voiceChanged(voice, (levelOf(voice) & kPlaying) | louder);
}

// --- the sound thread -------------------------------------------------------------------------------------------

void pauseBriefly() {
    timespec t{0, 20 * 1000 * 1000};
    nanosleep(&t, nullptr);
}

// An underrun (-EPIPE) is counted; a device that cannot be recovered is retried after a pause, never in a spin.
void recover(int err) {
    if (err == -EPIPE) driver.underruns.fetch_add(1);
    if (snd_pcm_recover(driver.pcm, err, 1) < 0) pauseBriefly();
}

// Waits until the device can take a whole period. False when the thread should look at the gate and quit again.
bool waitForRoom() {
    for (;;) {
        if (driver.quit.load()) return false;
        snd_pcm_sframes_t avail = snd_pcm_avail_update(driver.pcm);
        if (avail < 0) {
            recover(static_cast<int>(avail));
            return false;
        }
        if (avail >= driver.periodFrames) return true;
        int r = snd_pcm_wait(driver.pcm, 100);
        if (r < 0) {
            recover(r);
            return false;
        }
    }
}

void writePeriod() {
    const short* p = driver.buffer;
    snd_pcm_uframes_t left = driver.periodFrames;
    while (left > 0 && !driver.quit.load()) {
        snd_pcm_sframes_t n = snd_pcm_writei(driver.pcm, p, left);
        if (n == -EAGAIN) {
            snd_pcm_wait(driver.pcm, 100);
        } else if (n < 0) {
            recover(static_cast<int>(n));
            if (n != -EPIPE && n != -ESTRPIPE) return;  // the rest of this period is dropped
        } else {
            p += n * 2;
            left -= n;
        }
    }
}

void sleepUntilAudible() {
    driver.sleeping.store(true);
    if (!driver.quit.load() && !audibleNow()) {
        pollfd wake{driver.wakeFd, POLLIN, 0};
        poll(&wake, 1, -1);
    }
    uint64_t count;
    if (read(driver.wakeFd, &count, sizeof count) < 0) {
        // Nothing was pending: woken by a voice that went silent again, or never asleep.
    }
    driver.sleeping.store(false);
}

void* soundThread(void*) {
    SilenceGate gate(driver.periods);
    bool stopped = false;  // dropped by the gate: prepared again before the next write
    while (!driver.quit.load()) {
        if (!stopped && !waitForRoom()) continue;
        if (!gate.feed(!driver.gateEnabled || audibleNow())) {
            if (!stopped) snd_pcm_drop(driver.pcm);
            stopped = true;
            sleepUntilAudible();
            continue;
        }
        if (stopped) {
            snd_pcm_prepare(driver.pcm);
            stopped = false;
        }
        runPreMixClients(driver.periodFrames, driver.rate);
        _mix_some_samples(reinterpret_cast<uintptr_t>(driver.buffer), 0, TRUE);
        writePeriod();
    }
    return nullptr;
}

// SCHED_FIFO where the system allows it (RLIMIT_RTPRIO, or the right to raise it); ordinary priority otherwise.
// The threads the device's plugin started rise with the driver's: a sound server's client library hands each
// written period to the server from a thread of its own, and at ordinary priority a busy desktop delays it past
// the few milliseconds of sound queued, which the server plays as a gap.
bool askRealtime(pthread_t thread) {
    sched_param param{};
    param.sched_priority = soundThreadRealtimePriority();
    if (pthread_setschedparam(thread, SCHED_FIFO, &param) != 0) return false;
    for (pid_t id : driver.deviceThreads) sched_setscheduler(id, SCHED_FIFO, &param);
    return true;
}

// This process's thread ids, in order.
std::vector<pid_t> processThreads() {
    std::vector<pid_t> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir)) {
            char* end = nullptr;
            const long id = std::strtol(entry->d_name, &end, 10);
            if (id > 0 && *end == '\0') ids.push_back(static_cast<pid_t>(id));
        }
        closedir(dir);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// --- the device -------------------------------------------------------------------------------------------------

const char* configuredDevice() { return get_config_string("sound", "alsa_device", "default"); }

// A tee or file device records what it is given: a recording keeps its silences, so the gate stays open there.
bool recordsToFile(const std::string& device) {
    return device.compare(0, 4, "tee:") == 0 || device.compare(0, 5, "file:") == 0;
}

bool openDevice() {
    const std::vector<pid_t> threadsBefore = processThreads();
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, driver.device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) return false;
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    // allegro.cfg's [sound] own_driver_period and own_driver_periods may ask for others (the device has the last
    // word on all three).
    unsigned rate = kRate;
    snd_pcm_uframes_t period = std::clamp(get_config_int("sound", "own_driver_period", kPeriodFrames), 16, 8192);
    snd_pcm_uframes_t bufferSize = period * std::clamp(get_config_int("sound", "own_driver_periods", kPeriods), 2, 16);
    int dir = 0;
    bool ok = snd_pcm_hw_params_any(pcm, hw) >= 0 &&
              snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
              snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16) >= 0 &&
              snd_pcm_hw_params_set_channels(pcm, hw, 2) >= 0 &&
              snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, &dir) >= 0 &&
              snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir) >= 0 &&
              snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &bufferSize) >= 0 && snd_pcm_hw_params(pcm, hw) >= 0;
    if (ok) {
        snd_pcm_hw_params_get_period_size(hw, &period, &dir);
        snd_pcm_hw_params_get_buffer_size(hw, &bufferSize);
        snd_pcm_sw_params_t* sw;
        snd_pcm_sw_params_alloca(&sw);
        // Woken for every free period; playing starts with the first period written.
        ok = period > 0 && snd_pcm_sw_params_current(pcm, sw) >= 0 &&
             snd_pcm_sw_params_set_avail_min(pcm, sw, period) >= 0 &&
             snd_pcm_sw_params_set_start_threshold(pcm, sw, period) >= 0 && snd_pcm_sw_params(pcm, sw) >= 0;
    }
    if (!ok) {
        snd_pcm_close(pcm);
        return false;
    }
    driver.pcm = pcm;
    driver.rate = static_cast<int>(rate);
    driver.periodFrames = static_cast<int>(period);
    driver.periods = std::max(1, static_cast<int>(bufferSize / period));
    // The plugin's own threads: those that came with the device (the program starts none while it opens).
    const std::vector<pid_t> threadsAfter = processThreads();
    driver.deviceThreads.clear();
    std::set_difference(threadsAfter.begin(), threadsAfter.end(), threadsBefore.begin(), threadsBefore.end(),
                        std::back_inserter(driver.deviceThreads));
    return true;
}

// --- Allegro's driver entry points ------------------------------------------------------------------------------

int detect(int input) {
    if (input) return FALSE;
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, configuredDevice(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return FALSE;
    snd_pcm_close(pcm);
    return TRUE;
}

void shutDown() {
    if (driver.threadStarted) {
        driver.quit.store(true);
        uint64_t one = 1;
        if (write(driver.wakeFd, &one, sizeof one) < 0) {
            // Already pending.
        }
        pthread_join(driver.thread, nullptr);
        driver.threadStarted = false;
    }
    if (driver.pcm != nullptr) {
        snd_pcm_drop(driver.pcm);
        snd_pcm_close(driver.pcm);
        driver.pcm = nullptr;
    }
    if (driver.wakeFd >= 0) close(driver.wakeFd);
    driver.wakeFd = -1;
    std::free(driver.buffer);
    driver.buffer = nullptr;
}

DIGI_DRIVER digiDriver = {};

int init(int input, int voices) {
    if (input) return -1;
    driver.device = configuredDevice();
    driver.quit.store(false);
    driver.sleeping.store(false);
    driver.underruns.store(0);
    for (auto& level : driver.levels) level.store(0);
    // The gate is on unless the device records to a file; allegro.cfg's [sound] silence_gate = 0 or 1 decides.
    driver.gateEnabled = get_config_int("sound", "silence_gate", recordsToFile(driver.device) ? 0 : 1) != 0;
    if (!openDevice()) return -1;
    digiDriver.voices = voices;
    if (_mixer_init(driver.periodFrames * 2, driver.rate, TRUE, TRUE, &digiDriver.voices) != 0) {
        shutDown();
        return -1;
    }
    driver.voiceCount = std::min(digiDriver.voices, MIXER_MAX_SFX);
    driver.buffer = static_cast<short*>(std::calloc(driver.periodFrames * 2, sizeof(short)));
    driver.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (driver.buffer == nullptr || driver.wakeFd < 0 ||
        pthread_create(&driver.thread, nullptr, soundThread, nullptr) != 0) {
        _mixer_exit();
        shutDown();
        return -1;
    }
    driver.threadStarted = true;
    driver.realtime = askRealtime(driver.thread);
    std::snprintf(description, sizeof description,
                  "sound: own ALSA driver on %s, %d x %d frames at %d Hz, %s priority%s", driver.device.c_str(),
                  driver.periods, driver.periodFrames, driver.rate, driver.realtime ? "real-time" : "normal",
                  driver.gateEnabled ? "" : ", no silence gate");
    return 0;
}

void exitDriver(int input) {
    if (input) return;
    shutDown();
    _mixer_exit();
    if (driver.underruns.load() != 0) std::printf("sound: %u underruns\n", driver.underruns.load());
}

int bufferSize() { return driver.periodFrames; }

void fillDriver() {
    DIGI_DRIVER& d = digiDriver;
    d.id = kDriverId;
    d.name = kName;
    d.desc = kName;
    d.ascii_name = kName;
    d.max_voices = MIXER_MAX_SFX;
    d.def_voices = MIXER_DEF_SFX;
    d.detect = detect;
    d.init = init;
    d.exit = exitDriver;
    d.buffer_size = bufferSize;
    d.init_voice = initVoice;
    d.release_voice = releaseVoice;
    d.start_voice = startVoice;
    d.stop_voice = stopVoice;
    d.loop_voice = _mixer_loop_voice;
    d.get_position = _mixer_get_position;
    d.set_position = _mixer_set_position;
    d.get_volume = _mixer_get_volume;
    d.set_volume = setVolume;
    d.ramp_volume = rampVolume;
    d.stop_volume_ramp = _mixer_stop_volume_ramp;
    d.get_frequency = _mixer_get_frequency;
    d.set_frequency = _mixer_set_frequency;
    d.sweep_frequency = _mixer_sweep_frequency;
    d.stop_frequency_sweep = _mixer_stop_frequency_sweep;
    d.get_pan = _mixer_get_pan;
    d.set_pan = _mixer_set_pan;
    d.sweep_pan = _mixer_sweep_pan;
    d.stop_pan_sweep = _mixer_stop_pan_sweep;
    d.set_echo = _mixer_set_echo;
    d.set_tremolo = _mixer_set_tremolo;
    d.set_vibrato = _mixer_set_vibrato;
}

// Installs one path; false when it cannot play, with its reason printed where there is one to give. A PipeWire
// daemon that is simply not there is no failure when the choice was automatic.
bool installPath(SoundPath path, bool named) {
    char where[256];
    switch (path) {
    case SoundPath::PipeWire:
        if (!pipewireSocketPresent(where, sizeof where)) {
            if (named) std::printf("sound: PipeWire: no daemon's socket to connect to\n");
            return false;
        }
        if (install_sound(pipewireDriverId(), MIDI_NONE, nullptr) == 0) {
            std::snprintf(description, sizeof description, "%s", pipewireDescription());
            return true;
        }
        if (pipewireOpenFailure()[0] != '\0') std::printf("%s\n", pipewireOpenFailure());
        return false;
    case SoundPath::OwnAlsa: return install_sound(kDriverId, MIDI_NONE, nullptr) == 0;
    case SoundPath::Allegro:
        if (install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) == 0) {
            std::snprintf(description, sizeof description, "sound: Allegro's driver %s", digi_driver->ascii_name);
            return true;
        }
        return false;
    }
    return false;
}

}  // namespace

int installSound() {
    static bool registered = false;
    if (!registered) {
        fillDriver();
        // Neither is autodetected: the choice below names each path, and Allegro's own autodetection is the
        // last of them.
        _unix_register_digi_driver(kDriverId, &digiDriver, FALSE, TRUE);
        _unix_register_digi_driver(pipewireDriverId(), pipewireDigiDriver(), FALSE, TRUE);
        registered = true;
    }
    const char* setting = get_config_string("sound", "driver", nullptr);
    const bool allegroCard = get_config_id("sound", "digi_card", DIGI_AUTODETECT) != DIGI_AUTODETECT;
    const DriverChoice choice = chooseDrivers(setting, allegroCard, recordsToFile(configuredDevice()));
    if (choice.unknownSetting) std::printf("sound: unknown driver \"%s\" in allegro.cfg, choosing auto\n", setting);
    const bool named = setting != nullptr && !choice.unknownSetting && std::strcmp(setting, "auto") != 0;
    for (int i = 0; i < choice.count; ++i) {
        if (installPath(choice.paths[i], named && i == 0)) return 0;
    }
    return -1;
}

bool ownSoundDriverPlays() {
    return digi_driver != nullptr && (digi_driver->id == kDriverId || digi_driver->id == pipewireDriverId());
}

const char* soundDriverDescription() { return description; }

bool addPreMixClient(PreMixClient* client) {
    std::lock_guard<std::mutex> lock(clientsLock);
    if (clientCount >= kMaxClients) return false;
    clients[clientCount++] = client;
    return true;
}

void removePreMixClient(PreMixClient* client) {
    std::lock_guard<std::mutex> lock(clientsLock);
    for (int i = 0; i < clientCount; ++i) {
        if (clients[i] == client) {
            clients[i] = clients[--clientCount];
            return;
        }
    }
}

void runPreMixClients(int mixFrames, int mixRate) {
    std::lock_guard<std::mutex> lock(clientsLock);
    for (int i = 0; i < clientCount; ++i) clients[i]->preMix(mixFrames, mixRate);
}

int soundThreadRealtimePriority() {
    rlimit limit{};
    int priority = kRealtimePriority;
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0)
        priority = std::min<int>(priority, static_cast<int>(limit.rlim_cur));
    return priority;
}

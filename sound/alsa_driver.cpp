#include "sound/alsa_driver.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <allegro/platform/aintunix.h>
#include <alsa/asoundlib.h>
#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/eventfd.h>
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
#include <string>
#include <vector>

#include "program/clock.h"
#include "sound/alsa_midi.h"
#include "sound/driver_news.h"
#include "sound/midi_input.h"
#include "sound/mixer_voices.h"
#include "sound/premix_clients.h"
#include "sound/retry_backoff.h"
#include "sound/ring_fit.h"
#include "sound/silence_gate.h"
#include "sound/take_recorder.h"

namespace {

constexpr int kDriverId = AL_ID('T', 'W', 'A', 'L');
// 128 frames (2.9 ms at 44100 Hz) x 3: the one choice that leaves room for 10 ms from hand to sink. A busy machine
// can choose 256 in allegro.cfg (own_driver_period), at the cost of latency; the measurements behind the choice are
// in the README. Two periods are not offered: the sound server's ALSA plugin turns 2 into 3.
constexpr int kPeriodFrames = 128;
constexpr int kPeriods = 3;
constexpr int kRate = 44100;
// The largest ring a burst of underruns can grow to: 186 ms, room for a graph that pulls 4096 frames a cycle.
constexpr int kMaxRingFrames = 8192;
// Three underruns within half a second are a ring too small for the device, not a busy moment: a graph pulling
// more than the ring holds starves it every cycle (every 2.9 to 23 ms), a loaded machine a few times a minute.
constexpr int kBurstUnderruns = 3;
constexpr int kBurstWindowMs = 500;
// Six within 20 s are a machine too busy for the ring: each is heard as a gap, and a larger ring has fewer.
constexpr int kSlowBurstUnderruns = 6;
constexpr int kSlowBurstWindowMs = 20000;
// A running device that takes nothing for this long is lost (a server that vanished without an error).
constexpr int kStallMs = 500;
// ... unless it has taken nothing yet since it started or resumed: a sound server's sink that was suspended while
// the program was silent (a stock PulseAudio suspends an idle sink) wakes first, and a null sink waking from
// suspension took about a second before its first request.
constexpr int kWakingStallMs = 3000;
// A lost device is tried again 50 ms after the loss, then up to once a second: a server that comes back is
// heard again within about a second.
constexpr int kRetryFirstMs = 50;
constexpr int kRetryCapMs = 1000;
// How long removing the driver waits for its thread; one stuck in a call into a dead server is left behind.
constexpr int kJoinMs = 300;

const char kName[] = "tonewanderer ALSA";

struct Driver {
    snd_pcm_t* pcm = nullptr;  // the sound thread's once it runs; null while the device is lost
    std::string device;
    std::string path;                           // the device's plugin or kind, for the "sound:" lines
    int periodFrames = kPeriodFrames;           // one mix
    int periods = kPeriods;                     // mixes asked for in the ring
    int ringFrames = kPeriodFrames * kPeriods;  // the ring the device granted
    int devicePeriod = kPeriodFrames;           // the device's own period, as granted
    bool canPause = false;                      // the device can pause and resume
    bool paused = false;                        // paused by the silence gate
    int rate = kRate;
    short* buffer = nullptr;  // one period, 16-bit stereo
    bool gateEnabled = true;
    std::atomic<bool> realtime{false};
    bool abandoned = false;            // the sound thread did not stop in time and was left behind
    std::vector<pid_t> deviceThreads;  // threads the device's ALSA plugin started (the sound server's client)
    bool threadStarted = false;
    pthread_t thread{};
    int wakeFd = -1;
    std::atomic<bool> quit{false};
    std::atomic<bool> sleeping{false};
    std::atomic<unsigned> underruns{0};
    sem_t started{};  // posted by the sound thread once it has its priority and its "sound:" line
};

Driver driver;
char description[256] = "sound: no driver";

// After a voice call changed a level: a sleeping sound thread wakes as soon as a voice can be heard. Either the
// thread sees the new level before it sleeps, or this sees it sleeping and wakes it (sound/mixer_voices.h).
void voiceChanged() {
    if (!driver.gateEnabled || !driver.sleeping.load() || !voicesAudible()) return;
    uint64_t one = 1;
    if (write(driver.wakeFd, &one, sizeof one) < 0) {
        // The counter cannot overflow in practice; a failed write leaves a wake-up already pending.
    }
}

// --- the sound thread -------------------------------------------------------------------------------------------

// Sleeps up to `ms`, or until removing the driver wakes the thread.
void sleepOrQuit(int ms) {
    pollfd wake{driver.wakeFd, POLLIN, 0};
    if (!driver.quit.load()) poll(&wake, 1, ms);
}

bool openDevice(int ringFrames, const char** failedStep, int* error);
void closeDevice();
bool askRealtime(pthread_t thread);
void describe();

// What the sound thread does about its device besides mixing: an underrun burst that grows the ring, a lost
// device and its reopening.
struct Keeper {
    UnderrunBurst burst{kBurstUnderruns, kBurstWindowMs};
    UnderrunBurst slowBurst{kSlowBurstUnderruns, kSlowBurstWindowMs};
    RetryBackoff backoff{kRetryFirstMs, kRetryCapMs};
    long long lostAt = 0;
    long long retryAt = 0;
    bool waking = true;           // the device started or resumed and has taken nothing since
    bool grow = false;            // a burst asked for a larger ring
    bool atDevicesLimit = false;  // the device granted no larger one
    bool keepsItsRing = false;    // a device that records to a file: reopening it would start the file again
};
Keeper keeper;

// The device cannot go on: it is closed and reopened after a back-off. Reported once, through the news.
void lose(const char* step, int err) {
    closeDevice();
    const long long now = monotonicMs();
    keeper.lostAt = now;
    keeper.retryAt = now + keeper.backoff.failed();
    postDriverNews("sound: lost the device %s (%s: %s); trying again", driver.device.c_str(), step, snd_strerror(err));
}

// A lost device tried again once its wait is over. True when it plays again.
bool reopenWhenDue() {
    const long long now = monotonicMs();
    if (now < keeper.retryAt) {
        sleepOrQuit(static_cast<int>(keeper.retryAt - now));
        return false;
    }
    const char* step = nullptr;
    int err = 0;
    if (!openDevice(driver.ringFrames, &step, &err)) {
        keeper.retryAt = monotonicMs() + keeper.backoff.failed();
        return false;
    }
    keeper.backoff.succeeded();
    postDriverNews("sound: the device %s is back after %.1f s", driver.device.c_str(),
                   (monotonicMs() - keeper.lostAt) / 1000.0);
    return true;
}

// A burst of underruns: the device is opened again with a ring twice as large.
void growRing() {
    keeper.grow = false;
    const int before = driver.ringFrames;
    const int ring = grownRing(before, driver.periodFrames, kMaxRingFrames);
    if (ring <= before || keeper.atDevicesLimit || keeper.keepsItsRing) return;
    closeDevice();
    const char* step = nullptr;
    int err = 0;
    if (!openDevice(ring, &step, &err)) {
        lose(step, err);
        return;
    }
    if (driver.ringFrames <= before) {
        keeper.atDevicesLimit = true;  // the device grants no larger ring: asking again would only reopen it
        return;
    }
    const int period = std::max(1, driver.devicePeriod);
    postDriverNews("sound: ring grown to %d x %d frames (%.1f ms) after a burst of underruns",
                   driver.ringFrames / period, period, 1000.0 * driver.ringFrames / std::max(1, driver.rate));
}

// An underrun (-EPIPE) is counted, wherever it shows (avail, wait or write), and a burst of them grows the ring;
// an error that recovery cannot mend loses the device. False when the device was lost.
bool recover(const char* step, int err) {
    if (err == -EPIPE) {
        driver.underruns.fetch_add(1);
        const long long now = monotonicMs();
        const bool burst = keeper.burst.underrun(now);  // both are fed every underrun
        const bool slowBurst = keeper.slowBurst.underrun(now);
        if (burst || slowBurst) keeper.grow = true;
    }
    if (err == -EAGAIN || err == -EINTR) return true;
    const int r = snd_pcm_recover(driver.pcm, err, 1);
    if (r < 0) {
        lose(step, r == err ? err : r);
        return false;
    }
    return true;
}

// Waits until the device can take a whole mix. False when the thread should look at the gate, the device and
// quit again.
bool waitForRoom() {
    int idleWaits = 0;
    for (bool waited = false;; waited = true) {
        if (driver.quit.load()) return false;
        snd_pcm_sframes_t avail = snd_pcm_avail_update(driver.pcm);
        if (avail < 0) {
            recover("snd_pcm_avail_update", static_cast<int>(avail));
            return false;
        }
        if (avail >= driver.periodFrames) {
            if (waited) keeper.waking = false;  // the device took what was written
            return true;
        }
        const int r = snd_pcm_wait(driver.pcm, 100);
        if (r < 0) {
            recover("snd_pcm_wait", r);
            return false;
        }
        const int stallMs = keeper.waking ? kWakingStallMs : kStallMs;
        if (r == 0 && ++idleWaits * 100 >= stallMs && snd_pcm_state(driver.pcm) == SND_PCM_STATE_RUNNING) {
            lose("snd_pcm_wait", -ETIMEDOUT);  // running, yet nothing taken
            return false;
        }
    }
}

void writePeriod() {
    const short* p = driver.buffer;
    snd_pcm_uframes_t left = driver.periodFrames;
    while (left > 0 && !driver.quit.load() && driver.pcm != nullptr) {
        snd_pcm_sframes_t n = snd_pcm_writei(driver.pcm, p, left);
        if (n == -EAGAIN) {
            if (snd_pcm_wait(driver.pcm, 100) == 0) return;  // the rest of this period is dropped
        } else if (n < 0) {
            if (!recover("snd_pcm_writei", static_cast<int>(n))) return;
            if (n != -EPIPE && n != -ESTRPIPE) return;  // the rest of this period is dropped
        } else {
            p += n * 2;
            left -= n;
        }
    }
}

void sleepUntilAudible() {
    driver.sleeping.store(true);
    if (!driver.quit.load() && !voicesAudible()) {
        pollfd wake{driver.wakeFd, POLLIN, 0};
        poll(&wake, 1, -1);
    }
    uint64_t count;
    if (read(driver.wakeFd, &count, sizeof count) < 0) {
        // Nothing was pending: woken by a voice that went silent again, or never asleep.
    }
    driver.sleeping.store(false);
}

// Stops the device and makes it ready to start at the next write. False when it cannot be made ready: it is lost.
bool dropAndPrepare() {
    snd_pcm_drop(driver.pcm);
    const int r = snd_pcm_prepare(driver.pcm);
    if (r < 0) {
        lose("snd_pcm_prepare", r);
        return false;
    }
    return true;
}

// What a device that pauses still holds plays before the next sound when it resumes. When the gate closes it
// holds the silent tail's last two mixes (5.8 ms at 3 x 128 through the pulse plugin), so before the pause the
// ring is left to play down to one of them, which halves what the next sound waits behind. Never further: a
// server stream that runs dry underruns, and the server then waits for a refill before it plays again. A wait
// for room returns while one period is free, so this polls, a few times a period; it stops early when a voice
// can be heard again (the ring then only runs lower for a moment), or when the device takes nothing for two rings.
enum class Drained { pauseNow, audibleAgain, prepared, lost };

// A device made ready is started with one period of silence; false when it would not take it or start.
bool startOnSilence() {
    std::fill(driver.buffer, driver.buffer + driver.periodFrames * 2, short{0});
    if (snd_pcm_writei(driver.pcm, driver.buffer, driver.periodFrames) < 0) return false;
    return snd_pcm_state(driver.pcm) == SND_PCM_STATE_RUNNING || snd_pcm_start(driver.pcm) == 0;
}

Drained drainToOnePeriod() {
    // Only the ring as it starts, three periods of one mix: a grown ring serves a device that takes more than its
    // period at a time (a graph's long cycle through PipeWire's ALSA plugin), and one period left would run dry.
    if (driver.ringFrames > 3 * driver.periodFrames || driver.devicePeriod > driver.periodFrames)
        return Drained::pauseNow;
    const int wantAvail = driver.ringFrames - driver.periodFrames;
    const long stepNs = std::clamp(1000000000L / 8 * driver.devicePeriod / std::max(1, driver.rate), 250000L, 2000000L);
    const long long giveUpMs = monotonicMs() + 2 * 1000LL * driver.ringFrames / std::max(1, driver.rate) + 1;
    for (;;) {
        if (driver.quit.load() || voicesAudible()) return Drained::audibleAgain;
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(driver.pcm);
        if (avail < 0)
            return recover("snd_pcm_avail_update", static_cast<int>(avail)) ? Drained::prepared : Drained::lost;
        if (avail >= wantAvail || monotonicMs() >= giveUpMs) return Drained::pauseNow;
        const timespec step{0, stepNs};
        nanosleep(&step, nullptr);
    }
}

// The gate closed. A device that can pause is paused once drained: nothing is fed and the server's stream is
// corked, and resuming takes 0.1 ms where making the device ready again takes 70-100 ms (the pulse plugin on some
// servers). Any other device is stopped and made ready for the next sound at once, while nothing is to be heard,
// so that the first sound after silence only writes. False when the device is not idle: lost, or a voice can be
// heard again and the device plays on.
bool idleDevice() {
    const snd_pcm_state_t state = driver.canPause ? snd_pcm_state(driver.pcm) : SND_PCM_STATE_DISCONNECTED;
    if (state == SND_PCM_STATE_RUNNING || state == SND_PCM_STATE_PREPARED) {
        // A device already made ready (it ran dry just before the gate closed, a start under load) counts as one
        // that ran dry while it drained.
        switch (state == SND_PCM_STATE_RUNNING ? drainToOnePeriod() : Drained::prepared) {
        case Drained::audibleAgain: return false;
        case Drained::lost: return false;
        case Drained::prepared:
            // It ran dry after all and was made ready. A server's stream made ready runs uncorked and empty and
            // keeps its sink from suspending: one period of silence starts it, and it is paused as a drained one is.
            if (!startOnSilence()) return true;  // left ready: the next write starts it
            break;
        case Drained::pauseNow: break;
        }
        if (snd_pcm_pause(driver.pcm, 1) == 0) {
            driver.paused = true;
            return true;
        }
    }
    return dropAndPrepare();
}

// The first audible mix after the gate closed: a paused device plays on (one that will not is made ready).
bool wakeDevice() {
    keeper.waking = true;
    if (!driver.paused) return true;
    driver.paused = false;
    if (snd_pcm_pause(driver.pcm, 0) == 0) return true;
    return dropAndPrepare();
}

void* soundThread(void*) {
    // The thread raises its own priority and the device's threads, and says how it plays, before its first mix;
    // init waits for that line, which nothing else writes while the thread reopens or regrows the device.
    driver.realtime.store(askRealtime(pthread_self()));
    describe();
    sem_post(&driver.started);
    SilenceGate gate(driver.ringFrames / driver.periodFrames);
    bool idle = false;  // the gate closed: paused, or stopped and made ready again (the next write starts it)
    int gateRing = driver.ringFrames;
    while (!driver.quit.load()) {
        if (driver.pcm == nullptr) {
            if (reopenWhenDue()) idle = true;  // opened prepared, as the gate leaves it
            continue;
        }
        if (keeper.grow) {
            growRing();
            idle = true;
            continue;
        }
        if (gateRing != driver.ringFrames) {
            gateRing = driver.ringFrames;
            gate = SilenceGate(gateRing / driver.periodFrames);  // the silent tail is the ring's length
        }
        if (!idle && !waitForRoom()) continue;
        if (!gate.feed(!driver.gateEnabled || voicesAudible())) {
            if (!idle && !idleDevice()) continue;
            idle = true;
            sleepUntilAudible();
            continue;
        }
        if (idle && !wakeDevice()) continue;
        idle = false;
        beginMixCycle();
        applyVoiceReleases();
        // The mix's time, on the clock the MIDI queue's messages are stamped with.
        applyMidiBeforePiece(static_cast<uint64_t>(monotonicNs()), driver.periodFrames, driver.rate);
        runPreMixClients(driver.periodFrames, driver.rate);
        tuneVoiceSteps(driver.periodFrames, driver.rate);
        _mix_some_samples(reinterpret_cast<uintptr_t>(driver.buffer), 0, TRUE);
        endMixCycle();
        takeMixed(driver.buffer, driver.periodFrames);
        writePeriod();
    }
    closeDevice();
    return nullptr;
}

// SCHED_FIFO where the system allows it (RLIMIT_RTPRIO, or the right to raise it); ordinary priority otherwise.
// The threads the device's plugin started rise with the driver's: a sound server's client library hands each
// written period to the server from a thread of its own, and at ordinary priority a busy desktop delays it past
// the few milliseconds of sound queued, which the server plays as a gap.
void raiseDeviceThreads() {
    sched_param param{};
    param.sched_priority = soundThreadRealtimePriority();
    for (pid_t id : driver.deviceThreads) sched_setscheduler(id, SCHED_FIFO, &param);
}

bool askRealtime(pthread_t thread) {
    sched_param param{};
    param.sched_priority = soundThreadRealtimePriority();
    if (pthread_setschedparam(thread, SCHED_FIFO, &param) != 0) return false;
    raiseDeviceThreads();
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

// A tee or file device records what it is given: a recording keeps its silences, so the gate stays open there.
bool recordsToFile(const std::string& device) {
    return device.compare(0, 4, "tee:") == 0 || device.compare(0, 5, "file:") == 0;
}

// The device's plugin or kind as ALSA names it ("ALSA <-> PulseAudio PCM I/O Plugin", "Hardware PCM card 0 ...").
std::string pathOf(snd_pcm_t* pcm) {
    snd_output_t* out = nullptr;
    std::string path = snd_pcm_type_name(snd_pcm_type(pcm));
    if (snd_output_buffer_open(&out) < 0) return path;
    if (snd_pcm_dump(pcm, out) >= 0) {
        char* text = nullptr;
        const size_t size = snd_output_buffer_string(out, &text);
        // The first line that is not a wrapper around the device that plays ("Hooks PCM", "Plug PCM: ...").
        std::string dump(text, size);
        size_t at = 0;
        while (at < dump.size()) {
            const size_t eol = std::min(dump.find('\n', at), dump.size());
            std::string line = dump.substr(at, eol - at);
            at = eol + 1;
            if (line.empty() || line[0] == ' ' || line.find(':') != std::string::npos) continue;
            if (line.compare(0, 5, "Hooks") == 0 || line.compare(0, 4, "Plug") == 0) continue;
            path = line;
            break;
        }
    }
    snd_output_close(out);
    return path;
}

// Opens the device for a ring of `ringFrames` (the device has the last word on the rate, the period and the
// ring), without blocking: a write never waits on a server, and the sound thread waits with a timeout. On
// failure `failedStep` names the ALSA call that failed and `error` holds its result.
bool openDevice(int ringFrames, const char** failedStep, int* error) {
    const std::vector<pid_t> threadsBefore = processThreads();
    snd_pcm_t* pcm = nullptr;
    const char* step = nullptr;
    int err = 0;
    auto ok = [&](const char* name, int r) {
        if (r < 0 && step == nullptr) {
            step = name;
            err = r;
        }
        return step == nullptr;
    };
    if (!ok("snd_pcm_open", snd_pcm_open(&pcm, driver.device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK))) {
        *failedStep = step;
        *error = err;
        return false;
    }
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    unsigned rate = kRate;
    // The device's period is the ring's share, never below one mix: a larger ring keeps the number of periods, as
    // PipeWire's ALSA plugin hands the graph only a few periods a cycle (at a quantum of 1024 a ring of 12 x 128
    // played half of each cycle as silence, 3 x 512 played cleanly).
    snd_pcm_uframes_t period = std::max(driver.periodFrames, ringFrames / std::max(2, driver.periods));
    snd_pcm_uframes_t bufferSize = ringFrames;
    int dir = 0;
    bool opened =
        ok("snd_pcm_hw_params_any", snd_pcm_hw_params_any(pcm, hw)) &&
        ok("snd_pcm_hw_params_set_access", snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) &&
        ok("snd_pcm_hw_params_set_format", snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16)) &&
        ok("snd_pcm_hw_params_set_channels", snd_pcm_hw_params_set_channels(pcm, hw, 2)) &&
        ok("snd_pcm_hw_params_set_rate_near", snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, &dir)) &&
        ok("snd_pcm_hw_params_set_period_size_near", snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir)) &&
        ok("snd_pcm_hw_params_set_buffer_size_near", snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &bufferSize)) &&
        ok("snd_pcm_hw_params", snd_pcm_hw_params(pcm, hw));
    if (opened) {
        snd_pcm_hw_params_get_period_size(hw, &period, &dir);
        snd_pcm_hw_params_get_buffer_size(hw, &bufferSize);
        driver.canPause = snd_pcm_hw_params_can_pause(hw) == 1;
        snd_pcm_sw_params_t* sw;
        snd_pcm_sw_params_alloca(&sw);
        // Woken for every free mix; playing starts with the first mix written.
        const snd_pcm_uframes_t mix = driver.periodFrames;
        opened = ok("snd_pcm_sw_params_current", snd_pcm_sw_params_current(pcm, sw)) &&
                 ok("snd_pcm_sw_params_set_avail_min", snd_pcm_sw_params_set_avail_min(pcm, sw, mix)) &&
                 ok("snd_pcm_sw_params_set_start_threshold", snd_pcm_sw_params_set_start_threshold(pcm, sw, mix)) &&
                 ok("snd_pcm_sw_params", snd_pcm_sw_params(pcm, sw)) && ok("snd_pcm_prepare", snd_pcm_prepare(pcm));
        if (opened && (bufferSize < 2 * mix || period == 0)) ok("snd_pcm_hw_params_get_buffer_size", -EINVAL);
        opened = step == nullptr;
    }
    if (!opened) {
        snd_pcm_close(pcm);
        *failedStep = step;
        *error = err;
        return false;
    }
    driver.pcm = pcm;
    driver.rate = static_cast<int>(rate);
    driver.devicePeriod = static_cast<int>(period);
    driver.ringFrames = static_cast<int>(bufferSize);
    driver.path = pathOf(pcm);
    // The plugin's own threads: those that came with the device (the program starts none while it opens).
    const std::vector<pid_t> threadsAfter = processThreads();
    driver.deviceThreads.clear();
    std::set_difference(threadsAfter.begin(), threadsAfter.end(), threadsBefore.begin(), threadsBefore.end(),
                        std::back_inserter(driver.deviceThreads));
    if (driver.realtime.load()) raiseDeviceThreads();
    return true;
}

void closeDevice() {
    driver.paused = false;
    if (driver.pcm == nullptr) return;
    snd_pcm_drop(driver.pcm);
    snd_pcm_close(driver.pcm);
    driver.pcm = nullptr;
}

// --- Allegro's driver entry points ------------------------------------------------------------------------------

int detect(int input) {
    if (input) return FALSE;
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, alsaConfiguredDevice(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return FALSE;
    snd_pcm_close(pcm);
    return TRUE;
}

// Stops the sound thread and frees what it used. A thread stuck in a call into a server that no longer answers is
// left behind after kJoinMs (with what it uses), so that removing the driver, and quitting, never hang.
void shutDown() {
    bool joined = true;
    if (driver.threadStarted) {
        driver.quit.store(true);
        uint64_t one = 1;
        if (write(driver.wakeFd, &one, sizeof one) < 0) {
            // Already pending.
        }
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_nsec += kJoinMs * 1000000L;
        deadline.tv_sec += deadline.tv_nsec / 1000000000L;
        deadline.tv_nsec %= 1000000000L;
        joined = pthread_timedjoin_np(driver.thread, nullptr, &deadline) == 0;
        if (!joined) pthread_detach(driver.thread);
        driver.threadStarted = false;
    }
    driver.abandoned = !joined;
    if (!joined) return;
    closeDevice();
    if (driver.wakeFd >= 0) close(driver.wakeFd);
    driver.wakeFd = -1;
    std::free(driver.buffer);
    driver.buffer = nullptr;
}

DIGI_DRIVER digiDriver = {};

void describe() {
    const double ms = 1000.0 * driver.ringFrames / driver.rate;
    std::snprintf(description, sizeof description,
                  "sound: own ALSA driver on %s (%s), ring %d x %d frames (%.1f ms) at %d Hz, mixed %d frames at a "
                  "time, %s priority%s",
                  driver.device.c_str(), driver.path.c_str(), driver.ringFrames / std::max(1, driver.devicePeriod),
                  driver.devicePeriod, ms, driver.rate, driver.periodFrames,
                  driver.realtime.load() ? "real-time" : "normal", driver.gateEnabled ? "" : ", no silence gate");
}

// Opens the device with the ring the settings ask for, and again with a larger one when the period the device
// granted would not leave room for one mix beside what it takes in a cycle. Prints the failed step.
bool openFitted() {
    const char* step = nullptr;
    int err = 0;
    const int asked = ringFor(driver.periodFrames, driver.periods, 0, kMaxRingFrames);
    bool opened = openDevice(asked, &step, &err);
    if (opened) {
        const int fitted = ringFor(driver.periodFrames, driver.periods, driver.devicePeriod, kMaxRingFrames);
        if (fitted > driver.ringFrames) {
            closeDevice();
            opened = openDevice(fitted, &step, &err);
        }
    }
    if (!opened)
        std::printf("sound: own ALSA driver: %s failed on %s: %s\n", step, driver.device.c_str(), snd_strerror(err));
    return opened;
}

int init(int input, int voices) {
    if (input) return -1;
    if (driver.abandoned) return -1;  // a thread left behind still holds the driver
    driver.device = alsaConfiguredDevice();
    driver.quit.store(false);
    driver.sleeping.store(false);
    driver.underruns.store(0);
    driver.realtime.store(false);
    keeper = Keeper{};
    keeper.keepsItsRing = recordsToFile(driver.device);
    // The gate is on unless the device records to a file; allegro.cfg's [sound] silence_gate = 0 or 1 decides.
    driver.gateEnabled = get_config_int("sound", "silence_gate", recordsToFile(driver.device) ? 0 : 1) != 0;
    // allegro.cfg's [sound] own_driver_period and own_driver_periods may ask for other sizes.
    driver.periodFrames = std::clamp(get_config_int("sound", "own_driver_period", kPeriodFrames), 16, 4096);
    driver.periods = std::clamp(get_config_int("sound", "own_driver_periods", kPeriods), 2, 16);
    if (!openFitted()) return -1;
    digiDriver.voices = voices;
    if (_mixer_init(driver.periodFrames * 2, driver.rate, TRUE, TRUE, &digiDriver.voices) != 0) {
        shutDown();
        return -1;
    }
    resetVoiceLevels(digiDriver.voices, voiceChanged);
    driver.buffer = static_cast<short*>(std::calloc(driver.periodFrames * 2, sizeof(short)));
    driver.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    sem_init(&driver.started, 0, 0);
    if (driver.buffer == nullptr || driver.wakeFd < 0 ||
        pthread_create(&driver.thread, nullptr, soundThread, nullptr) != 0) {
        _mixer_exit();
        shutDown();
        return -1;
    }
    driver.threadStarted = true;
    while (sem_wait(&driver.started) != 0 && errno == EINTR) {}
    attachSequencerMidi(false);
    return 0;
}

void exitDriver(int input) {
    if (input) return;
    detachSequencerMidi();  // before the device goes: its thread's voice calls wake the sound thread
    shutDown();
    if (!driver.abandoned) _mixer_exit();
    std::printf("sound: %u underruns\n", driver.underruns.load());
}

int bufferSize() { return driver.periodFrames; }

}  // namespace

int alsaDriverId() { return kDriverId; }

DIGI_DRIVER* alsaDigiDriver() {
    return mixerDriver(digiDriver, kDriverId, kName, {detect, init, exitDriver, bufferSize});
}

const char* alsaConfiguredDevice() { return get_config_string("sound", "alsa_device", "default"); }

bool alsaDeviceRecordsToFile(const char* device) { return recordsToFile(device); }

const char* alsaDescription() { return description; }

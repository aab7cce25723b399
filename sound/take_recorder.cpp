#include "sound/take_recorder.h"

#include <allegro.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sound/allegro_config.h"
#include "sound/take_file.h"

namespace {

// The writer wakes this often to empty the ring: its blocks reach the file within this time.
constexpr int kDrainMs = 100;
// The header is brought up to date this often: a killed program leaves a file that opens at the length played
// up to about this long before.
constexpr int kHeaderMs = 1000;
// The ring holds this much sound while the disk stalls before it drops any.
constexpr int kRingSeconds = 4;

int64_t monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

struct Take {
    std::string path;
    int fd = -1;        // the reserved file, until libsndfile or the tee takes it over
    bool teed = false;  // Allegro's driver records it through ALSA's tee
    SNDFILE* file = nullptr;
    int rate = 0;
    std::unique_ptr<TakeRing> ring;  // kept after the take ends: a sound thread left behind may still push
    std::unique_ptr<TakeWriter> writer;
    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;              // under lock
    std::atomic<bool> live{false};  // blocks are taken
    std::atomic<bool> failedNews{false};
    bool failureSaid = false;  // main thread's
    std::string failure;       // written by the writer before failedNews is set
};

Take take;

std::string failureLine(const TakeWriter& writer) {
    const char* why = writer.failedErrno() != 0 ? std::strerror(writer.failedErrno()) : writer.failedText().c_str();
    return "cannot record into " + take.path + ": " + why;
}

void closeFile() {
    if (take.file != nullptr) sf_close(take.file);
    take.file = nullptr;
}

// The writer thread: empties the ring every kDrainMs, brings the header up to date every kHeaderMs; on a failed
// write it stops taking blocks and closes the file, which keeps what was written.
void writeTake() {
    int64_t headerAt = monotonicNs();
    std::unique_lock<std::mutex> guard(take.lock);
    for (;;) {
        take.wake.wait_for(guard, std::chrono::milliseconds(kDrainMs), [] { return take.stop; });
        const bool stopping = take.stop;
        guard.unlock();
        const int64_t now = monotonicNs();
        const bool ok = take.writer->drain(*take.ring, now);
        if (ok && (stopping || now - headerAt >= int64_t{kHeaderMs} * 1000000)) {
            take.writer->updateHeader();
            headerAt = now;
        }
        if (!ok) {
            take.live.store(false);
            closeFile();  // the header says what was written
            take.failure = failureLine(*take.writer);
            take.failedNews.store(true, std::memory_order_release);
        }
        guard.lock();
        if (stopping || !ok) break;
    }
}

}  // namespace

bool recordTakeInto(const char* asked) {
    std::string chosen;
    if (take.fd >= 0) close(take.fd);
    take.fd = reserveTake(asked, &chosen);
    if (take.fd < 0) {
        std::printf("cannot record into %s: %s\n", asked, std::strerror(errno));
        return false;
    }
    take.path = chosen;
    if (chosen == asked)
        std::printf("recording into %s\n", chosen.c_str());
    else
        std::printf("recording into %s (%s exists)\n", chosen.c_str(), asked);
    static bool atExit = std::atexit(finishTake) == 0;  // after Escape, the close button, or a return from main
    (void)atExit;
    return true;
}

void startTake(int rate, int channels) {
    if (take.fd < 0 || take.file != nullptr || rate <= 0 || channels <= 0) return;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = takeFormatFor(take.path, rate, channels);
    take.file = sf_open_fd(take.fd, SFM_WRITE, &info, SF_TRUE);
    if (take.file == nullptr) {
        std::printf("cannot record into %s: %s\n", take.path.c_str(), sf_strerror(nullptr));
        close(take.fd);
        take.fd = -1;
        return;
    }
    take.fd = -1;  // libsndfile's now
    take.rate = rate;
    take.ring = std::make_unique<TakeRing>(static_cast<size_t>(rate) * channels * 2 * kRingSeconds * 9 / 8, channels);
    take.writer = std::make_unique<TakeWriter>(take.file, rate, channels, monotonicNs());
    take.writer->updateHeader();
    take.thread = std::thread(writeTake);
    take.live.store(true, std::memory_order_release);
}

void routeTakeThroughAlsaTee() {
    if (take.fd < 0 || take.teed) return;
    // ALSA's device arguments are quoted strings: a name holding a quote or a backslash cannot be passed safely.
    std::string slave = get_config_string("sound", "alsa_device", "default");
    if (std::strpbrk(take.path.c_str(), "'\"\\") != nullptr || slave.find_first_of("\"\\") != std::string::npos) {
        std::printf("cannot record into %s on Allegro's own drivers: the name or the device holds a quote\n",
                    take.path.c_str());
        return;
    }
    if (slave.find_first_of(",'") != std::string::npos) slave = "\"" + slave + "\"";
    const std::string device = "tee:" + slave + ",'" + take.path + "',wav";
    overrideAllegroConfig("sound", "alsa_device", device.c_str());
    take.teed = true;
}

void takeMixed(const int16_t* samples, int frames) {
    if (!take.live.load(std::memory_order_acquire)) return;
    take.ring->push(monotonicNs(), samples, frames);
}

void reportTakeNews() {
    if (take.failureSaid || !take.failedNews.load(std::memory_order_acquire)) return;
    take.failureSaid = true;
    std::printf("%s\n", take.failure.c_str());
    std::fflush(stdout);
}

void finishTake() {
    if (take.thread.joinable()) {
        take.live.store(false);
        {
            std::lock_guard<std::mutex> guard(take.lock);
            take.stop = true;
        }
        take.wake.notify_one();
        take.thread.join();
        take.stop = false;
        reportTakeNews();
        take.failedNews.store(false);
        take.failureSaid = false;
        closeFile();
        std::printf("recorded %.1f s into %s; %llu frames dropped\n",
                    static_cast<double>(take.writer->framesWritten()) / take.rate, take.path.c_str(),
                    static_cast<unsigned long long>(take.ring->droppedFrames()));
        return;
    }
    if (take.fd < 0) return;
    // Never started: nothing played. The empty file made for the take goes again, unless the tee wrote into it.
    struct stat st {};
    const bool empty = fstat(take.fd, &st) == 0 && st.st_size == 0;
    close(take.fd);
    take.fd = -1;
    take.teed = false;
    if (empty) {
        unlink(take.path.c_str());
        std::printf("cannot record into %s: no sound output plays\n", take.path.c_str());
    }
}

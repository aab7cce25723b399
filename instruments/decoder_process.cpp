#include "instruments/decoder_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "program/clock.h"

namespace {

// A request is the file's length (8 bytes) and its bytes; the answer is one byte, kSound or kRefused, and after
// kSound a SoundHeader and the frames.
constexpr unsigned char kSound = 0, kRefused = 1;

struct SoundHeader {
    int32_t channels;
    int32_t rate;
    uint64_t values;
    uint32_t loopStart;
    uint32_t loopEnd;
};

// Moves `size` bytes through `fd` (into `data` when `receive`, out of it otherwise) unless `deadline` (in
// monotonicMs's terms, or -1 for none) passes first or the other side goes away.
bool transfer(int fd, void* data, size_t size, bool receive, int64_t deadline) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        int wait = -1;
        if (deadline >= 0) {
            const int64_t left = deadline - monotonicMs();
            if (left <= 0) return false;
            wait = static_cast<int>(std::min<int64_t>(left, 1000));
        }
        pollfd pfd{fd, static_cast<short>(receive ? POLLIN : POLLOUT), 0};
        const int ready = poll(&pfd, 1, wait);
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        const ssize_t n = receive ? recv(fd, p, size, 0) : send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
bool sendAll(int fd, const void* data, size_t size, int64_t deadline = -1) {
    return transfer(fd, const_cast<void*>(data), size, false, deadline);
}
bool receiveAll(int fd, void* data, size_t size, int64_t deadline = -1) {
    return transfer(fd, data, size, true, deadline);
}

// The child keeps its connection and the standard streams, and nothing else of this process: no display
// connection, sound device or other child's connection stays open in it.
void closeAllBut(int keep) {
    std::vector<int> fds;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(dir)) {
            char* end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0' && fd > 2 && fd != keep && fd != dirfd(dir))
                fds.push_back(static_cast<int>(fd));
        }
        closedir(dir);
    }
    for (int fd : fds) close(fd);
}

// The child: the handlers this process installed for fatal signals (which would shut down its display and sound
// from the child) go back to the default, then it decodes file after file until its connection closes. It
// leaves through _exit, never exit: this process's exit handlers are not the child's business.
[[noreturn]] void serve(int fd, SoundDecoder decode) {
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGPIPE})
        std::signal(signal, SIG_DFL);
    closeAllBut(fd);
    for (;;) {
        uint64_t size = 0;
        if (!receiveAll(fd, &size, sizeof size)) _exit(0);
        std::vector<unsigned char> bytes;
        try {
            bytes.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            _exit(1);
        }
        if (!receiveAll(fd, bytes.data(), bytes.size())) _exit(0);
        DecodedSound sound;
        const bool decoded = decode(bytes.data(), bytes.size(), sound);
        const unsigned char answer = decoded ? kSound : kRefused;
        const SoundHeader header{sound.channels, sound.rate, sound.frames.size(), sound.loopStart, sound.loopEnd};
        const bool sent = sendAll(fd, &answer, 1) &&
                          (!decoded || (sendAll(fd, &header, sizeof header) &&
                                        sendAll(fd, sound.frames.data(), sound.frames.size() * sizeof(uint16_t))));
        if (!sent) _exit(0);
        std::vector<unsigned char>().swap(bytes);
        std::vector<uint16_t>().swap(sound.frames);
        malloc_trim(0);  // a large file's memory goes back between files
    }
}

// Waits for `child` to end until `deadline`, then ends it. True with its status when it ended on its own.
bool reap(pid_t child, int64_t deadline, int& status) {
    for (;;) {
        const pid_t r = waitpid(child, &status, WNOHANG);
        if (r == child) return true;
        if (r < 0 && errno != EINTR) return false;
        if (monotonicMs() >= deadline) break;
        usleep(1000);
    }
    kill(child, SIGKILL);
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return false;
}

}  // namespace

DecoderProcess::DecoderProcess(SoundDecoder decode, int deadlineMs) : decoder(decode), deadlineMs(deadlineMs) {}

DecoderProcess::~DecoderProcess() {
    if (child < 0) return;
    close(socket);  // the child reads the end of its connection and leaves
    int status = 0;
    reap(child, monotonicMs() + 1000, status);
}

bool DecoderProcess::start() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    const pid_t id = fork();
    if (id == 0) serve(fds[1], decoder);
    close(fds[1]);
    if (id < 0) {
        close(fds[0]);
        return false;
    }
    child = id;
    socket = fds[0];
    return true;
}

void DecoderProcess::end() {
    close(socket);
    socket = -1;
    kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    child = -1;
}

// The child stopped answering: ended at the deadline, or found dead (crashed when a signal ended it).
DecodeOutcome DecoderProcess::endAfterFailure(bool timedOut) {
    close(socket);
    socket = -1;
    int status = 0;
    const bool endedItself = reap(child, monotonicMs() + (timedOut ? 0 : 1000), status);
    child = -1;
    if (timedOut || !endedItself) return DecodeOutcome::timedOut;
    return WIFSIGNALED(status) ? DecodeOutcome::crashed : DecodeOutcome::refused;
}

DecodeOutcome DecoderProcess::decode(const unsigned char* data, std::size_t size, DecodedSound& sound) {
    std::lock_guard<std::mutex> guard(lock);
    sound = DecodedSound();
    if (child < 0 && !start())
        return decoder(data, size, sound) && isPlayableSound(sound) ? DecodeOutcome::sample : DecodeOutcome::refused;
    const int64_t deadline = monotonicMs() + deadlineMs;
    const uint64_t length = size;
    unsigned char answer = kRefused;
    if (!sendAll(socket, &length, sizeof length, deadline) || !sendAll(socket, data, size, deadline) ||
        !receiveAll(socket, &answer, 1, deadline))
        return endAfterFailure(monotonicMs() >= deadline);
    if (answer != kSound) return DecodeOutcome::refused;

    SoundHeader header{};
    bool received = receiveAll(socket, &header, sizeof header, deadline);
    // The child's word on the size is checked like the rest of what it sends: at most the longest sample.
    if (received && header.values > 2 * static_cast<uint64_t>(kMaxSampleFileFrames)) {
        end();
        return DecodeOutcome::refused;
    }
    try {
        sound.frames.resize(received ? static_cast<size_t>(header.values) : 0);
    } catch (const std::bad_alloc&) {
        end();
        return DecodeOutcome::refused;
    }
    received = received && receiveAll(socket, sound.frames.data(), sound.frames.size() * sizeof(uint16_t), deadline);
    if (!received) return endAfterFailure(monotonicMs() >= deadline);
    sound.channels = header.channels;
    sound.rate = header.rate;
    sound.loopStart = header.loopStart;
    sound.loopEnd = header.loopEnd;
    if (isPlayableSound(sound)) return DecodeOutcome::sample;
    sound = DecodedSound();
    return DecodeOutcome::refused;
}

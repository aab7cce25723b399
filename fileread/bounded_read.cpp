#include "fileread/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kFirstStep = 4096;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    const int fd;
};

// Reads until the end of the file or until `limit` bytes are in `bytes`, starting with room for `expected`
// bytes (the size the file had when it was opened) and growing only if the file grew since.
ReadResult readUpTo(int fd, std::size_t expected, std::size_t limit, std::vector<unsigned char>& bytes) {
    try {
        bytes.resize(std::min(expected, limit));
        std::size_t total = 0;
        for (;;) {
            if (total == bytes.size()) {
                if (total >= limit) break;
                bytes.resize(std::min(limit, std::max(total * 2, kFirstStep)));
            }
            ssize_t n = read(fd, bytes.data() + total, bytes.size() - total);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                bytes.clear();
                return ReadResult::readFailed;
            }
            if (n == 0) break;
            total += static_cast<std::size_t>(n);
        }
        bytes.resize(total);
    } catch (const std::bad_alloc&) {
        bytes.clear();
        bytes.shrink_to_fit();
        return ReadResult::readFailed;
    }
    return ReadResult::ok;
}

ReadResult readRegularFile(const char* path, std::size_t cap, bool whole, std::vector<unsigned char>& bytes) {
    bytes.clear();
    if (path == nullptr) return ReadResult::cannotOpen;
    // A name that is not a regular file is not even opened: opening some devices already does something.
    struct stat st;
    if (stat(path, &st) != 0) return ReadResult::cannotOpen;
    if (!S_ISREG(st.st_mode)) return ReadResult::notRegularFile;
    // The name may have been replaced since: the open must not wait for a FIFO's writer, and what was opened is
    // checked again.
    Descriptor file(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd < 0) return ReadResult::cannotOpen;
    if (fstat(file.fd, &st) != 0) return ReadResult::readFailed;
    if (!S_ISREG(st.st_mode)) return ReadResult::notRegularFile;
    const std::uint64_t size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (whole && size > cap) return ReadResult::tooLarge;

    // Whole files read one byte past the cap, so that a file that grew beyond it while being read is refused.
    const std::size_t limit = whole ? cap + 1 : cap;
    ReadResult r = readUpTo(file.fd, static_cast<std::size_t>(std::min<std::uint64_t>(size, limit)), limit, bytes);
    if (r == ReadResult::ok && whole && bytes.size() > cap) {
        bytes.clear();
        return ReadResult::tooLarge;
    }
    return r;
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

}  // namespace

std::string whyUnreadable(const char* path, std::size_t cap) {
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0) {
        if (path == nullptr || errno == ENOENT || errno == ENOTDIR) return "no such file";
        return std::string("cannot be reached (") + std::strerror(errno) + ")";
    }
    if (!S_ISREG(st.st_mode)) return std::string("not a regular file (") + kindOf(st.st_mode) + ")";
    if (static_cast<std::uint64_t>(st.st_size) > cap) {
        const bool mebibytes = cap >= (std::size_t{1} << 20) && cap % (std::size_t{1} << 20) == 0;
        return "larger than " + (mebibytes ? std::to_string(cap >> 20) + " MiB" : std::to_string(cap) + " bytes");
    }
    Descriptor file(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd < 0) return std::string("not readable (") + std::strerror(errno) + ")";
    if (st.st_size == 0) return "empty";
    return std::string();
}

ReadResult readWholeFile(const char* path, std::size_t cap, std::vector<unsigned char>& bytes) {
    return readRegularFile(path, cap, true, bytes);
}

ReadResult readFileHead(const char* path, std::size_t cap, std::vector<unsigned char>& bytes) {
    return readRegularFile(path, cap, false, bytes);
}

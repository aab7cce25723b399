#include "sound/take_file.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// A gap between two blocks longer than this (or than two blocks, whichever is longer) is time without mixed
// sound: every voice silent, or the device lost. Shorter ones are the jitter of a sound thread that mixes
// ahead of the device, which the device plays without a gap.
constexpr int64_t kQuietNs = 200 * 1000 * 1000;
// Silence is written in pieces of this many frames.
constexpr int kZeroFrames = 4096;
// Tried after the name itself: take-2 ... take-9999, then the take is not made.
constexpr int kMaxNames = 9999;

struct Extension {
    const char* name;
    int format;  // major format, and the subtype when the major has no PCM
};

// The extensions people write for the formats libsndfile makes; others are looked up in libsndfile's own list.
constexpr Extension kExtensions[] = {
    {.name = "wav", .format = SF_FORMAT_WAV},
    {.name = "flac", .format = SF_FORMAT_FLAC},
    {.name = "aif", .format = SF_FORMAT_AIFF},
    {.name = "aiff", .format = SF_FORMAT_AIFF},
    {.name = "ogg", .format = SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {.name = "oga", .format = SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {.name = "opus", .format = SF_FORMAT_OGG | SF_FORMAT_OPUS},
    {.name = "mp3", .format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    {.name = "au", .format = SF_FORMAT_AU},
    {.name = "snd", .format = SF_FORMAT_AU},
    {.name = "caf", .format = SF_FORMAT_CAF},
    {.name = "w64", .format = SF_FORMAT_W64},
    {.name = "rf64", .format = SF_FORMAT_RF64},
};

// The last extension of the file name (without its dot), or "".
std::string extensionOf(const std::string& name) {
    const size_t slash = name.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot <= base) return "";  // none, or a hidden file's leading dot
    return name.substr(dot + 1);
}

// The major format libsndfile lists for an extension, or 0.
int majorFromLibrary(const std::string& extension) {
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 && info.extension != nullptr &&
            strcasecmp(info.extension, extension.c_str()) == 0)
            return info.format;
    }
    return 0;
}

// A whole format for `major` at this rate and channels: 16-bit PCM where it takes it, else the first subtype
// libsndfile accepts; 0 when none.
int completeFormat(int major, int rate, int channels) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    auto accepts = [&](int format) {
        info.format = format;
        return sf_format_check(&info) != 0;
    };
    if ((major & SF_FORMAT_SUBMASK) != 0) return accepts(major) ? major : 0;
    if (accepts(major | SF_FORMAT_PCM_16)) return major | SF_FORMAT_PCM_16;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO sub{};
        sub.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &sub, sizeof sub) == 0 && accepts(major | sub.format))
            return major | sub.format;
    }
    return 0;
}

}  // namespace

std::string takeName(const std::string& asked, int n) {
    if (n <= 1) return asked;
    const std::string extension = extensionOf(asked);
    const size_t stem = asked.size() - (extension.empty() ? 0 : extension.size() + 1);
    return asked.substr(0, stem) + "-" + std::to_string(n) + asked.substr(stem);
}

int reserveTake(const std::string& asked, std::string* chosen) {
    // A name that can only be a folder names no file to take after it.
    if (asked.empty() || asked.back() == '/') {
        errno = asked.empty() ? ENOENT : EISDIR;
        return -1;
    }
    for (int n = 1; n <= kMaxNames; ++n) {
        const std::string name = takeName(asked, n);
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *chosen = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

int takeFormatFor(const std::string& name, int rate, int channels) {
    const std::string extension = extensionOf(name);
    int major = 0;
    for (const Extension& e : kExtensions)
        if (strcasecmp(e.name, extension.c_str()) == 0) major = e.format;
    if (major == 0 && !extension.empty()) major = majorFromLibrary(extension);
    const int format = major != 0 ? completeFormat(major, rate, channels) : 0;
    return format != 0 ? format : SF_FORMAT_WAV | SF_FORMAT_PCM_16;
}

TakeWriter::TakeWriter(SNDFILE* sndfile, int sampleRate, int channelCount, int64_t start)
    : file(sndfile),
      rate(sampleRate),
      startNs(start),
      lastMixedNs(start),
      zeros(static_cast<size_t>(kZeroFrames) * channelCount) {}

int64_t TakeWriter::clockFramesAt(int64_t ns) const {
    return ns <= startNs ? 0 : (ns - startNs) / 1000 * rate / 1000000;
}

int64_t TakeWriter::quietNs() const {
    return std::max<int64_t>(kQuietNs, 2 * int64_t{lastFrames} * 1000000000 / std::max(1, rate));
}

bool TakeWriter::writeSound(const int16_t* samples, int64_t frames) {
    if (failed()) return false;
    errno = 0;
    const sf_count_t done = sf_writef_short(file, samples, frames);
    if (done >= 0) written += done;
    if (done == frames) return true;
    failure = errno != 0 ? errno : -1;
    failureText = sf_strerror(file);
    return false;
}

bool TakeWriter::writeSilence(int64_t frames) {
    while (frames > 0) {
        const int64_t n = std::min<int64_t>(frames, kZeroFrames);
        if (!writeSound(zeros.data(), n)) return false;
        frames -= n;
    }
    return true;
}

bool TakeWriter::drain(TakeRing& ring, int64_t nowNs) {
    TakeRing::Block header{};
    while (!failed() && ring.pop(&header, &block)) {
        if (!writeSilence(header.droppedBefore)) break;
        // After a pause the take catches up with the clock: the sound thread mixes a little ahead of the device,
        // so a block that continues the sound is never preceded by silence.
        if (header.mixedNs - lastMixedNs > quietNs() && !writeSilence(clockFramesAt(header.mixedNs) - written)) break;
        if (!writeSound(block.data(), header.frames)) break;
        lastMixedNs = header.mixedNs;
        lastFrames = header.frames;
    }
    // Nothing mixed for a while: the take goes on in silence up to now.
    if (!failed() && nowNs - lastMixedNs > quietNs()) writeSilence(clockFramesAt(nowNs) - written);
    return !failed();
}

void TakeWriter::updateHeader() {
    if (failed()) return;
    sf_command(file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    sf_write_sync(file);  // on the disk, too: a machine that loses its power keeps the take up to here
}

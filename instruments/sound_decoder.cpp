#include "instruments/sound_decoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// The file's bytes as a file libsndfile reads through its virtual I/O: reads stop at the end, seeks stay
// within the bytes, writes fail.
struct MemoryFile {
    const unsigned char* data;
    sf_count_t size;
    sf_count_t pos;
};

MemoryFile& memoryFile(void* userdata) { return *static_cast<MemoryFile*>(userdata); }

sf_count_t memoryLength(void* userdata) { return memoryFile(userdata).size; }
sf_count_t memorySeek(sf_count_t offset, int whence, void* userdata) {
    MemoryFile& m = memoryFile(userdata);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m.pos : m.size;
    if (offset < -base || offset > m.size - base) return -1;  // before the start or past the end
    m.pos = base + offset;
    return m.pos;
}
sf_count_t memoryRead(void* dst, sf_count_t n, void* userdata) {
    MemoryFile& m = memoryFile(userdata);
    if (n <= 0) return 0;
    const sf_count_t count = std::min(n, m.size - m.pos);
    std::memcpy(dst, m.data + m.pos, static_cast<size_t>(count));
    m.pos += count;
    return count;
}
sf_count_t memoryWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t memoryTell(void* userdata) { return memoryFile(userdata).pos; }

struct CloseSoundFile {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SoundFile = std::unique_ptr<SNDFILE, CloseSoundFile>;

// A decoded value (full scale ±1.0) as Allegro's unsigned 16-bit sample value. Floating-point files may hold
// values beyond full scale, and NaN: both are clamped before the conversion to an integer.
uint16_t unsigned16(float v) {
    float scaled = v * 32768.0f;
    if (!(scaled > -32768.0f)) scaled = -32768.0f;  // also NaN
    if (scaled > 32767.0f) scaled = 32767.0f;
    return static_cast<uint16_t>(static_cast<int32_t>(std::lrint(scaled)) + 32768);
}

// Reads every frame of `file` (of `channels` channels) into `out` as unsigned 16-bit frames of `outChannels`
// (1 or 2): mono and stereo as they are; of more channels, the even ones (0, 2, ...) are averaged into the left
// side and the odd ones into the right, which keeps quadraphonic and 5.1 layouts on their sides. False when the
// file holds no frame or more than kMaxSampleFileFrames, or memory runs out. `statedFrames`, the length the
// header states, only sizes the first allocation when it is within the cap.
bool readFrames(SNDFILE* file, int channels, int outChannels, sf_count_t statedFrames, std::vector<uint16_t>& out) {
    // Room for about 64k values per read, whatever the channel count.
    const sf_count_t chunkFrames = std::max(1, 65536 / channels);
    try {
        if (statedFrames > 0 && statedFrames <= kMaxSampleFileFrames)
            out.reserve(static_cast<size_t>(statedFrames) * outChannels);
        std::vector<float> chunk(static_cast<size_t>(chunkFrames) * channels);
        const int left = (channels + 1) / 2, right = channels / 2;  // channels averaged into each side
        sf_count_t total = 0;
        for (;;) {
            sf_count_t n = sf_readf_float(file, chunk.data(), chunkFrames);
            if (n <= 0) break;
            if (n > kMaxSampleFileFrames - total) return false;  // decodes past the cap
            total += n;
            const size_t at = out.size();
            out.resize(at + static_cast<size_t>(n) * outChannels);
            uint16_t* o = out.data() + at;
            const float* in = chunk.data();
            if (channels <= 2) {
                for (sf_count_t i = 0; i < n * channels; ++i) *o++ = unsigned16(in[i]);
                continue;
            }
            for (sf_count_t i = 0; i < n; ++i, in += channels) {
                float l = 0.0f, r = 0.0f;
                for (int c = 0; c < channels; c += 2) l += in[c];
                for (int c = 1; c < channels; c += 2) r += in[c];
                *o++ = unsigned16(l / static_cast<float>(left));
                *o++ = unsigned16(r / static_cast<float>(right));
            }
        }
        return total > 0 && out.size() == static_cast<size_t>(total) * outChannels;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The file's sustain loop (its first loop: an AIFF's sustain loop, a WAV's first "smpl" loop) when libsndfile
// reports one that lies within the `length` frames; otherwise the whole sound. libsndfile gives the loop's end as
// the frame after its last, as Allegro's loop_end is. Loops played backward or back and forth are played forward
// between the same points: Allegro's sample voices loop forward when asked to loop.
void findLoop(SNDFILE* file, unsigned length, DecodedSound& sound) {
    sound.loopStart = 0;
    sound.loopEnd = length;
    SF_INSTRUMENT instrument;
    std::memset(&instrument, 0, sizeof instrument);
    if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) != SF_TRUE) return;
    if (instrument.loop_count < 1 || instrument.loops[0].mode == SF_LOOP_NONE) return;
    const unsigned int start = instrument.loops[0].start, end = instrument.loops[0].end;
    if (start < end && end <= length) {
        sound.loopStart = start;
        sound.loopEnd = end;
    }
}

}  // namespace

bool isPlayableSound(const DecodedSound& sound) {
    if (sound.channels != 1 && sound.channels != 2) return false;
    if (sound.rate < kMinSampleFileRate || sound.rate > kMaxSampleFileRate) return false;
    const size_t length = sound.frames.size() / static_cast<size_t>(sound.channels);
    return length >= 1 && length <= static_cast<size_t>(kMaxSampleFileFrames) &&
           sound.frames.size() == length * static_cast<size_t>(sound.channels) && sound.loopStart < sound.loopEnd &&
           sound.loopEnd <= length;
}

bool decodeSound(const unsigned char* data, size_t size, DecodedSound& sound) {
    if (data == nullptr || size == 0) return false;
    MemoryFile memory{data, static_cast<sf_count_t>(size), 0};
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    SoundFile file(sf_open_virtual(&io, SFM_READ, &info, &memory));
    if (file == nullptr) return false;
    if (info.channels < 1 || info.samplerate < kMinSampleFileRate || info.samplerate > kMaxSampleFileRate) return false;

    sound.channels = info.channels == 1 ? 1 : 2;
    sound.rate = info.samplerate;
    sound.frames.clear();
    if (!readFrames(file.get(), info.channels, sound.channels, info.frames, sound.frames)) return false;
    const size_t length = sound.frames.size() / static_cast<size_t>(sound.channels);
    // A decoder that stopped on an error (a FLAC cut short, a damaged frame) or before the length its header
    // states (a header claiming more than is there) leaves a broken sample: refused. An MP3 states its length
    // only as an estimate, and a cut MP3 plays what it holds. (WAV and AIFF state the length of their data, which
    // libsndfile shortens to the bytes the file holds.)
    if (sf_error(file.get()) != SF_ERR_NO_ERROR) return false;
    const bool exactLength = (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG;
    if (exactLength && static_cast<sf_count_t>(length) < info.frames) return false;
    findLoop(file.get(), static_cast<unsigned>(length), sound);
    return isPlayableSound(sound);
}

// Which sample files the sample instrument plays, and what it makes of them. Good files of every format load at
// their own rate, with their frames and channels and their sound within the format's precision, looping at the
// file's own loop where it has one; broken files and files that would decode past the cap give a null instrument.
#include <allegro.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "fileread/bounded_read.h"
#include "instruments/decoder_process.h"
#include "instruments/sample_file.h"
#include "instruments/wrapped_sample.h"
#include "tests/instruments/instruments_test_support.h"
#include "tests/support/sound_file_writer.h"

using namespace testwav;
using testsnd::Frames;

namespace {

Bytes readBytes(const std::string& path) {
    std::vector<unsigned char> bytes;
    EXPECT_EQ(readWholeFile(path.c_str(), kInstrumentFileCap, bytes), ReadResult::ok) << path;
    return bytes;
}
Bytes cut(Bytes b, size_t n) {
    b.resize(std::min(n, b.size()));
    return b;
}
Bytes le32(uint32_t v) {
    Bytes b;
    put32(b, v);
    return b;
}

// The value Allegro's unsigned 16-bit sample holds at `index`, as a signed value.
int sampleValue(const SAMPLE& s, size_t index) { return static_cast<const uint16_t*>(s.data)[index] - 32768; }

// What the sample should hold for interleaved `source` frames of `channels` channels: the same frames in 16 bits,
// more than two channels averaged into the left side (channels 0, 2, ...) and the right side (1, 3, ...).
std::vector<double> expected(const Frames& source, int channels) {
    std::vector<double> out;
    const size_t frames = source.size() / channels;
    for (size_t i = 0; i < frames; ++i) {
        const float* f = &source[i * channels];
        if (channels <= 2) {
            for (int c = 0; c < channels; ++c) out.push_back(f[c]);
            continue;
        }
        double l = 0, r = 0;
        for (int c = 0; c < channels; c += 2) l += f[c];
        for (int c = 1; c < channels; c += 2) r += f[c];
        out.push_back(l / ((channels + 1) / 2));
        out.push_back(r / (channels / 2));
    }
    for (double& v : out) v = std::clamp(v * 32768.0, -32768.0, 32767.0);
    return out;
}

class SampleFiles : public ScratchFolderTest {
protected:
    std::unique_ptr<WrappedSample> load(const std::string& path) {
        return std::unique_ptr<WrappedSample>(WrappedSample::createN(path.c_str()));
    }
};

TEST_F(SampleFiles, EveryFormatLoadsAsRecorded) {
    const int wav = SF_FORMAT_WAV, aiff = SF_FORMAT_AIFF, flac = SF_FORMAT_FLAC, ogg = SF_FORMAT_OGG;
    constexpr int kFrames = 4000;
    const struct {
        const char* what;
        const char* name;
        int format;
        int rate;
        int channels;
        double amplitude;
        // Within the format's precision: the largest difference from the source in any of the first frames (in
        // 16-bit steps) for a lossless format; for a lossy one (maxError 0), the RMS of the difference relative
        // to the source's RMS.
        double maxError;
        double maxRelativeRms;
    } rows[] = {
        {"16-bit WAV, mono", "a.wav", wav | SF_FORMAT_PCM_16, 22050, 1, 0.5, 1, 0},
        {"24-bit WAV, stereo", "a.wav", wav | SF_FORMAT_PCM_24, 44100, 2, 0.5, 1, 0},
        {"32-bit WAV", "a.wav", wav | SF_FORMAT_PCM_32, 48000, 1, 0.5, 1, 0},
        {"8-bit WAV", "a.wav", wav | SF_FORMAT_PCM_U8, 8000, 1, 0.5, 257, 0},
        {"float WAV, stereo, 96 kHz", "a.wav", wav | SF_FORMAT_FLOAT, 96000, 2, 0.5, 1, 0},
        {"float WAV beyond full scale is clipped", "a.wav", wav | SF_FORMAT_FLOAT, 44100, 1, 1.8, 1, 0},
        {"double WAV", "a.wav", wav | SF_FORMAT_DOUBLE, 44100, 2, 0.5, 1, 0},
        {"4-channel WAV, mixed down to stereo", "a.wav", wav | SF_FORMAT_PCM_16, 44100, 4, 0.9, 2, 0},
        {"16-bit AIFF, stereo", "a.aiff", aiff | SF_FORMAT_PCM_16, 44100, 2, 0.5, 1, 0},
        {"16-bit FLAC, stereo", "a.flac", flac | SF_FORMAT_PCM_16, 44100, 2, 0.5, 1, 0},
        {"24-bit FLAC, mono, 192 kHz", "a.flac", flac | SF_FORMAT_PCM_24, 192000, 1, 0.5, 1, 0},
        {"6-channel FLAC, mixed down to stereo", "a.flac", flac | SF_FORMAT_PCM_16, 48000, 6, 0.9, 2, 0},
        {"Ogg Vorbis, stereo", "a.ogg", ogg | SF_FORMAT_VORBIS, 44100, 2, 0.5, 0, 0.1},
        {"Opus, mono", "a.opus", ogg | SF_FORMAT_OPUS, 48000, 1, 0.5, 0, 0.1},
        {"MP3, stereo", "a.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 0.5, 0, 0.1},
        {"a WAV under a name of no sound format", "a.txt", wav | SF_FORMAT_PCM_16, 22050, 1, 0.5, 1, 0},
        {"a FLAC without extension", "a", flac | SF_FORMAT_PCM_16, 22050, 1, 0.5, 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Frames source = testsnd::sines(kFrames, row.channels, row.rate, 441.0, row.amplitude);
        const std::string path = folder + "/" + row.name;
        ASSERT_TRUE(testsnd::writeSoundFile(path, row.format, row.rate, row.channels, source));
        auto instrument = load(path);
        ASSERT_NE(instrument, nullptr);
        const SAMPLE& s = *instrument->sample;
        const int outChannels = row.channels == 1 ? 1 : 2;
        EXPECT_EQ(s.len, static_cast<unsigned long>(kFrames));
        EXPECT_EQ(s.freq, row.rate);
        EXPECT_EQ(s.stereo, outChannels == 2 ? 1 : 0);
        EXPECT_EQ(s.bits, 16);
        EXPECT_EQ(s.loop_start, 0u);  // no loop in the file: the whole sample loops
        EXPECT_EQ(s.loop_end, s.len);

        const std::vector<double> want = expected(source, row.channels);
        const size_t values = std::min<size_t>(want.size(), s.len * outChannels);
        double worst = 0, errorSquares = 0, sourceSquares = 0;
        for (size_t i = 0; i < values; ++i) {
            const double d = sampleValue(s, i) - want[i];
            worst = std::max(worst, std::fabs(d));
            errorSquares += d * d;
            sourceSquares += want[i] * want[i];
        }
        if (row.maxError > 0) {
            EXPECT_LE(worst, row.maxError);
        } else {
            EXPECT_LE(std::sqrt(errorSquares / sourceSquares), row.maxRelativeRms);
        }
    }
}

// A "smpl" chunk with one forward loop over the frames first..last, both included, as the chunk states them.
Bytes smplChunk(uint32_t first, uint32_t last) {
    Bytes b;
    for (uint32_t v : {0u, 0u, 45351u, 60u, 0u, 0u, 0u, 1u, 0u}) put32(b, v);  // header, one loop
    for (uint32_t v : {0u, 0u, first, last, 0u, 0u}) put32(b, v);              // id, forward, start, end, ...
    return chunk("smpl", b);
}

// An AIFF file built by hand (big-endian throughout): 16-bit mono frames at 22050 Hz and, when `loop` is set, a
// sustain loop from a marker at loop->first to one at loop->second, as samplers write it (MARK and INST chunks).
void putBig(Bytes& b, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
Bytes aiffChunk(const char* id, const Bytes& body) {
    Bytes b = text(id);
    putBig(b, body.size(), 4);
    b = b + body;
    if (body.size() % 2 != 0) b.push_back(0);
    return b;
}
Bytes aiff(const Bytes& tone16, const std::pair<uint32_t, uint32_t>* loop) {
    const uint32_t frames = static_cast<uint32_t>(tone16.size() / 2), rate = 22050;
    Bytes comm;
    putBig(comm, 1, 2);
    putBig(comm, frames, 4);
    putBig(comm, 16, 2);
    int exponent = 0;  // the rate as an 80-bit extended float: 2^exponent <= rate < 2^(exponent + 1)
    while ((rate >> (exponent + 1)) != 0) ++exponent;
    putBig(comm, 16383 + exponent, 2);
    putBig(comm, static_cast<uint64_t>(rate) << (63 - exponent), 8);
    Bytes ssnd;
    putBig(ssnd, 0, 8);  // offset and block size
    for (size_t i = 0; i < tone16.size(); i += 2) ssnd = ssnd + Bytes{tone16[i + 1], tone16[i]};
    Bytes body = text("AIFF") + aiffChunk("COMM", comm);
    if (loop != nullptr) {
        Bytes mark, inst{60, 0, 0, 127, 1, 127, 0, 0};  // note, detune, note and velocity range, gain
        putBig(mark, 2, 2);
        for (uint32_t id : {1u, 2u}) {
            putBig(mark, id, 2);
            putBig(mark, id == 1 ? loop->first : loop->second, 4);
            putBig(mark, 0, 2);  // an empty name, padded
        }
        for (uint32_t v : {1u, 1u, 2u, 0u, 0u, 0u}) putBig(inst, v, 2);  // sustain: forward 1..2; no release loop
        body = body + aiffChunk("MARK", mark) + aiffChunk("INST", inst);
    }
    body = body + aiffChunk("SSND", ssnd);
    return text("FORM") + [&] {
        Bytes size;
        putBig(size, body.size(), 4);
        return size;
    }() + body;
}

TEST_F(SampleFiles, TheFileOwnLoopIsTheSampleLoop) {
    const Frames tone = testsnd::sines(3000, 1, 22050, 441.0);
    const testsnd::Loop loop{1000, 2500};
    ASSERT_TRUE(
        testsnd::writeSoundFile(folder + "/written.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, tone, &loop));
    const Bytes data = chunk("data", sine16(3000, 22050, 441.0));
    const std::pair<uint32_t, uint32_t> aiffLoop{1000, 2500};
    const struct {
        const char* what;
        std::string path;
        unsigned long loopStart, loopEnd;
    } rows[] = {
        {"a loop written by libsndfile", folder + "/written.wav", 1000, 2500},
        // The chunk names the loop's last frame; the sample's loop ends on the frame after it.
        {"a smpl chunk after the data", file("a.wav", riff(fmt() + data + smplChunk(1000, 2499))), 1000, 2500},
        {"a smpl chunk before the data", file("b.wav", riff(fmt() + smplChunk(10, 10) + data)), 10, 11},
        {"a loop to the last frame", file("c.wav", riff(fmt() + data + smplChunk(0, 2999))), 0, 3000},
        {"a loop past the end loops the whole", file("d.wav", riff(fmt() + data + smplChunk(1000, 3000))), 0, 3000},
        {"a loop ending before it starts loops the whole", file("e.wav", riff(fmt() + data + smplChunk(2000, 1000))), 0,
         3000},
        {"an AIFF sustain loop", file("f.aiff", aiff(sine16(3000, 22050, 441.0), &aiffLoop)), 1000, 2500},
        {"an AIFF without a loop", file("g.aiff", aiff(sine16(3000, 22050, 441.0), nullptr)), 0, 3000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<WrappedSample> instrument(WrappedSample::createN(row.path.c_str()));
        ASSERT_NE(instrument, nullptr);
        EXPECT_EQ(instrument->sample->len, 3000u);
        EXPECT_EQ(instrument->sample->loop_start, row.loopStart);
        EXPECT_EQ(instrument->sample->loop_end, row.loopEnd);
    }
}

TEST_F(SampleFiles, BrokenFilesAreRefused) {
    const Frames tone = testsnd::sines(20000, 2, 44100, 441.0);
    auto written = [&](const char* name, int format) {
        EXPECT_TRUE(testsnd::writeSoundFile(folder + "/" + name, format, 44100, 2, tone));
        return readBytes(folder + "/" + name);
    };
    const Bytes flac = written("whole.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    const Bytes ogg = written("whole.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    // The FLAC stream header's total of frames (36 bits from byte 21's low half on) claims 2^36 - 1 frames.
    Bytes flacTooLong = flac;
    flacTooLong[21] |= 0x0F;
    std::fill(flacTooLong.begin() + 22, flacTooLong.begin() + 26, 0xFF);
    const Bytes tone16 = sine16(100, 22050, 441.0);
    const struct {
        const char* what;
        const char* name;
        Bytes bytes;
    } rows[] = {
        {"empty file", "a.wav", {}},
        {"a text file", "a.wav", text("This is a text file, not a sound at all.\n")},
        {"RIFF but not WAVE", "a.wav", text("RIFF") + le32(4) + text("AVI ")},
        {"WAV header only", "a.wav", text("RIFF") + le32(4) + text("WAVE")},
        {"WAV cut inside the format chunk", "a.wav", cut(riff(fmt() + chunk("data", tone16)), 30)},
        {"WAV without data", "a.wav", riff(fmt())},
        {"WAV with zero frames", "a.wav", riff(fmt() + chunk("data", {}))},
        {"WAV of no channels", "a.wav", riff(fmt(0, 22050, 16) + chunk("data", tone16))},
        {"WAV claiming 65535 channels", "a.wav", riff(fmt(65535, 22050, 16) + chunk("data", tone16))},
        {"WAV at rate 0", "a.wav", riff(fmt(1, 0, 16) + chunk("data", tone16))},
        {"WAV at a rate below 1000 Hz", "a.wav", riff(fmt(1, 999, 16) + chunk("data", tone16))},
        {"WAV at a rate too high for the mixer", "a.wav", riff(fmt(1, 192001, 16) + chunk("data", tone16))},
        {"FLAC cut in half", "a.flac", cut(flac, flac.size() / 2)},
        {"FLAC cut inside its header", "a.flac", cut(flac, 20)},
        {"FLAC claiming 2^36 frames", "a.flac", flacTooLong},
        {"Ogg Vorbis cut in half", "a.ogg", cut(ogg, ogg.size() / 2)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(load(file(row.name, row.bytes)), nullptr);
    }
}

// libsndfile takes a WAV's data as the bytes the file holds when its header claims more: the sample holds those
// frames, and nothing is read beyond them.
TEST_F(SampleFiles, WavDataCutShortPlaysTheFramesItHolds) {
    const Bytes tone = sine16(100, 22050, 441.0);
    for (uint32_t claimed : {4000u, 0x7FFFFFF0u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(claimed);
        auto instrument = load(file("a.wav", riff(fmt() + chunk("data", tone, claimed))));
        ASSERT_NE(instrument, nullptr);
        EXPECT_EQ(instrument->sample->len, 100u);
    }
}

TEST_F(SampleFiles, DecodedLengthIsCapped) {
    // At most kMaxSampleFileFrames: an 8-bit WAV (its data left as a hole in a sparse file) of exactly that many
    // frames loads, one frame more does not.
    for (long frames : {kMaxSampleFileFrames, kMaxSampleFileFrames + 1}) {
        std::string path = file("long.wav", riff(fmt(1, 22050, 8) + chunk("data", {}, frames), 4 + 24 + 8 + frames));
        std::filesystem::resize_file(path, 44 + frames);
        auto instrument = load(path);
        EXPECT_EQ(instrument != nullptr, frames == kMaxSampleFileFrames) << frames;
    }
    // A FLAC of silence a frame longer than the cap is a few kilobytes; it is refused, not decoded into memory.
    const std::string path = folder + "/long.flac";
    ASSERT_TRUE(testsnd::writeSoundFile(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 1,
                                        Frames(kMaxSampleFileFrames + 1, 0.0f)));
    EXPECT_LT(std::filesystem::file_size(path), std::uintmax_t{1} << 20);
    EXPECT_EQ(load(path), nullptr);
}

// Every file is decoded in a child process: what it sends back is the sample decoded here, and a decoder that
// hangs, crashes or refuses costs only that child, within the deadline.
TEST_F(SampleFiles, TheDecoderProcessSurvivesItsDecoder) {
    const Bytes tone = riff(fmt() + chunk("data", sine16(3000, 22050, 441.0)) + smplChunk(100, 1999));
    SAMPLE* here = decodeSample(tone.data(), tone.size());
    ASSERT_NE(here, nullptr);
    const SoundDecoder hangs = [](const unsigned char*, std::size_t, DecodedSound&) -> bool {
        for (;;) pause();
    };
    const SoundDecoder crashes = [](const unsigned char*, std::size_t, DecodedSound&) -> bool { std::abort(); };
    const SoundDecoder refuses = [](const unsigned char*, std::size_t, DecodedSound&) { return false; };
    const SoundDecoder liesAboutItsSound = [](const unsigned char*, std::size_t, DecodedSound& sound) {
        sound.channels = 2;
        sound.rate = 22050;
        sound.frames.assign(5, 0);  // half a frame short of three
        sound.loopEnd = 2;
        return true;
    };
    const struct {
        const char* what;
        SoundDecoder decoder;
        DecodeOutcome outcome;
    } rows[] = {
        {"the file's decoder", decodeSound, DecodeOutcome::sample},
        {"a decoder that never returns", hangs, DecodeOutcome::timedOut},
        {"a decoder that crashes", crashes, DecodeOutcome::crashed},
        {"a decoder that refuses the file", refuses, DecodeOutcome::refused},
        {"a decoder that sends a broken sound", liesAboutItsSound, DecodeOutcome::refused},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        DecoderProcess process(row.decoder, 500);
        DecodedSound sound;
        const auto start = std::chrono::steady_clock::now();
        const DecodeOutcome outcome = process.decode(tone.data(), tone.size(), sound);
        SAMPLE* apart = outcome == DecodeOutcome::sample ? sampleFromSound(sound) : nullptr;
        EXPECT_EQ(outcome, row.outcome);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        if (row.outcome != DecodeOutcome::sample) {
            EXPECT_EQ(apart, nullptr);
            continue;
        }
        ASSERT_NE(apart, nullptr);
        EXPECT_EQ(apart->len, here->len);
        EXPECT_EQ(apart->stereo, here->stereo);
        EXPECT_EQ(apart->freq, here->freq);
        EXPECT_EQ(apart->loop_start, 100u);
        EXPECT_EQ(apart->loop_end, 2000u);
        EXPECT_EQ(std::memcmp(apart->data, here->data, here->len * (here->stereo ? 4 : 2)), 0);
        destroy_sample(apart);
    }
    destroy_sample(here);
}

// One child serves load after load, refused files included; a file that ends it is followed by a new one.
TEST_F(SampleFiles, OneDecoderProcessServesLoadAfterLoad) {
    const SoundDecoder hangsOnOneByte = [](const unsigned char* data, std::size_t size, DecodedSound& sound) {
        if (size == 1)
            for (;;) pause();
        return decodeSound(data, size, sound);
    };
    DecoderProcess process(hangsOnOneByte, 500);
    const Bytes tone = riff(fmt() + chunk("data", sine16(3000, 22050, 441.0))), junk = text("not a sound"), one{1};
    auto decode = [&](const Bytes& bytes) {
        DecodedSound sound;
        return process.decode(bytes.data(), bytes.size(), sound);
    };
    ASSERT_EQ(decode(tone), DecodeOutcome::sample);
    const pid_t first = process.childId();
    EXPECT_GT(first, 0);
    EXPECT_EQ(decode(junk), DecodeOutcome::refused);
    EXPECT_EQ(decode(tone), DecodeOutcome::sample);
    EXPECT_EQ(process.childId(), first);
    EXPECT_EQ(decode(one), DecodeOutcome::timedOut);
    EXPECT_EQ(process.childId(), -1);
    EXPECT_NE(kill(first, 0), 0) << "the child that hung is gone";
    EXPECT_EQ(decode(tone), DecodeOutcome::sample);
    EXPECT_GT(process.childId(), 0);
}

TEST_F(SampleFiles, OnlyRegularFilesAreRead) {
    // Each of these would block the loader or feed it without end if it were opened and read as a file.
    const std::string fifo = folder + "/fifo.wav", zero = folder + "/zero.wav", dir = folder + "/dir.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", zero);
    std::filesystem::create_directory(dir);
    // A sample file larger than the cap is refused before it is read, whatever its header says.
    std::string huge = file("huge.wav", riff(fmt(1, 22050, 8) + chunk("data", {}, 0x7FFFFFF0), 0x7FFFFFF0));
    std::filesystem::resize_file(huge, kInstrumentFileCap + 1);
    for (const std::string& name : {fifo, zero, dir, huge}) EXPECT_EQ(load(name), nullptr) << name;
}

TEST_F(SampleFiles, VocFilesStillLoad) {
    Bytes extended;  // 22050 Hz, 16 bits, mono, 16-bit PCM, 4 reserved bytes
    put32(extended, 22050);
    extended.push_back(16);
    extended.push_back(1);
    put16(extended, 4);
    extended = extended + Bytes(4, 0);
    const struct {
        const char* what;
        Bytes bytes;
        unsigned long frames;
        int rate;
    } rows[] = {
        // A complete VOC file ends with a terminator block (type 0).
        {"8-bit block", voc(1, Bytes{256 - 45, 0} + Bytes(100, 0x80)) + Bytes{0}, 100, 22222},
        {"16-bit block", voc(9, extended + sine16(100, 22050, 441.0)), 100, 22050},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto instrument = load(file("a.voc", row.bytes));
        ASSERT_NE(instrument, nullptr);
        EXPECT_EQ(instrument->sample->len, row.frames);
        EXPECT_EQ(instrument->sample->freq, row.rate);
    }
}

}  // namespace

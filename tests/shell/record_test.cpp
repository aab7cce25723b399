// Recording: the option taken out of the arguments, and the WAV sizes mended after the recording ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/record.h"

namespace {

TEST(RecordOption, IsTakenOutOfTheArguments) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> left;
        const char* file;
        bool missing;
    } cases[] = {
        {{"-NB", "a.wav"}, {"-NB", "a.wav"}, nullptr, false},
        {{"--record", "take.wav", "-NB"}, {"-NB"}, "take.wav", false},
        {{"x.xm", "--record=take.wav"}, {"x.xm"}, "take.wav", false},
        {{"--record", "one.wav", "--record", "two.wav"}, {}, "two.wav", false},
        {{"--record", "-NB"}, {}, "-NB", false},  // the next word is the file, whatever it looks like
        {{"-NB", "--record"}, {"-NB"}, nullptr, true},
        {{"--record="}, {}, nullptr, true},
        {{"--recording", "x"}, {"--recording", "x"}, nullptr, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> storage = c.args;
        storage.insert(storage.begin(), "tw");
        std::vector<char*> argv;
        for (std::string& a : storage) argv.push_back(a.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(storage.size());
        bool missing = false;
        const char* file = takeRecordOption(&argc, argv.data(), &missing);
        std::vector<std::string> left(argv.begin() + 1, argv.begin() + argc);
        EXPECT_EQ(left, c.left) << c.args.size() << " args";
        EXPECT_EQ(argv[argc], nullptr);
        EXPECT_EQ(file == nullptr ? std::string("(none)") : std::string(file),
                  c.file == nullptr ? std::string("(none)") : std::string(c.file));
        EXPECT_EQ(missing, c.missing);
    }
}

std::vector<uint8_t> le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// A WAV file with the given RIFF and data sizes as stored, a format chunk of `fmtSize` bytes and `frames` bytes
// of sound.
std::vector<uint8_t> wav(uint32_t riffSize, uint32_t dataSize, uint32_t fmtSize, size_t frames) {
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
    for (uint8_t x : le32(riffSize)) b.push_back(x);
    for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<uint8_t>(c));
    for (uint8_t x : le32(fmtSize)) b.push_back(x);
    b.resize(b.size() + fmtSize, 1);
    for (char c : std::string("data")) b.push_back(static_cast<uint8_t>(c));
    for (uint8_t x : le32(dataSize)) b.push_back(x);
    b.resize(b.size() + frames, 7);
    return b;
}

uint32_t at(const std::vector<uint8_t>& b, size_t i) {
    return b[i] | b[i + 1] << 8 | b[i + 2] << 16 | uint32_t(b[i + 3]) << 24;
}

std::vector<uint8_t> cut(std::vector<uint8_t> b, size_t size) {
    b.resize(size);
    return b;
}

// A format chunk whose stored size runs far past the end of the file.
std::vector<uint8_t> hugeFormatChunk() {
    std::vector<uint8_t> b = wav(36, 0, 16, 0);
    std::vector<uint8_t> size = le32(0x7FFFFFF0u);
    std::copy(size.begin(), size.end(), b.begin() + 16);
    return b;
}

TEST(FixWavSizes, MendsTheSizesAndNothingElse) {
    const std::string path = "/tmp/tw-record-test-" + std::to_string(::getpid()) + ".wav";
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        std::vector<uint8_t> after;  // empty: unchanged
    } cases[] = {
        {"sizes never written", wav(36, 0, 16, 400), true, wav(436, 400, 16, 400)},
        {"sizes right", wav(436, 400, 16, 400), true, {}},
        {"a longer format chunk", wav(0, 0, 18, 10), true, wav(48, 10, 18, 10)},
        {"no sound yet", wav(0, 0, 16, 0), true, wav(36, 0, 16, 0)},
        {"not a WAV file", std::vector<uint8_t>(64, 'x'), false, {}},
        {"cut inside the header", cut(wav(36, 0, 16, 0), 30), false, {}},
        {"a chunk size past the end", hugeFormatChunk(), false, {}},
    };
    for (const auto& c : cases) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        std::fclose(f);
        EXPECT_EQ(fixWavSizes(path.c_str()), c.ok) << c.what;
        std::vector<uint8_t> read(c.bytes.size() + 16);
        f = std::fopen(path.c_str(), "rb");
        read.resize(std::fread(read.data(), 1, read.size(), f));
        std::fclose(f);
        EXPECT_EQ(read, c.after.empty() ? c.bytes : c.after) << c.what;
        if (!c.after.empty()) {
            EXPECT_EQ(at(read, 4), read.size() - 8) << c.what;
        }
    }
    std::remove(path.c_str());
    EXPECT_FALSE(fixWavSizes(path.c_str()));
}

}  // namespace

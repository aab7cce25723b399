// The take: the name it goes to, its format, the writer's timeline (pauses and dropped sound become silence of
// their length), the header kept current while the take goes, and a disk that fills.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sound/take_file.h"
#include "sound/take_recorder.h"
#include "sound/take_ring.h"
#include "tests/support/scratch_folder.h"

namespace {

constexpr int64_t kMs = 1000000;

std::string contents(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(TakeName, TheFirstFreeNameIsMadeAndNothingThatExistsIsOpened) {
    const struct {
        std::vector<std::string> existing;
        std::string asked;
        std::string chosen;
    } cases[] = {
        {{}, "take.wav", "take.wav"},
        {{"take.wav"}, "take.wav", "take-2.wav"},
        {{"take.wav", "take-2.wav"}, "take.wav", "take-3.wav"},
        {{"take"}, "take", "take-2"},
        {{"take.tar.flac"}, "take.tar.flac", "take.tar-2.flac"},  // before the last extension only
        {{"d.x/take"}, "d.x/take", "d.x/take-2"},                 // a dot in a folder is no extension
        {{".wav"}, ".wav", ".wav-2"},                             // nor is a hidden file's leading dot
        {{"folder.wav/"}, "folder.wav", "folder-2.wav"},          // a folder of that name is taken too
    };
    for (const auto& c : cases) {
        ScratchFolder scratch;
        for (const std::string& name : c.existing) {
            if (name.back() == '/') {
                mkdir(scratch.at(name).c_str(), 0755);
                continue;
            }
            mkdir(scratch.at("d.x").c_str(), 0755);
            std::ofstream(scratch.at(name)) << "kept";
        }
        std::string chosen;
        const int fd = reserveTake(scratch.at(c.asked), &chosen);
        ASSERT_GE(fd, 0) << c.asked;
        close(fd);
        EXPECT_EQ(chosen, scratch.at(c.chosen)) << c.asked;
        for (const std::string& name : c.existing) {
            if (name.back() != '/') {
                EXPECT_EQ(contents(scratch.at(name)), "kept") << name;
            }
        }
    }
    // Names that make no file: the reason is errno's.
    const struct {
        std::string asked;
        int error;
    } refused[] = {{"no/such/folder/take.wav", ENOENT}, {"folder/", EISDIR}};
    ScratchFolder scratch;
    mkdir(scratch.at("folder").c_str(), 0755);
    for (const auto& c : refused) {
        std::string chosen;
        errno = 0;
        EXPECT_EQ(reserveTake(scratch.at(c.asked), &chosen), -1) << c.asked;
        EXPECT_EQ(errno, c.error) << c.asked;
    }
    EXPECT_EQ(access(scratch.at("folder/-2").c_str(), F_OK), -1);
}

TEST(TakeFormat, TheExtensionChoosesAFormatLibsndfileWrites) {
    const struct {
        const char* name;
        int format;
    } cases[] = {
        {"take.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},       {"take.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"take.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},     {"take.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"take.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},      {"take.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
        {"take.voc", SF_FORMAT_VOC | SF_FORMAT_PCM_16},  // from libsndfile's own list
        {"take", SF_FORMAT_WAV | SF_FORMAT_PCM_16},           {"take.xyz", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"take.flac/take", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    };
    ScratchFolder scratch;
    for (const auto& c : cases) {
        const int format = takeFormatFor(c.name, 48000, 2);
        EXPECT_EQ(format, c.format) << c.name;
        // libsndfile writes and reads back what was chosen.
        const std::string path = scratch.at("format-" + std::to_string(&c - cases));
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = format;
        SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(out, nullptr) << c.name << ": " << sf_strerror(nullptr);
        std::vector<short> tone(4800 * 2, 3000);
        EXPECT_EQ(sf_writef_short(out, tone.data(), 4800), 4800) << c.name;
        sf_close(out);
        SF_INFO read{};
        SNDFILE* in = sf_open(path.c_str(), SFM_READ, &read);
        ASSERT_NE(in, nullptr) << c.name;
        EXPECT_EQ(read.format & SF_FORMAT_TYPEMASK, c.format & SF_FORMAT_TYPEMASK) << c.name;
        sf_close(in);
    }
}

// A sound thread and a writer at once, through a ring whose blocks wrap around its end at odd places: every block
// comes out whole and in order, and what did not fit is counted and handed on as dropped frames. Most blocks are
// offered again until they fit (so the ring keeps wrapping), every eighth only once (so some are dropped).
TEST(TakeRing, HandsBlocksOverWholeAndInOrderWhileBothSidesRun) {
    TakeRing ring(5000, 2);  // no multiple of a block, so blocks are split at the end
    constexpr int kBlocks = 4000;
    std::atomic<bool> done{false};
    int64_t offered = 0;  // frames offered, once per try; the sound thread's until it is done
    std::thread sound([&] {
        std::vector<int16_t> block;
        for (int i = 0; i < kBlocks; ++i) {
            const int frames = 17 + i % 90;
            block.assign(static_cast<size_t>(frames) * 2, static_cast<int16_t>(i));
            bool in = false;
            do {
                offered += frames;
                in = ring.push(i, block.data(), frames);
            } while (!in && i % 8 != 0);
        }
        done.store(true);
    });
    TakeRing::Block header{};
    std::vector<int16_t> samples;
    int64_t popped = 0, framesOut = 0, droppedOut = 0, lastBlock = -1;
    bool whole = true;
    auto take = [&] {
        while (ring.pop(&header, &samples)) {
            whole = whole && header.mixedNs > lastBlock && header.frames == 17 + header.mixedNs % 90 &&
                    std::all_of(samples.begin(), samples.end(),
                                [&](int16_t v) { return v == static_cast<int16_t>(header.mixedNs); });
            lastBlock = header.mixedNs;
            framesOut += header.frames;
            droppedOut += header.droppedBefore;
            ++popped;
        }
    };
    while (!done.load()) take();
    sound.join();
    take();
    EXPECT_TRUE(whole);
    EXPECT_GE(popped, kBlocks * 7 / 8);
    EXPECT_EQ(framesOut + static_cast<int64_t>(ring.droppedFrames()), offered);
    EXPECT_LE(droppedOut, static_cast<int64_t>(ring.droppedFrames()));  // drops after the last block stay pending
}

// The frames of a take, first channel, read back.
std::vector<short> readTake(const std::string& path, SF_INFO* info) {
    *info = SF_INFO{};
    SNDFILE* in = sf_open(path.c_str(), SFM_READ, info);
    if (in == nullptr) return {};
    std::vector<short> frames(static_cast<size_t>(info->frames) * info->channels);
    sf_readf_short(in, frames.data(), info->frames);
    sf_close(in);
    std::vector<short> first;
    for (size_t i = 0; i < frames.size(); i += info->channels) first.push_back(frames[i]);
    return first;
}

// The stretches of sound in a take as "start+length" frames, e.g. "0+160 4800+80".
std::string soundRuns(const std::vector<short>& frames) {
    std::string runs;
    size_t i = 0;
    while (i < frames.size()) {
        if (frames[i] == 0) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < frames.size() && frames[end] != 0) ++end;
        runs += (runs.empty() ? "" : " ") + std::to_string(i) + "+" + std::to_string(end - i);
        i = end;
    }
    return runs;
}

// At 8000 Hz a block of 80 frames is 10 ms.
constexpr int kRate = 8000;
constexpr int kBlock = 80;

struct Event {
    char what;  // 'm': a block mixed at `ms`; 'd': the writer drains at `ms`
    int64_t ms;
};

TEST(TakeWriter, KeepsTheTimelineThroughPausesAndDrops) {
    const struct {
        const char* name;
        size_t ringBytes;
        std::vector<Event> events;
        const char* runs;
        int64_t frames;
        uint64_t dropped;
    } cases[] = {
        {"continuous sound", 1 << 16, {{'m', 0}, {'m', 10}, {'d', 15}, {'m', 20}, {'d', 25}}, "0+240", 240, 0},
        {"a mixer that runs ahead of the clock",
         1 << 16,
         {{'m', 0}, {'m', 0}, {'m', 0}, {'m', 5}, {'d', 100}},
         "0+320",
         320,
         0},
        {"silence before the first sound", 1 << 16, {{'d', 100}, {'m', 500}, {'d', 505}}, "4000+80", 4080, 0},
        {"a pause of a second", 1 << 16, {{'m', 0}, {'m', 10}, {'m', 1020}, {'d', 1100}}, "0+160 8160+80", 8240, 0},
        {"the pause written while it lasts",
         1 << 16,
         {{'m', 0}, {'d', 50}, {'d', 600}, {'d', 900}, {'m', 1000}, {'d', 1005}},
         "0+80 8000+80",
         8080,
         0},
        {"a hiccup shorter than the quiet time", 1 << 16, {{'m', 0}, {'m', 150}, {'d', 160}}, "0+160", 160, 0},
        // Room for two blocks: the third and fourth are dropped, silence in their place, and counted.
        {"an overflow",
         2 * (sizeof(TakeRing::Block) + kBlock * 4),
         {{'m', 0}, {'m', 10}, {'m', 20}, {'m', 30}, {'d', 35}, {'m', 40}, {'d', 45}},
         "0+160 320+80",
         400,
         160},
    };
    for (const auto& c : cases) {
        ScratchFolder scratch;
        const std::string path = scratch.at("take.wav");
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        TakeRing ring(c.ringBytes, 2);
        TakeWriter writer(file, kRate, 2, 0);
        const std::vector<int16_t> block(kBlock * 2, 1000);
        for (const Event& e : c.events) {
            if (e.what == 'm') {
                ring.push(e.ms * kMs, block.data(), kBlock);
            } else {
                EXPECT_TRUE(writer.drain(ring, e.ms * kMs)) << c.name;
            }
        }
        EXPECT_EQ(writer.framesWritten(), c.frames) << c.name;
        EXPECT_EQ(ring.droppedFrames(), c.dropped) << c.name;
        sf_close(file);
        SF_INFO read{};
        EXPECT_EQ(soundRuns(readTake(path, &read)), c.runs) << c.name;
        EXPECT_EQ(read.frames, c.frames) << c.name;
    }
}

// The header is current while the take goes: another reader opens the file at the length played up to about a
// second before. And the take never replaces the file it was asked for.
TEST(TakeRecorder, TheFileOpensAtItsLengthWhileTheTakeGoes) {
    ScratchFolder scratch;
    std::ofstream(scratch.at("live.wav")) << "an earlier take";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(recordTakeInto(scratch.at("live.wav").c_str()));
    startTake(kRate, 2);
    const std::vector<int16_t> block(kBlock * 2, 1000);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 250; ++i) {  // 2.5 s of sound, mixed in real time
        takeMixed(block.data(), kBlock);
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * (i + 1)));
    }
    SF_INFO info{};
    const std::vector<short> live = readTake(scratch.at("live-2.wav"), &info);
    finishTake();
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(contents(scratch.at("live.wav")), "an earlier take");
    EXPECT_NE(said.find("recording into " + scratch.at("live-2.wav") + " ("), std::string::npos) << said;
    EXPECT_GE(info.frames, kRate * 1.2) << "the header after 2.5 s";
    EXPECT_LE(info.frames, kRate * 2.5);
    EXPECT_EQ(soundRuns(live), "0+" + std::to_string(info.frames));
    const std::vector<short> whole = readTake(scratch.at("live-2.wav"), &info);
    EXPECT_NEAR(static_cast<double>(info.frames), kRate * 2.5, kRate * 0.1);
    EXPECT_NE(said.find("; 0 frames dropped"), std::string::npos) << said;
}

// A small file system of its own, mounted for the test (root only), on which a take fills the disk.
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.path.empty());
        if (mount("tmpfs", scratch.path.c_str(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
        mounted = true;
    }
    void TearDown() override {
        if (mounted) umount(scratch.path.c_str());
    }
    ScratchFolder scratch;
    bool mounted = false;
};

TEST_F(FullDisk, IsSaidOnceAndWhatWasWrittenStaysAValidFile) {
    const std::string path = scratch.at("full.wav");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(recordTakeInto(path.c_str()));
    startTake(kRate, 2);
    const std::vector<int16_t> block(kBlock * 2, 1000);
    for (int i = 0; i < 300; ++i) takeMixed(block.data(), kBlock);  // 3 s: more than 64 KiB holds
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    for (int i = 0; i < 5; ++i) reportTakeNews();
    for (int i = 0; i < 30; ++i) takeMixed(block.data(), kBlock);  // the sound goes on, and nothing waits
    finishTake();
    const std::string said = testing::internal::GetCapturedStdout();
    const std::string line = "cannot record into " + path + ": No space left on device\n";
    const size_t at = said.find(line);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(line, at + 1), std::string::npos) << "said once: " << said;
    SF_INFO info{};
    const std::vector<short> frames = readTake(path, &info);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_GT(info.frames, kRate);  // most of 64 KiB
    EXPECT_LE(44 + info.frames * 4, st.st_size);
    EXPECT_EQ(soundRuns(frames), "0+" + std::to_string(info.frames));
}

}  // namespace

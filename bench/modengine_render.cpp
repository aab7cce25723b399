// Rendering speed of whole songs made by the tests' module writer: a 4-channel MOD, a 14-channel XM with
// envelopes, a 32-channel XM and a 16-channel S3M, each rendered from its start to its end into memory in buffers of
// 1536 frames (the instrument's stream buffer) at 44100 Hz, with linear interpolation.
//
// Reports seconds of audio per CPU second. With --once SONG (mod4, xm14, xm32, s3m16) it renders the song once and
// prints its frames, for bench/modengine_render_callgrind.sh to count instructions per output frame; with
// --write SONG FILE it writes the song into a file, for a peer player to render beside it. With
// --levels it prints the level of these songs and of the tests' golden songs as the instrument renders them:
// RMS and peak in dBFS, the share of samples at full scale, and how many values the mixer clamped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "modengine/effect_numbers.h"
#include "modengine/modengine.h"
#include "tests/support/fixtures.h"
#include "tools/modwriter/module_writer.h"

namespace {

using modwriter::Cell;

constexpr int kBufferFrames = 1536;

std::vector<int> waveform(int frames, int cycles, int amplitude, int seed) {
    std::vector<int> v;
    for (int i = 0; i < frames; i++) {
        double phase = 2 * M_PI * cycles * i / frames;
        v.push_back(static_cast<int>(amplitude * (0.7 * std::sin(phase) + 0.3 * std::sin(3 * phase + seed))));
    }
    return v;
}

// Four channels, each with a note every four rows on a looping 8-bit sample, under arpeggio, vibrato, volume
// slides and portamento: 8 orders of 64 rows, about 61 seconds.
modwriter::ModSong mod4() {
    modwriter::ModSong song;
    for (int k = 0; k < 4; k++) {
        std::vector<int> w = waveform(1024 * (k + 1), 8 * (k + 1), 100, k);
        modwriter::ModSampleHeader s = modwriter::modSample(std::vector<int8_t>(w.begin(), w.end()));
        s.loopStartWords = 64;
        s.loopLengthWords = 512 * (k + 1) - 64;
        song.samples.push_back(s);
    }
    static const int kPeriods[] = {428, 381, 339, 320, 285, 254, 226, 214, 856, 762, 678, 640};
    static const int kEffects[4][2] = {{0x00, 0x37}, {0x04, 0x46}, {0x0A, 0x02}, {0x01, 0x02}};
    song.patterns.assign(4, {});
    for (int p = 0; p < 4; p++)
        for (int row = 0; row < 64; row++)
            for (int ch = 0; ch < 4; ch++)
                song.patterns[p].push_back({row, ch, row % 4 == ch % 4 ? kPeriods[(row / 4 + p + ch) % 12] : 0,
                                            row % 4 == ch % 4 ? ch + 1 : 0, 0, kEffects[ch][0], kEffects[ch][1]});
    song.orders = {0, 1, 2, 3, 0, 1, 2, 3};
    song.songLength = 8;
    return song;
}

// `channels` channels of 8 instruments with 16-bit (and, for every other instrument, 8-bit) looping samples,
// volume envelopes with sustain, panning envelopes with a loop, fadeout and auto-vibrato; a note every 16 rows
// per channel, key-off 12 rows later, and a mix of effects: 6 orders of 64 rows, about 46 seconds. Sample
// volumes keep the sum mostly below the clipping point.
modwriter::XmSong xmSong(int channels) {
    modwriter::XmSong song;
    song.channels = channels;
    for (int k = 0; k < 8; k++) {
        modwriter::XmInstrument ins;
        modwriter::XmSample s;
        s.sixteenBit = k % 2 == 0;
        s.frames = waveform(2000 + 500 * k, 10 + k, s.sixteenBit ? 20000 : 100, k);
        int bytes = s.sixteenBit ? 2 : 1;
        s.loop = 1;
        s.loopStart = 200 * bytes;
        s.loopLength = static_cast<uint32_t>((s.frames.size() - 200) * bytes);
        s.volume = channels > 16 ? 16 : 24;  // mixed so that the channels together rarely clip, as songs are
        s.relativeNote = k - 4;
        ins.samples = {s};
        ins.volume = {{{0, 0}, {4, 64}, {20, 48}, {60, 40}, {120, 0}}, -1, 3, 0, 0, 1 | 2};
        ins.panning = {{{0, 32}, {30, 12}, {60, 52}}, -1, 0, 0, 2, 1 | 4};
        ins.fadeout = 300;
        ins.vibDepth = 3;
        ins.vibRate = 12;
        ins.vibSweep = 20;
        song.instruments.push_back(ins);
    }
    static const int kEffects[][2] = {{0x04, 0x35}, {0x0A, 0x01}, {0x00, 0x47}, {0x07, 0x24},
                                      {0x03, 0x10}, {0x08, 0x40}, {0x00, 0x00}, {0x19, 0x01}};
    song.patterns.clear();
    for (int p = 0; p < 6; p++) {
        modwriter::XmPattern pattern;
        pattern.rows = 64;
        for (int row = 0; row < 64; row++) {
            for (int ch = 0; ch < channels; ch++) {
                int phase = (row + ch) % 16;
                int note = phase == 0 ? 25 + (ch * 5 + p * 7 + row) % 60 : (phase == 12 ? 97 : 0);
                const int* fx = kEffects[(ch + p) % 8];
                pattern.cells.push_back(
                    {row, ch, note, phase == 0 ? 1 + (ch + p) % 8 : 0, phase == 4 ? 0x30 + ch % 16 : 0, fx[0], fx[1]});
            }
        }
        song.patterns.push_back(pattern);
    }
    song.orders = {0, 1, 2, 3, 4, 5};
    return song;
}

// A 16-channel S3M in the manner of the XMs above, without their envelopes (S3M has none): 8 looping samples,
// 16-bit and 8-bit in turn, a note every 16 rows per channel, a note cut 12 rows later, volumes, and S3M's
// commands through the shared memory (vibrato, volume slides, arpeggio, tremolo, tone portamento, panning,
// retrigger, fine vibrato): 6 orders of 64 rows.
modwriter::S3mSong s3mSong() {
    constexpr int kChannels = 16;
    modwriter::S3mSong song;
    song.channelTypes.clear();
    for (int c = 0; c < kChannels; c++) song.channelTypes.push_back(static_cast<uint8_t>(c % 2 ? 8 + c / 2 : c / 2));
    for (int k = 0; k < 8; k++) {
        modwriter::S3mSample s;
        s.sixteenBit = k % 2 == 0;
        s.frames = waveform(2000 + 500 * k, 10 + k, s.sixteenBit ? 20000 : 100, k);
        s.loop = true;
        s.loopStart = 200;
        s.loopEnd = static_cast<uint32_t>(s.frames.size());
        s.volume = 24;
        s.c4Speed = static_cast<uint32_t>(8363 * std::pow(2.0, (k - 4) / 12.0));
        song.instruments.push_back(s);
    }
    static const int kCommands[][2] = {{'H', 0x35}, {'D', 0x01}, {'J', 0x47}, {'R', 0x24},
                                       {'G', 0x10}, {'X', 0x40}, {'D', 0x00}, {'U', 0x42}};
    song.patterns.clear();
    for (int p = 0; p < 6; p++) {
        std::vector<Cell> cells;
        for (int row = 0; row < 64; row++) {
            for (int ch = 0; ch < kChannels; ch++) {
                int phase = (row + ch) % 16;
                int note = phase == 0 ? 25 + (ch * 5 + p * 7 + row) % 60 : (phase == 12 ? 97 : 0);
                const int* command = kCommands[(ch + p) % 8];
                cells.push_back({row, ch, note, phase == 0 ? 1 + (ch + p) % 8 : 0, phase == 4 ? 0x10 + 40 : 0,
                                 modS3mLetter(static_cast<char>(command[0])), command[1]});
            }
        }
        song.patterns.push_back(cells);
    }
    song.orders = {0, 1, 2, 3, 4, 5};
    return song;
}

modwriter::Bytes songBytes(const std::string& name) {
    if (name == "s3m16") return modwriter::writeS3m(s3mSong());
    if (name == "mod4") return modwriter::writeMod(mod4());
    if (name == "xm14") return modwriter::writeXm(xmSong(14));
    if (name == "golden-xm") return modwriter::writeXm(fixtures::goldenXm());
    if (name == "golden-mod") return modwriter::writeMod(fixtures::goldenMod());
    if (name == "golden-s3m") return modwriter::writeS3m(fixtures::goldenS3m());
    return modwriter::writeXm(xmSong(32));
}

// The song's length in frames, from its start until it first ends (rendered tick by tick, so exactly).
int64_t songFrames(ModContext* ctx, std::vector<uint32_t>& buffer) {
    MOD__Reset(ctx);
    int64_t frames = 0;
    while (!(ctx->tickCountdown == 0 && ctx->songEnd == -1) && frames < int64_t{3600} * 44100) {
        int n = ctx->tickCountdown > 0 ? std::min(ctx->tickCountdown, kBufferFrames) : 1;
        MOD__Render(ctx, buffer.data(), n);
        frames += n;
    }
    return frames;
}

// Renders that many frames from the song's start in buffers of the instrument's size. Kept out of line so that
// callgrind can count it alone (--toggle-collect).
__attribute__((noinline)) void renderSong(ModContext* ctx, int64_t frames, std::vector<uint32_t>& buffer) {
    MOD__Reset(ctx);
    for (int64_t done = 0; done < frames; done += kBufferFrames)
        MOD__Render(ctx, buffer.data(), static_cast<int>(std::min<int64_t>(kBufferFrames, frames - done)));
}

ModContext* loadSong(const std::string& name) {
    modwriter::Bytes bytes = songBytes(name);
    ModContext* ctx = MOD__Create();
    if (!ctx || !MOD__Load(ctx, bytes.data(), bytes.size())) std::abort();
    MOD__SetRate(ctx, 44100);
    MOD__SetLoop(ctx, 0);
    MOD__SetVolume(ctx, 255);
    MOD__SetAutoGain(ctx, -1);
    return ctx;
}

void BM_RenderSong(benchmark::State& state, const char* name) {
    ModContext* ctx = loadSong(name);
    std::vector<uint32_t> buffer(kBufferFrames);
    int64_t songLength = songFrames(ctx, buffer), frames = 0;
    for (auto _ : state) {
        renderSong(ctx, songLength, buffer);
        benchmark::DoNotOptimize(buffer.data());
        frames += songLength;
    }
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter(static_cast<double>(frames) / 44100, benchmark::Counter::kIsRate);
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames) / state.iterations());
    MOD__Destroy(ctx);
}

BENCHMARK_CAPTURE(BM_RenderSong, mod4, "mod4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderSong, xm14, "xm14")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderSong, xm32, "xm32")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderSong, s3m16, "s3m16")->Unit(benchmark::kMillisecond);

// The level of each song from its start to its end (at most a minute).
void printLevels() {
    for (const char* name : {"mod4", "xm14", "xm32", "s3m16", "golden-xm", "golden-mod", "golden-s3m"}) {
        ModContext* ctx = loadSong(name);
        std::vector<uint32_t> buffer(kBufferFrames);
        int64_t frames = std::min<int64_t>(songFrames(ctx, buffer), 60 * 44100);
        MOD__Reset(ctx);
        double sumSquares = 0;
        int peak = 0;
        int64_t fullScale = 0;
        for (int64_t done = 0; done < frames; done += kBufferFrames) {
            int n = static_cast<int>(std::min<int64_t>(kBufferFrames, frames - done));
            MOD__Render(ctx, buffer.data(), n);
            for (int k = 0; k < n; k++) {
                for (int value :
                     {static_cast<int>(buffer[k] & 0xFFFF) - 32768, static_cast<int>(buffer[k] >> 16) - 32768}) {
                    sumSquares += static_cast<double>(value) * value;
                    peak = std::max(peak, std::abs(value));
                    fullScale += std::abs(value) >= 32767;
                }
            }
        }
        double rms = std::sqrt(sumSquares / (2.0 * frames));
        std::printf("%-10s %6.1f s  RMS %6.2f dBFS  peak %6.2f dBFS  at full scale %6.3f%%  clamped %lld\n", name,
                    frames / 44100.0, 20 * std::log10(rms / 32767), 20 * std::log10(std::max(peak, 1) / 32767.0),
                    100.0 * fullScale / (2.0 * frames), static_cast<long long>(ctx->clampCount));
        MOD__Destroy(ctx);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--levels") == 0) {
        printLevels();
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--write") == 0) {  // the song as a file, for a peer player to render
        modwriter::Bytes bytes = songBytes(argv[2]);
        FILE* f = std::fopen(argv[3], "wb");
        bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        return f && std::fclose(f) == 0 && ok ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "--once") == 0) {
        ModContext* ctx = loadSong(argv[2]);
        std::vector<uint32_t> buffer(kBufferFrames);
        int64_t frames = songFrames(ctx, buffer);
        renderSong(ctx, frames, buffer);
        std::printf("frames: %lld\n", static_cast<long long>(frames));
        MOD__Destroy(ctx);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

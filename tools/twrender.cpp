// twrender: loads a MOD, XM, S3M or IT file with the module engine, prints the song's facts as "key: value" lines and,
// with -o, renders it offline into a 16-bit stereo WAV file; with --trace it also prints the player's state
// tick by tick.
//
//   twrender [-o OUT.wav] [-r RATE] [-t SECONDS] [--loop] [--trace] [--rules tracker|spec]
//            [--separation PERCENT] FILE
//
// A song's length is measured as players measure it: the song is followed, its jumps taken, until it ends or
// a row is about to be played a second time. Rows that a pattern loop plays again do not count as repeats.
//
// Exit codes: 0 done, 1 the file cannot be read, the engine rejects it, or the WAV cannot be written, 2 a bad
// command line.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fileread/bounded_read.h"
#include "modengine/modengine.h"

namespace {

constexpr int kFactsRate = 44100;
constexpr int kMaxRate = 1000000;
constexpr double kMaxSeconds = 86400.0;
// A song that has not ended after an hour is taken not to end at all.
constexpr int64_t kLongestSongSeconds = 3600;
constexpr int kChunkFrames = 4096;
// A WAV file counts its data in a 32-bit field behind a 36-byte header.
constexpr uint64_t kMaxWavFrames = (0xFFFFFFFFull - 36) / 4;

const char kUsage[] =
    "usage: twrender [-o OUT.wav] [-r RATE] [-t SECONDS] [--loop] [--trace] [--rules tracker|spec]\n"
    "                [--separation PERCENT] FILE\n"
    "  prints the facts of a MOD, XM, S3M or IT song; with -o also renders it into a 16-bit stereo WAV file\n"
    "  -o OUT.wav   write the rendering: until the song ends or is about to repeat a row, or -t SECONDS long\n"
    "  -r RATE      mixing rate in Hz, 1 to 1000000 (default 44100)\n"
    "  -t SECONDS   render exactly this long (at most 86400); past its end the song starts over\n"
    "  --loop       with -t: follow the song's own loops and restart position, as the instrument does\n"
    "  --trace      after the facts, print each tick of that rendering: order, row, tick and, per channel,\n"
    "               period, volume (0..64), panning (0..256) and instrument.sample, or - when silent\n"
    "  --rules tracker|spec\n"
    "               play effects as the tracker that wrote the song did (tracker), or by the engine's own\n"
    "               rules (spec, the default)\n"
    "  --separation PERCENT\n"
    "               stereo separation, 0 (mono) to 100 (the channels' own panning, the default)\n";

struct Options {
    std::string file;
    std::string out;
    int rate = kFactsRate;
    double seconds = -1;  // -1: until the song ends or repeats
    bool loop = false;
    bool trace = false;
    bool trackerRules = false;
    int separation = MOD_FULL_SEPARATION;
};

struct ContextDeleter {
    void operator()(ModContext* ctx) const { MOD__Destroy(ctx); }
};
using ContextPtr = std::unique_ptr<ModContext, ContextDeleter>;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

bool parseInt(const char* text, long low, long high, int* value) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end || v < low || v > high) return false;
    *value = static_cast<int>(v);
    return true;
}

bool parseSeconds(const char* text, double* value) {
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text, &end);
    if (errno || end == text || *end || !std::isfinite(v) || v < 0 || v > kMaxSeconds) return false;
    *value = v;
    return true;
}

// 0 parsed, 2 bad command line (usage printed), -1 help printed.
int parseArguments(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return -1;
        } else if (arg == "--loop") {
            o->loop = true;
        } else if (arg == "--trace") {
            o->trace = true;
        } else if (arg == "--rules" && hasValue) {
            std::string rules = argv[++i];
            if (rules != "tracker" && rules != "spec") return 2;
            o->trackerRules = rules == "tracker";
        } else if (arg == "--separation" && hasValue) {
            if (!parseInt(argv[++i], 0, MOD_FULL_SEPARATION, &o->separation)) return 2;
        } else if (arg == "-o" && hasValue) {
            o->out = argv[++i];
        } else if (arg == "-r" && hasValue) {
            if (!parseInt(argv[++i], 1, kMaxRate, &o->rate)) return 2;
        } else if (arg == "-t" && hasValue) {
            if (!parseSeconds(argv[++i], &o->seconds)) return 2;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return 2;
        } else if (o->file.empty()) {
            o->file = arg;
        } else {
            return 2;
        }
    }
    return o->file.empty() ? 2 : 0;
}

// Songs are read as the instrument reads them: a regular file within its cap, opened without blocking.
bool readSong(const std::string& name, std::vector<uint8_t>* bytes, std::string* why) {
    switch (readWholeFile(name.c_str(), kInstrumentFileCap, *bytes)) {
    case ReadResult::ok: return true;
    case ReadResult::notRegularFile: *why = "not a regular file"; return false;
    case ReadResult::tooLarge: *why = "larger than " + std::to_string(kInstrumentFileCap >> 20) + " MiB"; return false;
    default: *why = std::strerror(errno); return false;
    }
}

// The rules and the separation are settings of the context: they survive the rewinds below.
ContextPtr loadSong(const std::vector<uint8_t>& bytes, const Options& o) {
    ContextPtr ctx(MOD__Create());
    if (!ctx || !MOD__Load(ctx.get(), bytes.data(), bytes.size())) return nullptr;
    MOD__SetTrackerRules(ctx.get(), o.trackerRules ? -1 : 0);
    MOD__SetSeparation(ctx.get(), o.separation);
    return ctx;
}

// Sets the engine up as the instrument does and rewinds the song.
void prepare(ModContext* ctx, int rate, bool loop, int volume) {
    MOD__SetRate(ctx, rate);
    MOD__SetLoop(ctx, loop ? -1 : 0);
    MOD__SetVolume(ctx, volume);
    MOD__SetAutoGain(ctx, -1);
    MOD__Reset(ctx);
}

using Sink = bool (*)(FILE* out, const uint32_t* frames, int count);

// Why a rendering stopped.
enum class Stop { End, Repeat, Limit, WriteFailed };

// The rows a song has played, by order position: a row about to be played a second time ends the song's length.
// A pattern loop plays its rows again on purpose; when it jumps back, its rows are forgotten and count afresh.
class RowWalk {
public:
    // Before a tick is processed: true when it starts a row that has been played already (*order, *row: which).
    bool repeats(const ModContext* ctx, int* order, int* row) {
        ModNextTick next;
        MOD__NextTick(ctx, kFactsRate, &next);
        if (next.tick != 0 || next.order < 0 || next.order >= MOD_MAX_ORDERS) return false;
        const ModPattern* pattern = ctx->patterns[ctx->orders[next.order]];
        int rows = pattern && pattern->numRows > 0 ? pattern->numRows : 1;
        int r = next.row >= 0 && next.row < rows ? next.row : 0;  // a missing pattern plays no rows
        std::vector<bool>& seen = seen_[next.order];
        if (seen.size() != static_cast<size_t>(rows)) seen.assign(rows, false);
        if (next.order == lastOrder_ && r <= lastRow_ && loopsBackTo(ctx, r))
            for (int k = r; k <= lastRow_ && k < rows; k++) seen[k] = false;
        lastOrder_ = next.order;
        lastRow_ = r;
        *order = next.order;
        *row = r;
        if (seen[r]) return true;
        seen[r] = true;
        return false;
    }

private:
    // A pattern loop that has just jumped back to `row`: jumps and new order positions clear the loop counts, so
    // a channel that counts loops from this row made the move.
    static bool loopsBackTo(const ModContext* ctx, int row) {
        int channels = ctx->numChannels < MOD_MAX_CHANNELS ? ctx->numChannels : MOD_MAX_CHANNELS;
        for (int c = 0; c < channels; c++)
            if (ctx->channels[c].loopCount > 0 && ctx->channels[c].loopRow == row) return true;
        return false;
    }

    std::vector<bool> seen_[MOD_MAX_ORDERS];
    int lastOrder_ = -1, lastRow_ = -1;
};

// The instrument and sample of a channel as "instrument.sample" (instruments counted from 1), "-" without one.
std::string sampleName(const ModContext* ctx, const ModChannel* ch) {
    for (int i = 0; ch->sample && i < MOD_MAX_SAMPLES; i++)
        if (ctx->samples[i] == ch->sample)
            return std::to_string(i / MOD_SAMPLES_PER_INSTRUMENT + 1) + "." +
                   std::to_string(i % MOD_SAMPLES_PER_INSTRUMENT);
    return "-";
}

// One line per tick: where the song is, then what each channel plays until the next tick.
void printTraceLine(FILE* trace, const ModContext* ctx, int order, int row, int tick) {
    std::fprintf(trace, "%3d %3d %2d", order, row, tick);
    int channels = ctx->numChannels < MOD_MAX_CHANNELS ? ctx->numChannels : MOD_MAX_CHANNELS;
    for (int c = 0; c < channels; c++) {
        const ModChannel* ch = &ctx->channels[c];
        std::string sample = sampleName(ctx, ch);
        if (sample == "-" || ch->outVolume == 0)
            std::fprintf(trace, " | -");
        else
            std::fprintf(trace, " | %.3f %.2f %d %s", ch->outPeriod / 4096.0, ch->outVolume / 4096.0,
                         ch->outPanning >> 12, sample.c_str());
    }
    std::fputc('\n', trace);
}

struct Rendering {
    int64_t frames = -1;  // render exactly this many frames; -1: until the song ends or repeats a row
    int64_t limit = 0;    // with frames -1: give up after this many
    FILE* out = nullptr;  // where the sink writes
    Sink sink = nullptr;
    FILE* trace = nullptr;  // a trace line per tick, when set
};

struct Rendered {
    Stop stop;
    int64_t frames;
    int order = 0, row = 0;  // the row about to repeat
};

// Renders tick by tick, so that the end of the song falls on its exact frame and each tick can be traced.
Rendered render(ModContext* ctx, const Rendering& how) {
    std::vector<uint32_t> buffer(kChunkFrames);
    RowWalk walk;
    Rendered done{Stop::Limit, 0};
    for (;;) {
        if (how.frames >= 0 && done.frames >= how.frames) return done;
        bool tickDue = ctx->tickCountdown == 0;
        // Past its end the song rewinds before the tick: played straight through, it owes one silent tick and starts
        // over; following its loops, it goes on at its restart position.
        ModNextTick next;
        MOD__NextTick(ctx, ctx->mixRate, &next);
        if (how.frames < 0 && tickDue) {
            if (ctx->songEnd == -1) return {Stop::End, done.frames};
            if (walk.repeats(ctx, &done.order, &done.row)) {
                done.stop = Stop::Repeat;
                return done;
            }
            if (done.frames >= how.limit) return done;
        }
        int64_t left = how.frames >= 0 ? how.frames - done.frames : kChunkFrames;
        int n = tickDue ? 1 : ctx->tickCountdown;
        if (n > left) n = static_cast<int>(left);
        if (n > kChunkFrames) n = kChunkFrames;
        MOD__Render(ctx, buffer.data(), n);
        if (tickDue && !next.silentTick && how.trace) printTraceLine(how.trace, ctx, next.order, next.row, next.tick);
        if (how.sink && !how.sink(how.out, buffer.data(), n)) return {Stop::WriteFailed, done.frames};
        done.frames += n;
    }
}

// The song's length at 44100 Hz. The song is played at a rate of 1 Hz, where every tick lasts one frame, and
// each tick counts the frames it lasts at 44100 Hz (44100 * 5 / (tempo * 2)): the same ticks as a rendering at
// 44100 Hz, hundreds of times faster.
Rendered songLength(ModContext* ctx) {
    prepare(ctx, 1, true, 0);
    RowWalk walk;
    Rendered done{Stop::Limit, 0};
    uint32_t frame;
    while (done.frames < kLongestSongSeconds * kFactsRate) {
        if (ctx->tickCountdown > 0) {  // a tick longer than one frame even at 1 Hz (tempo below 3)
            MOD__Render(ctx, &frame, 1);
            continue;
        }
        if (ctx->songEnd == -1) return {Stop::End, done.frames};
        if (walk.repeats(ctx, &done.order, &done.row)) {
            done.stop = Stop::Repeat;
            return done;
        }
        MOD__Render(ctx, &frame, 1);
        ModNextTick next;  // the tick just processed lasts as long as the tempo it left says
        MOD__NextTick(ctx, kFactsRate, &next);
        done.frames += next.tickFrames;
    }
    return done;
}

// Song names are padded and may hold any byte: the fact shows printable characters on one line.
std::string printableName(const char* name, size_t size) {
    std::string s;
    for (size_t i = 0; i < size && name[i]; i++) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        s += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

const char* formatName(int kind) {
    switch (kind) {
    case MOD_KIND_XM: return "XM";
    case MOD_KIND_S3M: return "S3M";
    case MOD_KIND_MOD: return "MOD";
    default: return "IT";
    }
}

// The samples that hold frames to play.
int soundingSamples(const ModContext* ctx) {
    int count = 0;
    for (const ModSample* s : ctx->samples) count += s && s->data && (s->playFlags & MOD_PLAY_DATA);
    return count;
}

// S3M instruments of AdLib types (2 and above), which the engine loads silent: their numbers, counted from 1.
std::string adlibInstruments(const ModContext* ctx) {
    std::string numbers;
    for (int i = 0; ctx->kind == MOD_KIND_S3M && i < ctx->numInstruments && i < MOD_MAX_INSTRUMENTS; i++)
        if (ctx->instruments[i] && ctx->instruments[i]->type >= 2)
            numbers += (numbers.empty() ? "" : " ") + std::to_string(i + 1);
    return numbers;
}

void printFacts(const ModContext* ctx, const Rendered& length) {
    std::printf("format: %s\n", formatName(ctx->kind));
    std::printf("name: %s\n", printableName(ctx->songName, sizeof ctx->songName).c_str());
    std::printf("channels: %d\n", ctx->numChannels);
    std::printf("orders: %d\n", ctx->songLength);
    std::printf("patterns: %d\n", ctx->numPatterns);
    std::printf("instruments: %d\n", ctx->numInstruments);
    std::printf("samples: %d\n", soundingSamples(ctx));
    std::string adlib = adlibInstruments(ctx);
    if (!adlib.empty()) std::printf("adlib_instruments: %s (silent)\n", adlib.c_str());
    std::printf("frequency_table: %s\n", (ctx->songFlags & 1) ? "linear" : "amiga");
    if (length.stop == Stop::Limit) {
        std::printf("duration_seconds: endless\n");
        std::printf("duration_until: neither an end nor a repeated row within %lld s\n",
                    static_cast<long long>(kLongestSongSeconds));
        return;
    }
    std::printf("duration_seconds: %.3f\n", static_cast<double>(length.frames) / kFactsRate);
    if (length.stop == Stop::End)
        std::printf("duration_until: end\n");
    else
        std::printf("duration_until: order %d row %d would play again\n", length.order, length.row);
}

void putLe(uint8_t* p, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool writeWavHeader(FILE* out, int rate, uint64_t frames) {
    uint8_t h[44];
    uint32_t dataBytes = static_cast<uint32_t>(frames * 4);
    std::memcpy(h, "RIFF", 4);
    putLe(h + 4, 36 + dataBytes, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putLe(h + 16, 16, 4);  // format chunk size
    putLe(h + 20, 1, 2);   // PCM
    putLe(h + 22, 2, 2);   // stereo
    putLe(h + 24, rate, 4);
    putLe(h + 28, rate * 4u, 4);  // bytes per second
    putLe(h + 32, 4, 2);          // bytes per frame
    putLe(h + 34, 16, 2);         // bits per sample
    std::memcpy(h + 36, "data", 4);
    putLe(h + 40, dataBytes, 4);
    return std::fwrite(h, 1, sizeof h, out) == sizeof h;
}

// The engine's words carry unsigned samples, left in the low half; a WAV file holds signed little-endian ones.
bool writeFrames(FILE* out, const uint32_t* frames, int count) {
    uint8_t bytes[4 * kChunkFrames];
    for (int i = 0; i < count; i++) putLe(bytes + 4 * i, frames[i] ^ 0x80008000u, 4);
    return std::fwrite(bytes, 4, count, out) == static_cast<size_t>(count);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "twrender: %s\n", message.c_str());
    return 1;
}

// Renders as the options say: -t SECONDS exactly (past its end the song starts over, or with --loop follows its
// own loops), otherwise as far as the song's length goes. Into the WAV file with -o; traced with --trace.
int renderSong(ModContext* ctx, const Options& o, const Rendered& length) {
    if (length.stop == Stop::Limit && o.seconds < 0)
        return fail(o.file + ": the song neither ends nor repeats; give -t SECONDS to render it");
    Rendering how;
    how.trace = o.trace ? stdout : nullptr;
    FilePtr out;
    if (!o.out.empty()) {
        out.reset(std::fopen(o.out.c_str(), "wb"));
        if (!out) return fail("cannot write " + o.out + ": " + std::strerror(errno));
        if (!writeWavHeader(out.get(), o.rate, 0)) return fail("cannot write " + o.out);
        how.out = out.get();
        how.sink = writeFrames;
    }
    uint64_t limit = static_cast<uint64_t>(kLongestSongSeconds) * o.rate;
    if (out && limit > kMaxWavFrames) limit = kMaxWavFrames;
    if (o.seconds >= 0) {
        uint64_t frames = static_cast<uint64_t>(std::llround(o.seconds * o.rate));
        if (out && frames > kMaxWavFrames) return fail(o.out + ": the rendering would not fit in a WAV file");
        how.frames = static_cast<int64_t>(frames);
        prepare(ctx, o.rate, o.loop, 255);
    } else {
        how.limit = static_cast<int64_t>(limit);
        prepare(ctx, o.rate, true, 255);
    }
    if (o.trace) std::printf("trace: order row tick | per channel: period volume panning instrument.sample\n");
    Rendered done = render(ctx, how);
    if (done.stop == Stop::WriteFailed) return fail("cannot write " + o.out);
    if (done.stop == Stop::Limit && o.seconds < 0)
        return fail(o.file + ": the song neither ends nor repeats; give -t SECONDS to render it");
    if (!out) return 0;
    if (std::fseek(out.get(), 0, SEEK_SET) != 0 ||
        !writeWavHeader(out.get(), o.rate, static_cast<uint64_t>(done.frames)))
        return fail("cannot write " + o.out);
    if (std::fclose(out.release()) != 0) return fail("cannot write " + o.out);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    int parsed = parseArguments(argc, argv, &o);
    if (parsed == -1) return 0;
    if (parsed != 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::vector<uint8_t> bytes;
    std::string why;
    if (!readSong(o.file, &bytes, &why)) return fail("cannot read " + o.file + ": " + why);
    ContextPtr ctx = loadSong(bytes, o);
    if (!ctx) return fail(o.file + ": not a MOD, XM, S3M or IT file the engine accepts");
    Rendered length = songLength(ctx.get());
    printFacts(ctx.get(), length);
    std::fflush(stdout);
    if (!o.out.empty() || o.trace) return renderSong(ctx.get(), o, length);
    return 0;
}

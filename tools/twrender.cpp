// twrender: loads a MOD, XM, S3M or IT file with the module engine, prints the song's facts as "key: value" lines and,
// with -o, renders it offline into a 16-bit stereo WAV file; with --trace it also prints the player's state
// tick by tick.
//
//   twrender [-o OUT.wav|-] [-r RATE] [-t SECONDS] [--loop] [--trace] [--rules tracker|spec]
//            [--separation PERCENT] [-q] FILE|-
//
// A song's length is measured as players measure it: the song is followed, its jumps taken, until it ends or
// a row is about to be played a second time. Rows that a pattern loop plays again do not count as repeats.
//
// The WAV file is written under a temporary name beside it and renamed when it is complete, so a rendering that
// fails or is refused leaves nothing behind and an existing file of that name untouched.
//
// Exit codes: 0 done, 1 the file cannot be read, the engine rejects it, or the WAV cannot be written, 2 a refused
// command line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fileread/bounded_read.h"
#include "modengine/modengine.h"

#ifndef TW_VERSION
#define TW_VERSION "0.0.0"
#endif

namespace {

constexpr int kFactsRate = 44100;
constexpr int kMinRate = 8000;
constexpr int kMaxRate = 192000;
constexpr double kMaxSeconds = 86400.0;
// A song that has not ended after an hour is taken not to end at all.
constexpr int64_t kLongestSongSeconds = 3600;
constexpr int kChunkFrames = 4096;
// A WAV file counts its data in a 32-bit field behind a 36-byte header.
constexpr uint64_t kMaxWavFrames = (0xFFFFFFFFull - 36) / 4;
// A rendering that takes longer than this shows its progress on a terminal.
constexpr std::chrono::seconds kQuietRenderTime{2};
constexpr std::chrono::milliseconds kProgressInterval{250};

const char kUsage[] =
    "usage: twrender [-o OUT.wav|-] [-r RATE] [-t SECONDS] [--loop] [--trace] [--rules tracker|spec]\n"
    "                [--separation PERCENT] [-q] FILE|-\n"
    "  prints the facts of a MOD, XM, S3M or IT song; with -o also renders it into a 16-bit stereo WAV file\n"
    "  FILE         the song; - reads it from standard input\n"
    "  -o OUT.wav   write the rendering: until the song ends or is about to repeat a row, or -t SECONDS long;\n"
    "               - writes it to standard output (the facts then go to standard error)\n"
    "  -r RATE      mixing rate in Hz, 8000 to 192000 (default 44100)\n"
    "  -t SECONDS   render exactly this long, at most 86400 and what a WAV file holds (about 24347 s at\n"
    "               44100 Hz); past its end the song starts over\n"
    "  --loop       with -t: follow the song's own loops and restart position, as the instrument does\n"
    "  --trace      after the facts, print each tick of that rendering: order, row, tick and, per channel,\n"
    "               period, volume (0..64), panning (0..256) and instrument.sample, or - when silent\n"
    "  --rules tracker|spec\n"
    "               play effects as the tracker that wrote the song did (tracker), or by the engine's own\n"
    "               rules (spec, the default)\n"
    "  --separation PERCENT\n"
    "               stereo separation, 0 (mono) to 100 (the channels' own panning, the default)\n"
    "  -q           print no facts, no progress and no closing line (errors only)\n"
    "  --           end of the options: the argument after it is the song\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  the song cannot be read or rendered, or the WAV file cannot be written\n"
    "  2  a refused command line\n";

constexpr char kStandardStream[] = "-";

struct Options {
    std::string file;
    std::string out;
    int rate = kFactsRate;
    double seconds = -1;  // -1: until the song ends or repeats
    bool loop = false;
    bool trace = false;
    bool trackerRules = false;
    int separation = MOD_FULL_SEPARATION;
    bool quiet = false;
    bool rateGiven = false, separationGiven = false;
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

// The outcome of reading the command line: go on, stop at once (help or version shown), or refuse with why.
struct Parsed {
    enum { go, done, refused } outcome = go;
    std::string why;  // with refused: the argument and what is wrong with it
};

Parsed refuse(const std::string& why) { return {Parsed::refused, why}; }

// Reads one option's value, or says which value it needs.
bool takeValue(int argc, char** argv, int* i, const char* what, const char** value, Parsed* parsed) {
    if (*i + 1 >= argc) {
        *parsed = refuse(std::string(argv[*i]) + " needs " + what);
        return false;
    }
    *value = argv[++*i];
    return true;
}

Parsed parseOption(int argc, char** argv, int* i, Options* o) {
    const std::string arg = argv[*i];
    const char* value = nullptr;
    Parsed p;
    if (arg == "-h" || arg == "--help") {
        std::fputs(kUsage, stdout);
        return {Parsed::done, ""};
    } else if (arg == "--version") {
        std::printf("twrender (tonewanderer) %s\n", TW_VERSION);
        return {Parsed::done, ""};
    } else if (arg == "--loop") {
        o->loop = true;
    } else if (arg == "--trace") {
        o->trace = true;
    } else if (arg == "-q") {
        o->quiet = true;
    } else if (arg == "--rules") {
        if (!takeValue(argc, argv, i, "tracker or spec", &value, &p)) return p;
        if (std::strcmp(value, "tracker") != 0 && std::strcmp(value, "spec") != 0)
            return refuse(arg + " " + value + ": the rules are tracker or spec");
        o->trackerRules = std::strcmp(value, "tracker") == 0;
    } else if (arg == "--separation") {
        if (!takeValue(argc, argv, i, "a percentage, 0 to 100", &value, &p)) return p;
        if (!parseInt(value, 0, MOD_FULL_SEPARATION, &o->separation))
            return refuse(arg + " " + value + ": the separation is a whole percentage from 0 to 100");
        o->separationGiven = true;
    } else if (arg == "-o") {
        if (!takeValue(argc, argv, i, "a file name (or - for standard output)", &value, &p)) return p;
        if (value[0] == '\0') return refuse("-o needs a file name (or - for standard output)");
        o->out = value;
    } else if (arg == "-r") {
        if (!takeValue(argc, argv, i, "a rate in Hz", &value, &p)) return p;
        if (!parseInt(value, kMinRate, kMaxRate, &o->rate))
            return refuse("-r " + std::string(value) + ": the rate is a whole number of Hz from " +
                          std::to_string(kMinRate) + " to " + std::to_string(kMaxRate));
        o->rateGiven = true;
    } else if (arg == "-t") {
        if (!takeValue(argc, argv, i, "a number of seconds", &value, &p)) return p;
        if (!parseSeconds(value, &o->seconds))
            return refuse("-t " + std::string(value) + ": the length is a number of seconds from 0 to " +
                          std::to_string(static_cast<int>(kMaxSeconds)));
    } else {
        return refuse(arg + ": unknown option");
    }
    return p;
}

Parsed parseArguments(int argc, char** argv, Options* o) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (!optionsEnded && std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
        } else if (!optionsEnded && arg[0] == '-' && arg[1] != '\0') {
            Parsed p = parseOption(argc, argv, &i, o);
            if (p.outcome != Parsed::go) return p;
        } else if (o->file.empty()) {
            if (arg[0] == '\0') return refuse("an empty name is no song");
            o->file = arg;
        } else {
            return refuse(std::string(arg) + ": one song at a time (" + o->file + " is already given)");
        }
    }
    if (o->file.empty()) return refuse("no song given");
    return {};
}

// The WAV file holds at most kMaxWavFrames; without a file, a rendering is only traced.
Parsed checkCombination(const Options& o) {
    if (o.out.empty() || o.seconds < 0) return {};
    if (std::llround(o.seconds * o.rate) > static_cast<long long>(kMaxWavFrames))
        return refuse("-t " + std::to_string(static_cast<long long>(o.seconds)) + ": a WAV file holds at most " +
                      std::to_string(kMaxWavFrames / static_cast<uint64_t>(o.rate)) + " s at " +
                      std::to_string(o.rate) + " Hz");
    return {};
}

// Options that change nothing in the combination given are said, so a mistyped command line is noticed.
void sayIdleOptions(const Options& o) {
    const bool renders = !o.out.empty() || o.trace;
    if (o.loop && o.seconds < 0)
        std::fprintf(stderr,
                     "twrender: --loop does nothing without -t: the rendering follows the song until it "
                     "ends or is about to repeat a row\n");
    if (!renders && o.seconds >= 0) std::fprintf(stderr, "twrender: -t does nothing without -o or --trace\n");
    if (!renders && o.rateGiven) std::fprintf(stderr, "twrender: -r does nothing without -o or --trace\n");
    if (!renders && o.separationGiven)
        std::fprintf(stderr, "twrender: --separation does nothing without -o or --trace\n");
}

// Standard input is read whole, within the same cap as a file.
bool readStandardInput(std::vector<uint8_t>* bytes, std::string* why) {
    if (isatty(STDIN_FILENO)) {
        *why = "standard input is a terminal: pipe a song into it";
        return false;
    }
    uint8_t chunk[65536];
    for (;;) {
        size_t n = std::fread(chunk, 1, sizeof chunk, stdin);
        bytes->insert(bytes->end(), chunk, chunk + n);
        if (bytes->size() > kInstrumentFileCap) {
            *why = "larger than " + std::to_string(kInstrumentFileCap >> 20) + " MiB";
            return false;
        }
        if (n < sizeof chunk) break;
    }
    if (std::ferror(stdin)) {
        *why = std::strerror(errno);
        return false;
    }
    return true;
}

// Songs are read as the instrument reads them: a regular file within its cap, opened without blocking.
bool readSong(const std::string& name, std::vector<uint8_t>* bytes, std::string* why) {
    if (name == kStandardStream) return readStandardInput(bytes, why);
    if (readWholeFile(name.c_str(), kInstrumentFileCap, *bytes) == ReadResult::ok) return true;
    *why = whyUnreadable(name.c_str(), kInstrumentFileCap);
    if (why->empty()) *why = std::strerror(errno);
    return false;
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

void putLe(uint8_t* p, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Writes the engine's frames into a WAV stream and keeps their peak. The engine's words carry unsigned samples,
// left in the low half; a WAV file holds signed little-endian ones. The first failed write keeps its errno.
class WavSink {
public:
    explicit WavSink(FILE* out) : out_(out) {}

    bool write(const uint32_t* frames, int count) {
        uint8_t bytes[4 * kChunkFrames];
        for (int i = 0; i < count; i++) {
            uint32_t frame = frames[i] ^ 0x80008000u;
            putLe(bytes + 4 * i, frame, 4);
            for (int half = 0; half < 2; half++) {
                int sample = static_cast<int16_t>(static_cast<uint16_t>(frame >> (16 * half)));
                peak_ = std::max(peak_, std::abs(sample));
            }
        }
        if (std::fwrite(bytes, 4, count, out_) == static_cast<size_t>(count)) return true;
        error_ = errno;
        return false;
    }
    int peak() const { return peak_; }  // 0..32768
    int error() const { return error_; }

private:
    FILE* out_;
    int peak_ = 0;
    int error_ = 0;
};

// A line on a terminal saying how far a long rendering has come, from kQuietRenderTime on; cleared at the end.
class Progress {
public:
    Progress(bool shown, std::string what, int64_t totalFrames, int rate)
        : shown_(shown), what_(std::move(what)), total_(totalFrames), rate_(rate) {}
    ~Progress() { clear(); }

    void clear() {
        if (printed_) std::fprintf(stderr, "\r%*s\r", width_, "");
        printed_ = false;
    }

    void update(int64_t frames) {
        if (!shown_) return;
        auto now = std::chrono::steady_clock::now();
        if (now - start_ < kQuietRenderTime || now - last_ < kProgressInterval) return;
        last_ = now;
        int n = total_ > 0 ? std::fprintf(stderr, "\rtwrender: rendering %s: %.1f of %.1f s", what_.c_str(),
                                          static_cast<double>(frames) / rate_, static_cast<double>(total_) / rate_)
                           : std::fprintf(stderr, "\rtwrender: rendering %s: %.1f s", what_.c_str(),
                                          static_cast<double>(frames) / rate_);
        width_ = std::max(width_, n);
        printed_ = true;
    }

private:
    bool shown_;
    std::string what_;
    int64_t total_;
    int rate_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), last_;
    bool printed_ = false;
    int width_ = 0;
};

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

// An IT channel's instrument and sample, both counted from 1 as the file counts them (a sample's sustain-loop copy
// is the sample itself); "-" without one.
std::string itSampleName(const ModContext* ctx, const ModChannel* ch) {
    int instrument = 0, sample = 0;
    for (int j = 0; j < ctx->numInstruments && j < MOD_MAX_INSTRUMENTS; j++)
        if (ctx->instruments[j] && ctx->instruments[j] == ch->instrument) instrument = j + 1;
    for (int k = 0; k < ctx->numSamples && k < MOD_MAX_SAMPLES; k++)
        if (ctx->samples[k] && (ctx->samples[k] == ch->sample || ctx->samples[k]->sustainLoop == ch->sample))
            sample = k + 1;
    if (!ch->sample || !instrument || !sample) return "-";
    return std::to_string(instrument) + "." + std::to_string(sample);
}

// The instrument and sample of a channel as "instrument.sample" (instruments counted from 1), "-" without one.
std::string sampleName(const ModContext* ctx, const ModChannel* ch) {
    if (ctx->kind == MOD_KIND_IT) return itSampleName(ctx, ch);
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
    int64_t frames = -1;      // render exactly this many frames; -1: until the song ends or repeats a row
    int64_t limit = 0;        // with frames -1: give up after this many
    WavSink* sink = nullptr;  // where the frames go, when set
    Progress* progress = nullptr;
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
        if (how.sink && !how.sink->write(buffer.data(), n)) return {Stop::WriteFailed, done.frames};
        done.frames += n;
        if (how.progress) how.progress->update(done.frames);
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
    // An IT sample's sustain-loop copy, in the second half of the slots, is the same sample.
    int own = ctx->kind == MOD_KIND_IT ? ctx->numSamples : MOD_MAX_SAMPLES;
    for (int i = 0; i < own && i < MOD_MAX_SAMPLES; i++) {
        const ModSample* s = ctx->samples[i];
        count += s && s->data && (s->playFlags & MOD_PLAY_DATA);
    }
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

void printFacts(FILE* facts, const ModContext* ctx, const Rendered& length) {
    std::fprintf(facts, "format: %s\n", formatName(ctx->kind));
    std::fprintf(facts, "name: %s\n", printableName(ctx->songName, sizeof ctx->songName).c_str());
    std::fprintf(facts, "channels: %d\n", ctx->numChannels);
    std::fprintf(facts, "orders: %d\n", ctx->songLength);
    std::fprintf(facts, "patterns: %d\n", ctx->numPatterns);
    std::fprintf(facts, "instruments: %d\n", ctx->numInstruments);
    std::fprintf(facts, "samples: %d\n", soundingSamples(ctx));
    std::string adlib = adlibInstruments(ctx);
    if (!adlib.empty()) std::fprintf(facts, "adlib_instruments: %s (silent)\n", adlib.c_str());
    std::fprintf(facts, "frequency_table: %s\n", (ctx->songFlags & 1) ? "linear" : "amiga");
    if (length.stop == Stop::Limit) {
        std::fprintf(facts, "duration_seconds: endless\n");
        std::fprintf(facts, "duration_until: neither an end nor a repeated row within %lld s\n",
                     static_cast<long long>(kLongestSongSeconds));
        return;
    }
    std::fprintf(facts, "duration_seconds: %.3f\n", static_cast<double>(length.frames) / kFactsRate);
    if (length.stop == Stop::End)
        std::fprintf(facts, "duration_until: end\n");
    else
        std::fprintf(facts, "duration_until: order %d row %d would play again\n", length.order, length.row);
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

int fail(const std::string& message) {
    std::fprintf(stderr, "twrender: %s\n", message.c_str());
    return 1;
}

bool sameFile(int fd, const char* path) {
    struct stat a, b;
    return fstat(fd, &a) == 0 && stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where the WAV goes. It is written whole into a temporary file first, whose header is completed at the end: a
// file is written under a temporary name beside it and renamed onto its name; standard output, a device or a
// FIFO, which cannot seek back to the header, get the finished file copied from an anonymous temporary file.
// A rendering that fails leaves nothing behind and the destination untouched.
class WavDestination {
public:
    explicit WavDestination(const std::string& out)
        : out_(out), toStdout_(out == kStandardStream || sameFile(STDOUT_FILENO, out.c_str())) {
        struct stat st;
        exists_ = !toStdout_ && stat(out.c_str(), &st) == 0;
        directory_ = exists_ && S_ISDIR(st.st_mode);
        stream_ = toStdout_ || (exists_ && !S_ISREG(st.st_mode));
        mode_ = exists_ ? st.st_mode & 07777 : 0666 & ~currentUmask();
    }
    ~WavDestination() {
        if (file_ != nullptr) std::fclose(file_);
        if (!tempName_.empty()) unlink(tempName_.c_str());
    }
    WavDestination(const WavDestination&) = delete;
    WavDestination& operator=(const WavDestination&) = delete;

    bool toStdout() const { return toStdout_; }
    std::string name() const { return toStdout_ ? "standard output" : out_; }

    // The temporary file to write; null with *why set.
    FILE* open(std::string* why) {
        if (directory_) {
            *why = std::strerror(EISDIR);
            return nullptr;
        }
        if (stream_) {
            file_ = std::tmpfile();
        } else {
            std::string name = out_ + ".XXXXXX";
            int fd = mkstemp(name.data());
            if (fd >= 0) {
                tempName_ = name;
                fchmod(fd, mode_);
                file_ = fdopen(fd, "w+b");
                if (file_ == nullptr) close(fd);
            }
        }
        if (file_ == nullptr) *why = std::strerror(errno);
        return file_;
    }

    // Puts the finished temporary file in place; false with *why set.
    bool commit(std::string* why) {
        if (std::fflush(file_) != 0) return failed(why);
        if (stream_) return copyToStream(why);
        FILE* f = file_;
        file_ = nullptr;
        if (std::fclose(f) != 0) return failed(why);
        if (std::rename(tempName_.c_str(), out_.c_str()) != 0) return failed(why);
        tempName_.clear();
        return true;
    }

private:
    static mode_t currentUmask() {
        mode_t mask = umask(0);
        umask(mask);
        return mask;
    }
    static bool failed(std::string* why) {
        *why = std::strerror(errno);
        return false;
    }

    bool copyToStream(std::string* why) {
        FILE* dest = toStdout_ ? stdout : std::fopen(out_.c_str(), "wb");
        if (dest == nullptr) return failed(why);
        std::rewind(file_);
        char buffer[65536];
        size_t n;
        bool ok = true;
        while (ok && (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) ok = std::fwrite(buffer, 1, n, dest) == n;
        ok = ok && !std::ferror(file_) && std::fflush(dest) == 0;
        int error = errno;
        if (!toStdout_ && std::fclose(dest) != 0 && ok) {
            ok = false;
            error = errno;
        }
        if (!ok) *why = std::strerror(error);
        return ok;
    }

    std::string out_;
    bool toStdout_;
    bool exists_ = false;
    bool directory_ = false;
    bool stream_ = false;
    mode_t mode_ = 0644;
    std::string tempName_;
    FILE* file_ = nullptr;
};

std::string peakText(int peak) {
    if (peak == 0) return "silent";
    char text[32];
    std::snprintf(text, sizeof text, "peak %.1f dBFS", 20.0 * std::log10(peak / 32768.0));
    return text;
}

// Renders as the options say: -t SECONDS exactly (past its end the song starts over, or with --loop follows its
// own loops), otherwise as far as the song's length goes. Into the WAV file with -o; traced with --trace.
int renderSong(ModContext* ctx, const Options& o, const Rendered& length) {
    if (length.stop == Stop::Limit && o.seconds < 0)
        return fail(o.file + ": the song neither ends nor repeats; give -t SECONDS to render it");
    std::unique_ptr<WavDestination> destination;
    FILE* wav = nullptr;
    Rendering how;
    if (!o.out.empty()) {
        destination = std::make_unique<WavDestination>(o.out);
        std::string why;
        wav = destination->open(&why);
        if (wav == nullptr || !writeWavHeader(wav, o.rate, 0))
            return fail("cannot write " + destination->name() + ": " + (why.empty() ? std::strerror(errno) : why));
    }
    FILE* report = destination && destination->toStdout() ? stderr : stdout;
    how.trace = o.trace ? report : nullptr;
    WavSink sink(wav);
    if (wav != nullptr) how.sink = &sink;
    uint64_t limit = static_cast<uint64_t>(kLongestSongSeconds) * o.rate;
    if (wav != nullptr && limit > kMaxWavFrames) limit = kMaxWavFrames;
    int64_t expected = -1;
    if (o.seconds >= 0) {
        how.frames = expected = std::llround(o.seconds * o.rate);
        prepare(ctx, o.rate, o.loop, 255);
    } else {
        how.limit = static_cast<int64_t>(limit);
        expected = length.frames * o.rate / kFactsRate;
        prepare(ctx, o.rate, true, 255);
    }
    Progress progress(wav != nullptr && !o.quiet && isatty(STDERR_FILENO), destination ? destination->name() : "",
                      expected, o.rate);
    how.progress = &progress;
    if (o.trace) std::fprintf(report, "trace: order row tick | per channel: period volume panning instrument.sample\n");
    Rendered done = render(ctx, how);
    progress.clear();
    if (done.stop == Stop::WriteFailed)
        return fail("cannot write " + destination->name() + ": " + std::strerror(sink.error()));
    if (done.stop == Stop::Limit && o.seconds < 0)
        return fail(o.file + ": the song neither ends nor repeats; give -t SECONDS to render it");
    if (wav == nullptr) return 0;
    std::string why;
    if (std::fseek(wav, 0, SEEK_SET) != 0 || !writeWavHeader(wav, o.rate, static_cast<uint64_t>(done.frames)))
        return fail("cannot write " + destination->name() + ": " + std::strerror(errno));
    if (!destination->commit(&why)) return fail("cannot write " + destination->name() + ": " + why);
    if (!o.quiet)
        std::fprintf(stderr, "twrender: wrote %s: %.3f s (%lld frames at %d Hz), %s\n", destination->name().c_str(),
                     static_cast<double>(done.frames) / o.rate, static_cast<long long>(done.frames), o.rate,
                     peakText(sink.peak()).c_str());
    return 0;
}

int refused(const std::string& why) {
    std::fprintf(stderr, "twrender: %s\nTry 'twrender --help' for more information.\n", why.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    Parsed parsed = parseArguments(argc, argv, &o);
    if (parsed.outcome == Parsed::done) return 0;
    if (parsed.outcome == Parsed::go) parsed = checkCombination(o);
    if (parsed.outcome == Parsed::refused) return refused(parsed.why);
    const bool wavToStdout = !o.out.empty() && (o.out == kStandardStream || sameFile(STDOUT_FILENO, o.out.c_str()));
    if (wavToStdout && isatty(STDOUT_FILENO))
        return refused("-o " + o.out + ": standard output is a terminal; send the WAV to a file or a pipe");
    sayIdleOptions(o);
    const std::string songName = o.file == kStandardStream ? "standard input" : o.file;
    std::vector<uint8_t> bytes;
    std::string why;
    if (!readSong(o.file, &bytes, &why)) return fail("cannot read " + songName + ": " + why);
    ContextPtr ctx = loadSong(bytes, o);
    if (!ctx) return fail(songName + ": not a MOD, XM, S3M or IT file the engine accepts");
    Rendered length = songLength(ctx.get());
    if (!o.quiet) printFacts(wavToStdout ? stderr : stdout, ctx.get(), length);
    std::fflush(stdout);
    if (!o.out.empty() || o.trace) return renderSong(ctx.get(), o, length);
    return 0;
}

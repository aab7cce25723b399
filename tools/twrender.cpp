// twrender: loads a MOD or XM file with the module engine, prints the song's facts as "key: value" lines and,
// with -o, renders it offline into a 16-bit stereo WAV file.
//
//   twrender [-o OUT.wav] [-r RATE] [-t SECONDS] [--loop] FILE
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

#include "modengine/modengine.h"
#include "shell/bounded_read.h"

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
    "usage: twrender [-o OUT.wav] [-r RATE] [-t SECONDS] [--loop] FILE\n"
    "  prints the song's facts; with -o also renders it into a 16-bit stereo WAV file\n"
    "  -o OUT.wav   write the rendering: until the song first ends, or -t SECONDS long\n"
    "  -r RATE      mixing rate in Hz, 1 to 1000000 (default 44100)\n"
    "  -t SECONDS   render exactly this long (at most 86400)\n"
    "  --loop       follow the song's own loops, as the instrument does (needs -t for a song that never ends)\n";

struct Options {
  std::string file;
  std::string out;
  int rate = kFactsRate;
  double seconds = -1;  // -1: until the song first ends
  bool loop = false;
};

struct ContextDeleter {
  void operator()(ModContext *ctx) const { MOD__Destroy(ctx); }
};
using ContextPtr = std::unique_ptr<ModContext, ContextDeleter>;

struct FileCloser {
  void operator()(FILE *f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

bool parseInt(const char *text, long low, long high, int *value) {
  char *end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno || end == text || *end || v < low || v > high) return false;
  *value = static_cast<int>(v);
  return true;
}

bool parseSeconds(const char *text, double *value) {
  char *end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  if (errno || end == text || *end || !std::isfinite(v) || v < 0 || v > kMaxSeconds) return false;
  *value = v;
  return true;
}

// 0 parsed, 2 bad command line (usage printed), -1 help printed.
int parseArguments(int argc, char **argv, Options *o) {
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return -1;
    } else if (arg == "--loop") {
      o->loop = true;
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
bool readSong(const std::string &name, std::vector<uint8_t> *bytes, std::string *why) {
  switch (readWholeFile(name.c_str(), kInstrumentFileCap, *bytes)) {
  case ReadResult::ok:
    return true;
  case ReadResult::notRegularFile:
    *why = "not a regular file";
    return false;
  case ReadResult::tooLarge:
    *why = "larger than " + std::to_string(kInstrumentFileCap >> 20) + " MiB";
    return false;
  default:
    *why = std::strerror(errno);
    return false;
  }
}

ContextPtr loadSong(const std::vector<uint8_t> &bytes) {
  ContextPtr ctx(MOD__Create());
  if (!ctx || !MOD__Load(ctx.get(), bytes.data(), bytes.size())) return nullptr;
  return ctx;
}

// Sets the engine up as the instrument does and rewinds the song.
void prepare(ModContext *ctx, int rate, bool loop, int volume) {
  MOD__SetRate(ctx, rate);
  MOD__SetLoop(ctx, loop ? -1 : 0);
  MOD__SetVolume(ctx, volume);
  MOD__SetAutoGain(ctx, -1);
  MOD__Reset(ctx);
}

using Sink = bool (*)(FILE *out, const uint32_t *frames, int count);

// Renders until the song first ends, tick by tick so that the end falls on its exact frame. Returns the frames
// rendered, or -1 when the song has not ended within the longest song time (or a write failed: *failed).
int64_t renderUntilEnd(ModContext *ctx, int64_t limit, FILE *out, Sink sink, bool *failed) {
  std::vector<uint32_t> buffer(kChunkFrames);
  int64_t frames = 0;
  for (;;) {
    if (ctx->tickCountdown == 0 && ctx->songEnd == -1) return frames;
    if (frames >= limit) return -1;
    int n = ctx->tickCountdown > 0 ? ctx->tickCountdown : 1;
    if (n > kChunkFrames) n = kChunkFrames;
    MOD__Render(ctx, buffer.data(), n);
    if (sink && !sink(out, buffer.data(), n)) {
      *failed = true;
      return -1;
    }
    frames += n;
  }
}

// The song's length at 44100 Hz with song looping off, rendered silently; -1 for a song that does not end.
int64_t songFrames(ModContext *ctx) {
  prepare(ctx, kFactsRate, false, 0);
  bool failed = false;
  return renderUntilEnd(ctx, kLongestSongSeconds * kFactsRate, nullptr, nullptr, &failed);
}

// Song names are padded and may hold any byte: the fact shows printable characters on one line.
std::string printableName(const char *name, size_t size) {
  std::string s;
  for (size_t i = 0; i < size && name[i]; i++) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    s += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void printFacts(const ModContext *ctx, int64_t frames) {
  std::printf("format: %s\n", ctx->kind == MOD_KIND_XM ? "XM" : "MOD");
  std::printf("name: %s\n", printableName(ctx->songName, sizeof ctx->songName).c_str());
  std::printf("channels: %d\n", ctx->numChannels);
  std::printf("orders: %d\n", ctx->songLength);
  std::printf("patterns: %d\n", ctx->numPatterns);
  std::printf("instruments: %d\n", ctx->numInstruments);
  std::printf("frequency_table: %s\n", (ctx->songFlags & 1) ? "linear" : "amiga");
  if (frames >= 0)
    std::printf("duration_seconds: %.3f\n", static_cast<double>(frames) / kFactsRate);
  else
    std::printf("duration_seconds: endless\n");
}

void putLe(uint8_t *p, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; i++) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool writeWavHeader(FILE *out, int rate, uint64_t frames) {
  uint8_t h[44];
  uint32_t dataBytes = static_cast<uint32_t>(frames * 4);
  std::memcpy(h, "RIFF", 4);
  putLe(h + 4, 36 + dataBytes, 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  putLe(h + 16, 16, 4);           // format chunk size
  putLe(h + 20, 1, 2);            // PCM
  putLe(h + 22, 2, 2);            // stereo
  putLe(h + 24, rate, 4);
  putLe(h + 28, rate * 4u, 4);    // bytes per second
  putLe(h + 32, 4, 2);            // bytes per frame
  putLe(h + 34, 16, 2);           // bits per sample
  std::memcpy(h + 36, "data", 4);
  putLe(h + 40, dataBytes, 4);
  return std::fwrite(h, 1, sizeof h, out) == sizeof h;
}

// The engine's words carry unsigned samples, left in the low half; a WAV file holds signed little-endian ones.
bool writeFrames(FILE *out, const uint32_t *frames, int count) {
  uint8_t bytes[4 * kChunkFrames];
  for (int i = 0; i < count; i++) putLe(bytes + 4 * i, frames[i] ^ 0x80008000u, 4);
  return std::fwrite(bytes, 4, count, out) == static_cast<size_t>(count);
}

int fail(const std::string &message) {
  std::fprintf(stderr, "twrender: %s\n", message.c_str());
  return 1;
}

int writeWav(ModContext *ctx, const Options &o) {
  FilePtr out(std::fopen(o.out.c_str(), "wb"));
  if (!out) return fail("cannot write " + o.out + ": " + std::strerror(errno));
  prepare(ctx, o.rate, o.loop, 255);
  if (!writeWavHeader(out.get(), o.rate, 0)) return fail("cannot write " + o.out);
  uint64_t frames;
  if (o.seconds >= 0) {
    frames = static_cast<uint64_t>(std::llround(o.seconds * o.rate));
    if (frames > kMaxWavFrames) return fail(o.out + ": the rendering would not fit in a WAV file");
    std::vector<uint32_t> buffer(kChunkFrames);
    for (uint64_t done = 0; done < frames;) {
      int n = static_cast<int>(frames - done < kChunkFrames ? frames - done : kChunkFrames);
      MOD__Render(ctx, buffer.data(), n);
      if (!writeFrames(out.get(), buffer.data(), n)) return fail("cannot write " + o.out);
      done += n;
    }
  } else {
    bool failed = false;
    int64_t limit = kLongestSongSeconds * o.rate;
    if (static_cast<uint64_t>(limit) > kMaxWavFrames) limit = static_cast<int64_t>(kMaxWavFrames);
    int64_t rendered = renderUntilEnd(ctx, limit, out.get(), writeFrames, &failed);
    if (failed) return fail("cannot write " + o.out);
    if (rendered < 0) return fail(o.file + ": the song does not end; give -t SECONDS to render it");
    frames = static_cast<uint64_t>(rendered);
  }
  if (std::fseek(out.get(), 0, SEEK_SET) != 0 || !writeWavHeader(out.get(), o.rate, frames))
    return fail("cannot write " + o.out);
  if (std::fclose(out.release()) != 0) return fail("cannot write " + o.out);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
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
  ContextPtr ctx = loadSong(bytes);
  if (!ctx) return fail(o.file + ": not a MOD or XM file the engine accepts");
  printFacts(ctx.get(), songFrames(ctx.get()));
  std::fflush(stdout);
  if (!o.out.empty()) return writeWav(ctx.get(), o);
  return 0;
}

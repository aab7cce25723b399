#include "instruments/ymod.h"

#include <allegro.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "fileread/bounded_read.h"
#include "modengine/modengine.h"
#include "sound/sound_install.h"

namespace {

constexpr int kMaxNameLength = 255;

// Plays the song at `frequency` thousandths of its written speed by rendering it for an output rate that much
// lower (1000: the rate the stream plays at, 44100 Hz, or what the mixer makes of it). A frequency that pauses the
// song leaves the rate as it was.
void setSongSpeed(ModContext* ctx, double frequency, double streamRate = kModStreamRate) {
    if (frequency >= kModPauseBelow) MOD__SetRate(ctx, static_cast<int>(std::lround(streamRate * 1000.0 / frequency)));
}

}  // namespace

bool isModuleFileName(const char* fileName) {
    const char* ext = get_extension(fileName);
    return ustricmp(ext, "xm") == 0 || ustricmp(ext, "mod") == 0 || ustricmp(ext, "s3m") == 0 ||
           ustricmp(ext, "it") == 0;
}

YMod::YMod(int bufferLength, ModulePlayOptions options) : WrappedSample(), options(options) {
    modContext = nullptr;
    stream = nullptr;
    // Allegro divides by the length: a stream needs at least one frame per buffer.
    streamLength = bufferLength > 0 ? bufferLength : 1;
}

YMod::~YMod() {
    driverStream.close();
    if (stream != nullptr) {
        stop_audio_stream(stream);
        stream = nullptr;
    }
    if (modContext != nullptr) {
        MOD__Unload(modContext);
        MOD__Destroy(modContext);
        modContext = nullptr;
    }
}

YMod* YMod::createN(const char* fileName, int bufferLength, ModulePlayOptions options) {
    YMod* instrument = new (std::nothrow) YMod(bufferLength, options);
    if (instrument == nullptr) return nullptr;
    if (instrument->load(fileName) != 0) {
        delete instrument;
        return nullptr;
    }
    return instrument;
}

int YMod::load(const char* fileName) {
    if (std::strlen(fileName) > static_cast<size_t>(kMaxNameLength)) return -2;
    char name[kMaxNameLength + 1];
    std::strcpy(name, fileName);

    modContext = MOD__Create();
    if (modContext == nullptr) {
        std::printf("ERROR: NULL returned @ %s\n", "MOD__Create()");
        return -5;
    }
    // Read without blocking and within the cap: a FIFO, a device, a directory or a file too large to be a
    // module counts as a file that cannot be opened.
    std::vector<unsigned char> bytes;
    if (readWholeFile(name, kInstrumentFileCap, bytes) != ReadResult::ok) {
        std::printf("ERROR: NULL returned @ %s\n", "fopen(fn, \"rb\")");
        return -5;
    }
    int loaded = MOD__Load(modContext, bytes.data(), bytes.size());
    if (loaded == 0) {
        // A MOD or XM name that holds no song fails quietly; the later formats' names say why, so that a song
        // the engine cannot play yet is not taken for a missing file.
        const char* ext = get_extension(name);
        if (ustricmp(ext, "s3m") == 0 || ustricmp(ext, "it") == 0)
            std::printf("ERROR: not a MOD, XM, S3M or IT song the engine plays: %s\n", name);
        return -2;
    }

    MOD__SetRate(modContext, kModStreamRate);
    MOD__SetLoop(modContext, -1);
    MOD__SetVolume(modContext, 255);
    MOD__SetAutoGain(modContext, -1);
    MOD__SetTrackerRules(modContext, options.trackerRules ? -1 : 0);
    MOD__SetSeparation(modContext, options.separation);
    MOD__Reset(modContext);
    return 0;
}

int YMod::play(int volume, int pan, int frequency, int loop) {
    // The stream's length bound holds whichever driver plays, so a slot starts or not the same way with both.
    if (streamLength > kModMaxStreamLength) return -1;
    if (!driverStream.isOpen() && stream == nullptr && ownSoundDriverPlays() && modContext != nullptr) {
        // The rate is set here while the context is still the main thread's; from now on the sound thread sets it.
        setSongSpeed(modContext, frequency);
        renderedFrequency = frequency;
        wantedFrequency.store(frequency);
        this->frequency = kModPauseBelow;  // playing: adjust stops the voice if the frequency pauses the song
        if (driverStream.open(true, kModStreamRate, allegroLevel(volume))) {
            adjust(volume, pan, frequency, loop);
            return 0;
        }
    }
    if (!driverStream.isOpen() && stream == nullptr) {
        stream = play_audio_stream(streamLength, 16, TRUE, kModStreamRate, 255, 128);
        if (stream == nullptr) return -1;
    }
    adjust(volume, pan, frequency, loop);
    poll();
    return 0;
}

void YMod::adjust(int volume, int pan, int frequency, int loop) { adjustFine(volume, pan, frequency, loop); }

// The engine's mixing rate is whole Hz: 0.04 cents at 44100 Hz.
void YMod::adjustFine(int volume, int pan, double frequency, int loop) {
    if (!std::isfinite(frequency)) frequency = this->frequency;
    if (driverStream.isOpen()) {
        wantedFrequency.store(frequency);
        const bool wasPlaying = this->frequency >= kModPauseBelow;
        const bool playing = frequency >= kModPauseBelow;
        if (wasPlaying && !playing) voice_stop(driverStream.voice);  // the song pauses where it is
        if (!wasPlaying && playing) voice_start(driverStream.voice);
        voice_set_volume(driverStream.voice, allegroLevel(volume));
    } else if (modContext != nullptr) {
        setSongSpeed(modContext, frequency);
        MOD__SetLoop(modContext, -1);
        MOD__SetVolume(modContext, 255);
    }
    if (stream != nullptr && !driverStream.isOpen()) {
        const bool wasPlaying = this->frequency >= kModPauseBelow;
        const bool playing = frequency >= kModPauseBelow;
        if (wasPlaying && !playing) voice_stop(stream->voice);  // the song pauses where it is
        if (!wasPlaying && playing) voice_start(stream->voice);
        voice_set_volume(stream->voice, allegroLevel(volume));
    }
    this->volume = volume;
    this->pan = pan;
    this->frequency = static_cast<int>(std::lround(frequency));
    this->loop = loop;
}

void YMod::renderForDriver(void* self, unsigned short* dest, int frames) {
    auto* mod = static_cast<YMod*>(self);
    const double frequency = mod->wantedFrequency.load(std::memory_order_relaxed);
    const double rate = mod->driverStream.playedRate();
    if (frequency != mod->renderedFrequency || rate != mod->renderedRate) {
        setSongSpeed(mod->modContext, frequency, rate);
        mod->renderedFrequency = frequency;
        mod->renderedRate = rate;
    }
    if (MOD__Render(mod->modContext, reinterpret_cast<uint32_t*>(dest), frames) == 0) {
        std::fill(dest, dest + 2 * frames, static_cast<unsigned short>(0x8000));  // a song that cannot play is silent
    }
}

void YMod::poll() {
    if (frequency < kModPauseBelow || stream == nullptr || modContext == nullptr) return;
    void* buffer = get_audio_stream_buffer(stream);
    if (buffer == nullptr) return;
    if (MOD__Render(modContext, static_cast<uint32_t*>(buffer), streamLength) != 0) free_audio_stream_buffer(stream);
}

void YMod::stop() {
    driverStream.close();  // the context is the main thread's again
    if (stream != nullptr) {
        stop_audio_stream(stream);
        stream = nullptr;
    }
    if (modContext != nullptr) MOD__Reset(modContext);
}

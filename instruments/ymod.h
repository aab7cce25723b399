// The module instrument: a whole MOD or XM song rendered by the module engine into a 16-bit stereo 44100 Hz
// Allegro audio stream. The slot's frequency sets the engine's mixing rate, so 2000 plays the song twice as fast
// and an octave higher, 500 half as fast and an octave lower; below 50 the song pauses.
// With the program's own sound driver the song plays through a voice that the driver's thread refills before
// each mix: the main thread hands the frequency over through an atomic, and the module context is the sound
// thread's while that voice is open (the engine itself knows nothing of threads). With any other driver an
// Allegro audio stream is refilled by poll once per frame.
#pragma once

#include <atomic>

#include "instruments/wrapped_sample.h"
#include "sound/driver_stream.h"

struct AUDIOSTREAM;
struct ModContext;

constexpr int kModStreamRate = 44100;
constexpr int kModPauseBelow = 50;  // frequencies below this pause the song
// Longest stream buffer, in frames: one second. Each poll renders a whole buffer within one frame, and Allegro
// sizes a stream's memory in int arithmetic: a longer buffer would stall the loop for seconds or overflow there,
// so a module slot asked for one does not start.
constexpr int kModMaxStreamLength = 44100;

// How the engine plays a module slot's song: the user's [modules] settings.
struct ModulePlayOptions {
    bool trackerRules = false;  // play effects as the song's tracker did, else by the engine's own rules
    int separation = 100;       // stereo separation in percent
};

class YMod : public WrappedSample {
public:
    ModContext* modContext = nullptr;                  // owned; null until load has made it
    AUDIOSTREAM* stream = nullptr;                     // owned; null while stopped or while driverStream plays
    DriverStream driverStream{renderForDriver, this};  // open while the program's own driver plays the slot
    int streamLength;                                  // frames per stream buffer (the sound buffer length at 44100 Hz)
    ModulePlayOptions options;

    explicit YMod(int bufferLength, ModulePlayOptions options = {});
    ~YMod() override;

    // 0, or -1 when no stream can be opened (or the buffer is longer than kModMaxStreamLength)
    int play(int volume, int pan, int frequency, int loop) override;
    void adjust(int volume, int pan, int frequency, int loop) override;
    void adjustFine(int volume, int pan, double frequency, int loop) override;
    void poll() override;
    void stop() override;                     // closes the stream and rewinds the song
    int load(const char* fileName) override;  // 0; -2 name too long or not a song; -5 no context or no file

    static YMod* createN(const char* fileName, int bufferLength, ModulePlayOptions options = {});

private:
    // On the sound thread: applies the frequency last handed over, then renders the song.
    static void renderForDriver(void* self, unsigned short* dest, int frames);
    std::atomic<double> wantedFrequency{1000};
    double renderedFrequency = 1000;       // the sound thread's while driverStream is open
    double renderedRate = kModStreamRate;  // likewise: the rate the mixer plays driverStream at
};

// True for names whose extension is xm or mod in any letter case.
bool isModuleFileName(const char* fileName);

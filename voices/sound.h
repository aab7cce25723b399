// The voice bank: eight instrument slots with their performance state, and the per-frame performance control.
// GSound spans two floors: the bank's methods are in voices/sound.cpp, the per-frame control's in shell/control.cpp.
#pragma once

#include <memory>

#include "program/globals.h"
#include "program/slots.h"
#include "voices/midi_hand.h"
#include "voices/motion.h"

class RawMouse;
class WrappedSample;

// The pitch range of a slot, two octaves: frequencies 500 to 2000 (thousandths of the instrument's own rate)
// and their log10 forms, the pitch, which the control moves and the panels draw. (The harness's panel helpers,
// harness/screen.sh, derive the panels' pitch bounds from the same two frequencies.)
constexpr int kLowestFrequency = 500;
constexpr int kHighestFrequency = 2000;
constexpr double kLowestPitch = 2.69897000433602;
constexpr double kHighestPitch = 3.30102999566398;
constexpr double kPitchSpan = 0.6020599913279598;  // log10 4
constexpr int kFadeStep = 20;                      // volume units per fade frame

// The performance state of one loaded slot.
struct Voice {
    int volume = 0;             // 0..255, moved by vertical mouse motion
    int pan = 128;              // passed to the instrument, never changed
    int frequency = 1000;       // thousandths of the instrument's own rate, 500..2000 after every controlled frame
    double pitch = 3.0;         // log10 of the unsnapped frequency
    double snappedPitch = 3.0;  // pitch rounded to the nearest semitone
    int snapped = 0;            // -1 when the last controlled frame played snappedPitch
    int held = 0;               // -1 while the slot's key or the all-slots key is held
    int pitchFrozen = 0;        // -1 when Left Shift froze the pitch in the last controlled frame
    int fade = 0;               // frames of fade: the volume given is volume - 20 * fade
    int divider = 0;            // frames Alt has been held: the frequency given is frequency / divider
    int restartLatch = 0;       // -1 after Tab restarted the slot, until Tab is released
    int bend = 0;               // bend counter from the mouse buttons: frequency offset 12 * bend
    WrappedSample* instrument = nullptr;  // owned, never null in a live Voice
};

// The volume an instrument is given: the slot's volume less the fade so far, not below 0.
inline int fadedVolume(const Voice& v) {
    if (v.fade == 0) return v.volume;
    int volume = v.volume - kFadeStep * v.fade;
    return volume < 0 ? 0 : volume;
}

class GSound {
public:
    Voice* voices[kSlots] = {};
    int anyKeyHeld = 0;            // -1 when a loaded slot's key (or the all-slots key) was held in the last update
    RawMouse* rawMouse = nullptr;  // owned; null where the X input extension is missing
    bool rawMotion = false;        // motion comes from the splitter (fed by rawMouse), not from the pointer
    MotionSplitter motion;
    MidiHand midiHand;  // what MIDI plays into the slots, on the sound thread

    // Installs the sound system and loads and starts the eight slots; null when the sound system fails.
    static GSound* createN();
    // The last createN found no sound device to play on (rather than running out of memory).
    static bool noSoundDevice();
    GSound();
    ~GSound();

    int init();
    int loadSlot(int i, const char* fileName);
    int reloadSlot(int i, const char* fileName);
    // A mailbox command. A sample file is read and decoded on a thread of its own, so that a large file does
    // not hold up the frame loop, and pollLoad puts it into its slot once it is ready; the endless scale and
    // modules are loaded at once. Until then, and for good when the file cannot be loaded, the slot keeps its
    // old instrument.
    void loadFromCommand(const char* text);
    bool loadPending() const;  // a mailbox command's sample is still being loaded
    void pollLoad();           // once per frame, on the main thread: puts a finished load into its slot
    Voice* getVoice(int i);
    int startSlot(int i);
    void stopSlot(int i);
    void freeSlot(int i);
    void releaseAll();
    // The key of a slot's letter: A-Z in either case and 0-9; 0 (no key) for any other character.
    static signed char keyForLetter(char letter);

    // The per-frame control from here on, with the private helpers marked so: defined in shell/control.cpp, on
    // the floor that reads the window and the keys; nothing on this floor calls them.

    // Starts reading the mouse's raw motion; says once on standard output when it cannot, and the pointer's
    // position is read instead.
    void openRawMouse();

    // Reads keys and mouse, moves and applies the held slots, feeds every instrument, re-centres the mouse.
    void update();

    // Between frames: the connection to watch for raw motion, or -1 when motion that came now would not move a
    // slot before the next frame anyway (no slot held, the mouse not captured, no raw motion).
    int motionWatchFd() const;
    // Between frames: reads the raw events that came and moves the held slots by the motion made while their keys
    // were down, at once. Fade, dive, bend and the other per-frame effects stay with update.
    void applyArrivedMotion();
    void applySlot(int i);

private:
    struct PendingLoad;
    std::unique_ptr<PendingLoad> pending;  // the mailbox command's sample being loaded; null when none

    int installInstrument(int i, WrappedSample* instrument);
    void takeName(int i, const char* fileName);
    // Per-frame control (shell/control.cpp).
    MotionStep frameMotion(int i, int width, int height);
    void applyMotion(Voice& v, MotionStep step);  // volume and pitch moved by the step
    void finishRelease(int i);
    void takeMidiNotes();
};

// Builds the instrument a file name calls for: endless scale, module or sample; null when it cannot be built.
WrappedSample* createInstrumentFor(const char* fileName);

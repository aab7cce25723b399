// The performance control: once per frame, keys and mouse become the volume and pitch of the held slots.
// GSound spans two floors: these are its per-frame control methods; its bank methods are in voices/sound.cpp.
#include <allegro.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <typeinfo>

#include "display/gfx.h"
#include "instruments/inf_scaler.h"
#include "instruments/wrapped_sample.h"
#include "program/app.h"
#include "program/settings.h"
#include "voices/raw_mouse.h"
#include "voices/sound.h"

namespace {

constexpr double kPixelsPerPitch = 4000.0;    // about 1204 pixels an octave
constexpr double kSemitone = 0.025085832972;  // log10(2) / 12
constexpr double kHalfSemitone = 0.012542916486;
constexpr int kBendStep = 12;

int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The endless scale wraps around its two octaves; every other instrument stops at the ends.
bool wrapsAround(const WrappedSample* instrument) { return typeid(*instrument) == typeid(InfScaler); }

void fade(Voice& v) {
    bool space = key[KEY_SPACE] != 0;
    bool capsLock = (key_shifts & KB_CAPSLOCK_FLAG) != 0;
    bool fading = capsLock ? !space : space;
    v.fade = fading ? v.fade + 1 : 0;
}

// Left button bends down, right button up; both or none let the bend decay by halves toward 0.
void bend(Voice& v) {
    bool left = (mouse_b & 1) != 0;
    bool right = (mouse_b & 2) != 0;
    if (left && !right) {
        --v.bend;
        if (v.bend > 0) v.bend /= 2;
    } else if (right && !left) {
        ++v.bend;
        if (v.bend < 0) v.bend /= 2;
    } else if (v.bend != 0) {
        v.bend /= 2;
    }
}

void movePitch(Voice& v, int dx) {
    if (key[KEY_LSHIFT]) {
        v.pitchFrozen = -1;
    } else {
        v.pitch += dx / kPixelsPerPitch;
        v.pitchFrozen = 0;
    }
    bool wraps = wrapsAround(v.instrument);
    if (v.pitch < kLowestPitch)
        v.pitch = wraps ? v.pitch - kLowestPitch + kHighestPitch : kLowestPitch;
    else if (v.pitch > kHighestPitch)
        v.pitch = wraps ? v.pitch - kHighestPitch + kLowestPitch : kHighestPitch;

    v.snappedPitch = std::floor((v.pitch - kLowestPitch + kHalfSemitone) / kSemitone) * kSemitone + kLowestPitch;
    if (key[KEY_LCONTROL]) {
        v.frequency = static_cast<int>(std::floor(std::pow(10.0, v.snappedPitch) + 0.5));
        v.snapped = -1;
    } else {
        v.frequency = static_cast<int>(std::floor(std::pow(10.0, v.pitch) + 0.5));
        v.snapped = 0;
    }
    v.frequency = clampInt(v.frequency, kLowestFrequency, kHighestFrequency);
}

}  // namespace

void GSound::openRawMouse() {
    rawMouse = RawMouse::open();
    rawMotion = rawMouse != nullptr;
    if (!rawMotion) std::printf("no raw mouse motion (X input extension 2): motion is read from the pointer \n");
}

// The motion that moves a controlled slot in this frame: the raw motion made while its key was held, or, without
// it, the pointer's distance from the centre where the previous frame put it.
MotionStep GSound::frameMotion(int i, int width, int height) {
    if (rawMotion) return motion.take(i);
    return {mouse_x - (width >> 1), mouse_y - (height >> 1)};
}

// Moving the mouse up raises the volume by one unit per pixel; across, it glides the pitch.
void GSound::applyMotion(Voice& v, MotionStep step) {
    v.volume = clampInt(v.volume - step.dy, 0, 255);
    movePitch(v, step.dx);
}

// A slot whose key went up since the last frame still receives the motion made before the key went up.
void GSound::finishRelease(int i) {
    Voice* v = voices[i];
    if (!rawMotion || v->held == 0 || mouseCaptured == 0) return;
    motion.collect(i, slotKeys[i], KEY_3, true);
    MotionStep step = motion.take(i);
    if (step.dx == 0 && step.dy == 0) return;
    applyMotion(*v, step);
    applySlot(i);
}

int GSound::motionWatchFd() const {
    if (rawMouse == nullptr || !rawMotion || mouseCaptured == 0 || anyKeyHeld == 0) return -1;
    return rawMouse->fd();
}

void GSound::applyArrivedMotion() {
    if (rawMouse != nullptr) rawMouse->read(motion);
    if (!rawMotion || mouseCaptured == 0) return;
    // Only the slots the last frame held: a key that went down since has its motion kept for the next frame,
    // which grabs the slot. A key that went up since stops its slot's motion right where the raw events say.
    for (int i = 0; i < kSlots; ++i) {
        Voice* v = voices[i];
        if (v == nullptr || v->held == 0) continue;
        motion.collect(i, slotKeys[i], KEY_3, true);
        const MotionStep step = motion.take(i);
        if (step.dx == 0 && step.dy == 0) continue;
        applyMotion(*v, step);
        applySlot(i);
    }
}

void GSound::update() {
    const int width = theApp->gfx->width;
    const int height = theApp->gfx->height;
    if (rawMouse != nullptr) rawMouse->read(motion);
    anyKeyHeld = 0;
    for (int i = 0; i < kSlots; ++i) {
        Voice* v = voices[i];
        if (v == nullptr) continue;
        // A slot key code of 0 belongs to no key: such a slot answers only to the all-slots key.
        bool ownKey = slotKeys[i] > 0 && key[static_cast<int>(slotKeys[i])] != 0;
        if (!ownKey && !key[KEY_3]) {
            finishRelease(i);
            motion.drop(i);
            // Allegro may learn of a key a little after the raw events do: motion made since the key went down
            // in this frame waits for the next one, when the key shows as held.
            const bool rawDown = motion.isDown(slotKeys[i]) || motion.isDown(KEY_3);
            if (rawMotion && rawDown) motion.collect(i, slotKeys[i], KEY_3);
            v->held = 0;
            continue;
        }
        anyKeyHeld = -1;
        if (rawMotion) motion.collect(i, slotKeys[i], KEY_3, v->held != 0);
        v->held = -1;
        // Without raw motion the pointer is not centred yet and its position means nothing; raw motion made since
        // the key went down waits for the next frame.
        if (mouseCaptured == 0) continue;

        fade(*v);
        bend(*v);
        v->divider = key[KEY_ALT] ? v->divider + 1 : 0;
        if (key[KEY_TAB]) {
            if (v->restartLatch == 0) {
                stopSlot(i);
                startSlot(i);
                v->restartLatch = -1;
            }
        } else {
            v->restartLatch = 0;
        }
        applyMotion(*v, frameMotion(i, width, height));
        applySlot(i);
    }
    motion.endFrame();
    takeMidiNotes();

    mouseCaptured = (anyKeyHeld == -1 || theSettings->releaseMouse == 0) ? -1 : 0;
    if (rawMouse != nullptr) rawMouse->confine(mouseCaptured == -1);
    for (int i = 0; i < kSlots; ++i) {
        if (voices[i] != nullptr) voices[i]->instrument->poll();
    }
    if (mouseCaptured == -1) position_mouse(width >> 1, height >> 1);
}

void GSound::applySlot(int i) {
    Voice* v = getVoice(i);
    if (v == nullptr) return;
    const int volume = fadedVolume(*v);
    int f = v->frequency;
    if (v->divider != 0) f = std::max(1, f / v->divider);
    if (v->bend != 0) {
        int c = kBendStep * v->bend;
        int lo = -f / 2;
        if (c < lo) {
            c = lo;
            v->bend = lo / kBendStep;
        } else if (c > f) {
            c = f;
            v->bend = f / kBendStep;
        }
        f = std::max(1, v->frequency + c);
    }
    MidiHand::Use use(midiHand, i);
    v->instrument->adjust(volume, v->pan, f, 1);
}

// The held slots go to MIDI's notes in held mode; a slot given a note glides on from it with the mouse.
void GSound::takeMidiNotes() {
    unsigned heldSlots = 0;
    for (int i = 0; i < kSlots; ++i) {
        Voice* v = voices[i];
        if (v == nullptr) continue;
        if (v->held != 0) heldSlots |= 1u << i;
        int frequency = 0;
        if (!midiHand.takeHeldNote(i, frequency)) continue;
        v->frequency = clampInt(frequency, kLowestFrequency, kHighestFrequency);
        v->pitch = std::log10(static_cast<double>(v->frequency));
    }
    setMidiHeldSlots(heldSlots);
}

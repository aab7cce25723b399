// Raw mouse motion turned into whole-pixel steps per slot: the device's own relative motion, in the order it came
// with the slot keys going down and up, so that each slot receives exactly the motion made while it was grabbed.
// Plain arithmetic: no Allegro, no X, so tests feed it events directly.
#pragma once

#include <cstddef>
#include <vector>

#include "program/slots.h"

constexpr int kMotionKeys = 256;  // key codes 0..255

struct MotionStep {
    int dx = 0;  // pixels to the right
    int dy = 0;  // pixels down
};

class MotionSplitter {
public:
    MotionSplitter();

    // Events as they came, between two frames. A key code outside 0..255 is ignored.
    void motion(double dx, double dy);
    void keyDown(int key);
    void keyUp(int key);

    // Adds to the slot's pending motion what was moved while keyA or keyB was down (either may be 0 for none),
    // from the frame's start or the slot's previous collect in this frame on: a frame's motion can be handed out
    // in pieces as it comes, and each piece is split at the key events exactly as the whole would be. heldBefore
    // says the slot was known to be held when the frame began, also when its key went down before these events
    // were watched: keyA (or keyB when keyA is 0) then counts as down. It is read by the first collect of the
    // slot in a frame; later ones go on from the key state the previous one reached. The keys are the same in
    // every collect of a slot.
    void collect(int slot, int keyA, int keyB, bool heldBefore = false);
    // The whole pixels of the slot's pending motion; the fractions stay pending for the next step.
    MotionStep take(int slot);
    // Forgets the slot's pending motion: it was made while the slot was not played.
    void drop(int slot);
    // Closes the frame: its events are forgotten, the keys keep the state they reached.
    void endFrame();

    bool isDown(int key) const { return key > 0 && key < kMotionKeys && down[key]; }

private:
    struct Event {
        enum Kind { Motion, Down, Up } kind;
        int key;
        double dx, dy;
    };
    // How far a slot's collects in this frame have gone: the next event and the key state before it.
    struct Cursor {
        bool started = false;
        bool a = false;
        bool b = false;
        std::size_t next = 0;
    };
    std::vector<Event> events;  // this frame's events, in order
    std::size_t handedOut = 0;  // events up to here have been collected by some slot: no more motion joins them
    Cursor cursor[kSlots];
    bool downAtStart[kMotionKeys];  // key state when the frame's events began
    bool down[kMotionKeys];         // key state after the last event
    double pendingX[kSlots];
    double pendingY[kSlots];

    void keyEvent(Event::Kind kind, int key);
};

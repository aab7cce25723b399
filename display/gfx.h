// The display: screen mode, the off-screen buffer, the animated background and the paced frame.
#pragma once

#include <cstdint>
#include <string>

#include "program/settings.h"
#include "program/slots.h"

struct BITMAP;

// Waits until the monotonic clock (program/clock.h) reaches dueNs and serves, meanwhile, whatever the program
// serves between frames; a due already past returns at once after serving it.
using FrameWait = void (*)(std::int64_t dueNs);

// The frame wait that only sleeps: for a display without an application around it.
void sleepUntil(std::int64_t dueNs);

constexpr int kChainPoints = 64;
constexpr int kBufferMargin = 4;                // the buffer extends this far beyond the screen on every side
constexpr int kMaxScreenSide = kMaxWindowSide;  // longest side of a screen mode asked for; 0 lets Allegro choose

class GGfx {
public:
    int width = 0;             // screen width in pixels, as obtained
    int height = 0;            // screen height in pixels, as obtained
    BITMAP* buffer = nullptr;  // (width + 8) x (height + 8), shown from its point (4, 4) on
    int colorDepth = 0;
    int greenMask = 0;  // the buffer's pixel value for pure green, the channel mask of the blur
    int chainX[kChainPoints] = {};
    int chainY[kChainPoints] = {};
    int chainDX[kChainPoints] = {};
    int chainDY[kChainPoints] = {};
    // How pace waits for the next frame's time. The application hands it the wait that serves the window's input
    // and the hand's motion as they come.
    FrameWait wait = sleepUntil;

    // Sets the colour depth and the screen mode and makes the buffer; null after a failure.
    static GGfx* createN();
    ~GGfx();

    // Draws, shows and paces one frame. Without the animation a frame that would look as the last one shown is
    // neither drawn nor shown: only paced.
    void frame();

    // The steps of a frame, apart so that they run on a memory bitmap without a screen.
    int makeBuffer(int w, int h);  // the buffer, greenMask and the chain for a screen of w x h; 0 or -1
    void drawScene();              // animation or black, panels, mouse cross
    void blurGreen();              // in-place vertical blur of the green channel
    void present();                // copies the visible part of the buffer to the screen
    void pace();                   // waits until 17 ms have passed since the previous frame
    // Draws a line as Allegro's line() does, pixel for pixel; on a 32-bit memory bitmap that clips, the pixels are
    // stored directly, without line()'s per-pixel call (the chain's segments, each frame).
    static void chainSegment(BITMAP* bmp, int x1, int y1, int x2, int y2, int colour);
    // True when the panels or the mouse cross would look different from the last time this was asked, and the
    // first time; notes what they show for the next question.
    bool sceneChanged();

    void drawPanels();
    void drawPanel(int i, int x0, int y0, int w, int h);

private:
    // What a panel shows, each item as it reaches the picture; the name is compared on its own.
    struct PanelState {
        bool loaded = false;
        bool held = false;
        bool fading = false;
        bool diving = false;
        bool midi = false;  // MIDI plays the slot
        int frequency = 0;
        int volume = 0;
        int snapped = 0;
        int pitchFrozen = 0;
        int bend = 0;
        double pitch = 0.0;
        double snappedPitch = 0.0;
        std::string name;
        bool operator==(const PanelState& o) const;
    };
    bool sceneNoted = false;
    bool crossShown = false;
    int crossX = 0;
    int crossY = 0;
    PanelState panels[kSlots];  // the voice bank's slots, the only panels with changing content

    int setUp();
    void animateChain();
};

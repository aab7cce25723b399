// The application object: owns the display, the voice bank and the mailbox, and runs the frame loop. Declared
// here, where every floor can reach theApp; its methods are the roof's (shell/app.cpp).
#pragma once

class GGfx;
class GSound;
class StringReceiver;

class GApp {
public:
    GGfx* gfx = nullptr;
    GSound* sound = nullptr;
    StringReceiver* receiver = nullptr;
    int frameCount = 0;  // frames since the mailbox was last polled, 0..59

    // Builds the application in its fixed order; returns it (also in theApp) or null after printing why.
    static GApp* createN();

    // The frame loop; returns on Escape or when the close button was pressed.
    void run();

    // Releases the members in teardown order: voice bank, display, mailbox.
    void release();
    ~GApp() { release(); }

    GApp() = default;

private:
    int setUp();
};

extern GApp* theApp;

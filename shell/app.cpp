// GApp's methods: the application's set-up, its frame loop and teardown (the class is declared in program/app.h).
#include "program/app.h"

#include <allegro.h>

#include <cstdio>
#include <new>

#include "display/gfx.h"
#include "program/settings.h"
#include "shell/close_button.h"
#include "shell/exit_status.h"
#include "shell/frame_wait.h"
#include "shell/receiver.h"
#include "sound/sound_install.h"
#include "voices/sound.h"

namespace {
constexpr int kMailboxPollFrames = 60;  // the mailbox is read about once a second
}

namespace {

ExitStatus startFailure = kExitFailed;

// One line on standard error beside the set-up's own message: what is missing and what to try.
int failStart(ExitStatus status, int result, const char* why) {
    std::fprintf(stderr, "tonewanderer: %s\n", why);
    startFailure = status;
    return result;
}

}  // namespace

ExitStatus appStartFailure() { return startFailure; }

GApp* GApp::createN() {
    GApp* app = new (std::nothrow) GApp;
    if (app == nullptr) startFailure = kExitFailed;
    if (app != nullptr && app->setUp() != 0) {
        delete app;
        app = nullptr;
    }
    theApp = app;
    return app;
}

int GApp::setUp() {
    set_window_title("tonewanderer");
    int r = install_mouse();
    if (r < 0) {
        std::printf("ERROR: %d returned @ %s\n", r, "install_mouse()");
        return failStart(kExitFailed, r, "the mouse could not be installed: is a mouse or pointer device present?");
    }
    r = install_keyboard();
    if (r < 0) {
        std::printf("ERROR: %d returned @ %s\n", r, "install_keyboard()");
        return failStart(kExitFailed, r, "the keyboard could not be installed");
    }
    gfx = GGfx::createN();
    if (gfx == nullptr) {
        std::printf("ERROR: NULL returned @ %s\n", "GGfx::createN()");
        char why[512];
        std::snprintf(why, sizeof why, "cannot open a %s of %d x %d pixels (%s): try another -W and -H, or -W0 -H0",
                      theSettings->windowed != 0 ? "window" : "screen", theSettings->screenWidth,
                      theSettings->screenHeight, allegro_error[0] != '\0' ? allegro_error : "refused");
        return failStart(kExitFailed, -5, why);
    }
    gfx->wait = waitForFrame;
    sound = GSound::createN();
    if (sound == nullptr) {
        std::printf("ERROR: NULL returned @ %s\n", "GSound::createN()");
        if (GSound::noSoundDevice())
            return failStart(kExitNoSound, -5, "no sound device: no PipeWire, PulseAudio or ALSA device answered");
        return failStart(kExitFailed, -5, "the voice bank could not be made (out of memory?)");
    }
    sound->openRawMouse();
    receiver = StringReceiver::createN();
    if (receiver == nullptr) {
        std::printf("ERROR: NULL returned @ %s\n", "StringReceiver::createN()");
        return failStart(kExitFailed, -5, "the mailbox could not be made (out of memory?)");
    }
    return 0;
}

void GApp::run() {
    while (closeRequested.load(std::memory_order_relaxed) == 0) {
        gfx->frame();
        poll_mouse();
        sound->update();
        poll_keyboard();
        if (key[KEY_ESC]) break;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        yield_timeslice();
#pragma GCC diagnostic pop
        sound->pollLoad();
        reportSoundDriverNews();
        if (++frameCount >= kMailboxPollFrames) {
            // While the last command's sample is still loading, the next command waits in the mailbox.
            const char* command = sound->loadPending() ? nullptr : receiver->receive();
            if (command != nullptr) sound->loadFromCommand(command);
            frameCount = 0;
        }
    }
}

void GApp::release() {
    delete sound;  // stops and frees every slot
    sound = nullptr;
    delete gfx;
    gfx = nullptr;
    delete receiver;
    receiver = nullptr;
}

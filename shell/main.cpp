// Entry point: settings from the command line, Allegro and its timer system, then the application.
#include <allegro.h>

#include <cstdio>
#include <cstdlib>

#include "program/app.h"
#include "program/settings.h"
#include "shell/allegro_thread.h"
#include "shell/close_button.h"
#include "shell/data_dir.h"
#include "shell/exit_status.h"
#include "shell/record.h"
#include "shell/usage.h"
#include "sound/take_recorder.h"

namespace {

// Without a system driver Allegro has no display: the one reason there is on a desktop system.
void sayWhyNoDisplay() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0')
        std::fprintf(stderr, "tonewanderer: cannot open the display: is DISPLAY set?\n");
    else
        std::fprintf(stderr, "tonewanderer: cannot open the display: is DISPLAY set? (DISPLAY=%s does not answer)\n",
                     display);
}

}  // namespace

int main(int argc, char** argv) {
    // Lines reach a pipe as they are printed, so a watcher sees start-up progress and nothing is lost on a kill.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    switch (commandLineAnswer(argc, argv)) {
    case CommandLineAnswer::usage: printUsage(stdout); return kExitPlayed;
    case CommandLineAnswer::version: printVersion(stdout); return kExitPlayed;
    case CommandLineAnswer::none: break;
    }

    bool recordMissing = false;
    const char* recordFile = takeRecordOption(&argc, argv, &recordMissing);
    if (recordMissing) {
        std::fprintf(stderr, "tonewanderer: --record needs a file name: --record FILE.wav\n");
        return kExitCommandLine;
    }
    set_uformat(U_ASCII);
    theSettings = new GSettings;
    setDefaultSettings(*theSettings);
    if (!parseCommandLine(*theSettings, argc, argv)) {
        delete theSettings;
        return kExitCommandLine;
    }
    useInstalledData(*theSettings, installedDataDir());

    // Without a system driver (no display to open) the timer cannot be installed and must not be tried:
    // a failed initialisation is reported as the timer's failure.
    bool initialised = allegro_init() == 0;
    if (initialised) readModuleSettings(*theSettings);
    if (initialised) readMidiSettings(*theSettings);
    // Before the sound driver registers its periodic work, which then goes to the program's manager.
    if (initialised) takeOverAllegroThread();
    if (initialised && recordFile != nullptr) recordTakeInto(recordFile);
    int r = initialised ? install_timer() : -1;
    if (r < 0) {
        allegro_message("failed to install timer (%d)", r);
        std::fputc('\n', stdout);  // the message box's text ends no line of its own
        if (initialised)
            std::fprintf(stderr, "tonewanderer: the timer could not be started: %s\n", allegro_error);
        else
            sayWhyNoDisplay();
        delete theSettings;
        return initialised ? kExitFailed : kExitNoDisplay;
    }

    ExitStatus status = kExitPlayed;
    try {
        GApp::createN();
        if (theApp == nullptr) status = appStartFailure();
        LOCK_VARIABLE(closeRequested);
        LOCK_FUNCTION(onCloseButton);
        set_close_button_callback(onCloseButton);
        if (theApp != nullptr) theApp->run();
    } catch (...) {
        std::printf("ABORT\n");
        status = kExitFailed;
    }
    if (theApp != nullptr) {
        try {
            theApp->release();
            delete theApp;
        } catch (...) {
            std::printf("ABORT(finalize)\n");
            status = kExitFailed;
        }
        theApp = nullptr;
    }
    delete theSettings;
    theSettings = nullptr;
    return status;
}
END_OF_MAIN()

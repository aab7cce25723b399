// Entry point: settings from the command line, Allegro and its timer system, then the application.
#include <allegro.h>

#include <cstdio>
#include <cstring>

#include "program/app.h"
#include "program/settings.h"
#include "shell/allegro_thread.h"
#include "shell/close_button.h"
#include "shell/data_dir.h"
#include "shell/record.h"
#include "shell/usage.h"

int main(int argc, char** argv) {
    // Lines reach a pipe as they are printed, so a watcher sees start-up progress and nothing is lost on a kill.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            printUsage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            printVersion(stdout);
            return 0;
        }
    }

    bool recordMissing = false;
    const char* recordFile = takeRecordOption(&argc, argv, &recordMissing);
    if (recordMissing) {
        std::printf("--record needs a file name: --record FILE.wav\n");
        return 2;
    }
    set_uformat(U_ASCII);
    theSettings = new GSettings;
    setDefaultSettings(*theSettings);
    parseCommandLine(*theSettings, argc, argv);
    useInstalledData(*theSettings, installedDataDir());

    // Without a system driver (no display to open) the timer cannot be installed and must not be tried:
    // a failed initialisation is reported as the timer's failure.
    bool initialised = allegro_init() == 0;
    if (initialised) readModuleSettings(*theSettings);
    if (initialised) readMidiSettings(*theSettings);
    // Before the sound driver registers its periodic work, which then goes to the program's manager.
    if (initialised) takeOverAllegroThread();
    if (initialised && recordFile != nullptr) routeSoundToRecording(recordFile);
    int r = initialised ? install_timer() : -1;
    if (r < 0) {
        allegro_message("failed to install timer (%d)", r);
        delete theSettings;
        return r;
    }

    try {
        GApp::createN();
        LOCK_VARIABLE(closeRequested);
        LOCK_FUNCTION(onCloseButton);
        set_close_button_callback(onCloseButton);
        if (theApp != nullptr) theApp->run();
    } catch (...) {
        std::printf("ABORT\n");
    }
    if (theApp != nullptr) {
        try {
            theApp->release();
            delete theApp;
        } catch (...) {
            std::printf("ABORT(finalize)\n");
        }
        theApp = nullptr;
    }
    delete theSettings;
    theSettings = nullptr;
    return 0;
}
END_OF_MAIN()

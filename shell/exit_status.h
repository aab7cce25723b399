// The program's exit status: one value per reason the instrument could not start, so that a script, a launcher
// or a kiosk wrapper can tell a run that played from one that could not. The manual page lists them.
#pragma once

enum ExitStatus : int {
    kExitPlayed = 0,       // the frame loop ran and ended on Escape or the close button (also --help, --version)
    kExitFailed = 1,       // a part of the program could not start: mouse, keyboard, window, mailbox, memory
    kExitCommandLine = 2,  // the command line makes a start impossible
    kExitNoDisplay = 3,    // no display to open a window on
    kExitNoSound = 4,      // no sound device answered
};

// Why GApp::createN returned null: set by the set-up step that failed, after it said so on standard error.
ExitStatus appStartFailure();

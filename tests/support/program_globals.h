// The program's globals for a test or a benchmark: the settings (theSettings) and the application (theApp, with
// a display and a voice bank of the test's own) that program, voices, display and shell read. Constructed, they
// point at the members, with the default settings; destroyed, they are cleared again, so no test sees another's
// objects. A fixture inherits it beside ::testing::Test and keeps its own set-up (a buffer, input state) in SetUp.
#pragma once

#include "display/gfx.h"
#include "program/app.h"
#include "program/settings.h"
#include "tests/support/allegro_without_devices.h"
#include "voices/sound.h"

class ProgramGlobals {
public:
    ProgramGlobals();
    ~ProgramGlobals();
    ProgramGlobals(const ProgramGlobals&) = delete;
    ProgramGlobals& operator=(const ProgramGlobals&) = delete;

    GSettings settings;
    GGfx gfx;
    GSound bank;  // its slots are released when it goes
    GApp app;     // points at gfx and bank, which it does not own
};

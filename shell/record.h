// The recording option, taken out of the arguments before the command-line parser sees them; the take itself is
// made by the sound floor (sound/take_recorder.h).
#pragma once

// Takes "--record FILE" and "--record=FILE" out of the arguments, so the command-line parser never sees them,
// and returns FILE (the last one given), or null when there is none. *missing is set when "--record" ends the
// line without a file name.
const char* takeRecordOption(int* argc, char** argv, bool* missing);

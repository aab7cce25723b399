// Recording a performance into a WAV file: the sound device Allegro opens is routed through ALSA's tee plugin,
// which plays the sound as usual and writes the same frames into the file. ALSA writes the WAV header's sizes
// when the device is closed, which Allegro does at exit, after Escape and after the close button alike.
#pragma once

// Takes "--record FILE" and "--record=FILE" out of the arguments, so the command-line parser never sees them,
// and returns FILE (the last one given), or null when there is none. *missing is set when "--record" ends the
// line without a file name.
const char* takeRecordOption(int* argc, char** argv, bool* missing);

// After allegro_init, before the sound is installed: routes the ALSA device through a tee into `file`. A file
// that cannot be written is reported on standard output and the sound is left as it was. True when routed.
bool routeSoundToRecording(const char* file);

// The one settings record of the program, filled from the command line before Allegro starts.
#pragma once

#include <cstdio>

constexpr int kSlotNames = 16;        // file names and key letters the command line can set
constexpr int kFileNameSize = 256;    // bytes per file-name entry, the terminating NUL included
constexpr int kMaxWindowSide = 8192;  // longest side of a window or screen mode -W and -H may ask for

struct GSettings {
    int backgroundAnimation;  // -1: draw the animated background
    int windowed;             // -1: run in a window, 0: ask for full screen
    int releaseMouse;         // -1: leave the pointer free while no slot key is held
    int fileCount;            // file names stored from the command line so far, 0..16
    char fileName[kSlotNames][kFileNameSize];
    char* displayName[kSlotNames];  // always points into fileName: the name shown on a slot's panel
    char keyBind[kSlotNames + 1];   // one key letter per slot, NUL-terminated
    int slotCount;                  // slots laid out by the panel grid
    int rows;                       // panels side by side, 1..9
    int screenWidth;
    int screenHeight;
    int soundBufferLength;   // stream buffer length in sample frames at 44100 Hz, never below 735
    int moduleTrackerRules;  // -1: module slots play effects as the song's tracker did; 0: the engine's own rules
    int moduleSeparation;    // module slots' stereo separation, 0..100 percent
    int midiInput;           // which MIDI port to make: kMidiInputAuto, ...Pipewire, ...Alsa or ...Off
    int midiHeldMode;        // -1: MIDI notes go to the slots whose keys are held; 0: channel n plays slot n
    char midiConnect[kFileNameSize];  // a MIDI source to link the port to at the start; empty: none
};

enum { kMidiInputAuto, kMidiInputPipewire, kMidiInputAlsa, kMidiInputOff };

extern GSettings* theSettings;

void setDefaultSettings(GSettings& s);

// What the command line asks for before any start: --help, -h or -help (the usage), --version, or neither.
// Arguments after "--" are file names and ask for nothing.
enum class CommandLineAnswer { none, usage, version };
CommandLineAnswer commandLineAnswer(int argc, char** argv);

// Echoes the arguments, then applies the options and file names to the settings; "--" ends the options. The echo
// and each option's record go to `out`; an option or a value not taken as given is named on `err`, with why and
// what was used instead. False when an option makes a start impossible (a window side outside
// 0..kMaxWindowSide), after saying so; the settings are filled all the same.
bool parseCommandLine(GSettings& s, int argc, char** argv, FILE* out = stdout, FILE* err = stderr);

// The [modules] section of the settings file: `rules = tracker|spec` and `separation = 0..100`. Values that are
// missing (null) keep the setting; others that cannot be read are reported on `out` and keep it too.
void applyModuleSettings(GSettings& s, const char* rules, const char* separation, FILE* out = stdout);
// Reads the [modules] section from Allegro's configuration file (allegro.cfg beside the program, or the usual
// places such as ~/.allegrorc). Call after allegro_init.
void readModuleSettings(GSettings& s);

// The [midi] section of the settings file: `input = auto|pipewire|alsa|off` and `mode = channels|held`, read as
// applyModuleSettings reads its section.
void applyMidiSettings(GSettings& s, const char* input, const char* mode, FILE* out = stdout);
void readMidiSettings(GSettings& s);

// Points displayName[n] at the file-name part of fileName[n].
void refreshDisplayName(GSettings& s, int n);

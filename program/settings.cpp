#include "program/settings.h"

#include <allegro.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "program/slots.h"

namespace {

constexpr int kMinSoundBufferLength = 735;  // one frame of sound at 60 frames per second
const char kDefaultNamePattern[] = "./data/s*.wav";
constexpr int kPatternSlotChar = 8;  // index of the '*' replaced by the slot's character

// Copies a name into a file-name entry; a name too long for the entry is cut to fit.
void storeFileName(GSettings& s, int n, const char* name) {
    std::strncpy(s.fileName[n], name, kFileNameSize - 1);
    s.fileName[n][kFileNameSize - 1] = '\0';
    refreshDisplayName(s, n);
}

// -W, -H and -B take a number only when something follows the letter.
bool hasValue(const char* arg) { return arg[2] != '\0'; }

void applyOption(GSettings& s, const char* arg, FILE* out) {
    switch (std::toupper(static_cast<unsigned char>(arg[1]))) {
    case 'N':
        if (std::toupper(static_cast<unsigned char>(arg[2])) == 'B') {
            s.backgroundAnimation = 0;
            std::fprintf(out, "No Background animation \n");
        }
        break;
    case 'F':
        s.windowed = 0;
        s.releaseMouse = 0;
        std::fprintf(out, "FullScreen \n");
        break;
    case 'K': {
        const char* letters = arg + 2;
        for (int i = 0; i < kSlotNames && letters[i] != '\0'; ++i) s.keyBind[i] = letters[i];
        std::fprintf(out, "keyBind: %s \n", s.keyBind);
        break;
    }
    case 'R':
        if (arg[2] >= '1' && arg[2] <= '9') {
            s.rows = arg[2] - '0';
            std::fprintf(out, "rows: %d\n", s.rows);
        }
        break;
    case 'W':
        if (hasValue(arg)) {
            s.screenWidth = std::atoi(arg + 2);
            std::fprintf(out, "screenWidth: %d\n", s.screenWidth);
        }
        break;
    case 'H':
        if (hasValue(arg)) {
            s.screenHeight = std::atoi(arg + 2);
            std::fprintf(out, "screenHeight: %d\n", s.screenHeight);
        }
        break;
    case 'B':
        if (hasValue(arg)) {
            s.soundBufferLength = std::atoi(arg + 2);
            if (s.soundBufferLength < kMinSoundBufferLength) s.soundBufferLength = kMinSoundBufferLength;
            std::fprintf(out, "soundBufferLength(/44100Hz): %d\n", s.soundBufferLength);
        }
        break;
    case 'M':
        s.releaseMouse = 0;
        std::fprintf(out, "Keep mouse \n");
        break;
    default: break;  // unknown letters are ignored without a message
    }
}

}  // namespace

void refreshDisplayName(GSettings& s, int n) { s.displayName[n] = get_filename(s.fileName[n]); }

void setDefaultSettings(GSettings& s) {
    s.backgroundAnimation = -1;
    s.windowed = -1;
    s.releaseMouse = -1;
    s.fileCount = 0;
    std::memcpy(s.keyBind, "QWERASDFTYUIGHJK", kSlotNames + 1);
    s.slotCount = kSlots;
    s.rows = 1;
    s.screenWidth = 640;
    s.screenHeight = 480;
    s.soundBufferLength = 1536;
    s.moduleTrackerRules = 0;
    s.moduleSeparation = 100;
    s.midiInput = kMidiInputAuto;
    s.midiHeldMode = 0;
    s.midiConnect[0] = '\0';
    for (int n = 0; n < kSlotNames; ++n) {
        std::strcpy(s.fileName[n], kDefaultNamePattern);
        s.fileName[n][kPatternSlotChar] = static_cast<char>('1' + n);
        refreshDisplayName(s, n);
    }
}

void parseCommandLine(GSettings& s, int argc, char** argv, FILE* out) {
    std::fprintf(out, "%d args \n", argc);
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        std::fprintf(out, "%s: \n", arg);
        if (std::strcmp(arg, "--midi-connect") == 0) {
            if (i + 1 < argc) {
                std::snprintf(s.midiConnect, sizeof s.midiConnect, "%s", argv[++i]);
                std::fprintf(out, "midi connect: %s\n", s.midiConnect);
            } else {
                std::fprintf(out, "--midi-connect needs a source name\n");
            }
        } else if (arg[0] == '-' && arg[1] != '\0') {
            applyOption(s, arg, out);
        } else if (i > 0 && s.fileCount < kSlotNames) {
            storeFileName(s, s.fileCount, arg);
            ++s.fileCount;
        }
    }
}

void applyModuleSettings(GSettings& s, const char* rules, const char* separation, FILE* out) {
    if (rules != nullptr) {
        if (std::strcmp(rules, "tracker") == 0)
            s.moduleTrackerRules = -1;
        else if (std::strcmp(rules, "spec") == 0)
            s.moduleTrackerRules = 0;
        else
            std::fprintf(out, "[modules] rules: \"%s\" is neither tracker nor spec\n", rules);
    }
    if (separation != nullptr) {
        char* end = nullptr;
        long value = std::strtol(separation, &end, 10);
        if (end == separation || *end != '\0' || value < 0 || value > 100)
            std::fprintf(out, "[modules] separation: \"%s\" is not a percentage 0..100\n", separation);
        else
            s.moduleSeparation = static_cast<int>(value);
    }
}

void readModuleSettings(GSettings& s) {
    applyModuleSettings(s, get_config_string("modules", "rules", nullptr),
                        get_config_string("modules", "separation", nullptr));
}

void applyMidiSettings(GSettings& s, const char* input, const char* mode, FILE* out) {
    static const char* const inputs[] = {"auto", "pipewire", "alsa", "off"};
    if (input != nullptr) {
        int found = -1;
        for (int i = 0; i < 4; ++i) {
            if (std::strcmp(input, inputs[i]) == 0) found = i;
        }
        if (found < 0)
            std::fprintf(out, "[midi] input: \"%s\" is none of auto, pipewire, alsa, off\n", input);
        else
            s.midiInput = found;
    }
    if (mode != nullptr) {
        if (std::strcmp(mode, "channels") == 0)
            s.midiHeldMode = 0;
        else if (std::strcmp(mode, "held") == 0)
            s.midiHeldMode = -1;
        else
            std::fprintf(out, "[midi] mode: \"%s\" is neither channels nor held\n", mode);
    }
}

void readMidiSettings(GSettings& s) {
    applyMidiSettings(s, get_config_string("midi", "input", nullptr), get_config_string("midi", "mode", nullptr));
}

#include "program/settings.h"

#include <allegro.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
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

bool isWholeNumber(const char* text) {
    char* end = nullptr;
    std::strtol(text, &end, 10);
    return end != text && *end == '\0';
}

// The options' stdout lines are the program's record of what it took; what it did not take, and why, goes to
// `err`, so that a script reading the record sees the same lines whatever was mistyped.
class OptionReader {
public:
    OptionReader(GSettings& s, FILE* out, FILE* err) : s(s), out(out), err(err) {}

    // Applies one option; `next` is the argument after it (null at the end). False when the option makes a start
    // impossible.
    bool apply(const char* arg, const char* next) {
        switch (std::toupper(static_cast<unsigned char>(arg[1]))) {
        case 'N': backgroundOption(arg); return true;
        case 'F':
            s.windowed = 0;
            s.releaseMouse = 0;
            std::fprintf(out, "FullScreen \n");
            noValueAfter(arg, 2);
            return true;
        case 'K': keyOption(arg); return true;
        case 'R': rowsOption(arg); return true;
        case 'W': return sizeOption(arg, next, s.screenWidth, "screenWidth");
        case 'H': return sizeOption(arg, next, s.screenHeight, "screenHeight");
        case 'B': bufferOption(arg, next); return true;
        case 'M':
            s.releaseMouse = 0;
            std::fprintf(out, "Keep mouse \n");
            noValueAfter(arg, 2);
            return true;
        default: unknown(arg); return true;
        }
    }

private:
    void say(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        std::fputs("tonewanderer: ", err);
        va_list args;
        va_start(args, format);
        std::vfprintf(err, format, args);
        va_end(args);
        std::fputc('\n', err);
    }

    void unknown(const char* arg) {
        const char* hint = "--help lists the options";
        if (std::strcmp(arg, "-version") == 0) hint = "--version shows the version";
        if (std::toupper(static_cast<unsigned char>(arg[1])) == 'N') hint = "did you mean -NB?";
        say("%s: unknown option, ignored (%s)", arg, hint);
    }

    // An option that is a letter alone: whatever follows it is not read.
    void noValueAfter(const char* arg, int letters) {
        if (arg[letters] != '\0')
            say("%s: -%.*s takes no value; \"%s\" is ignored", arg, letters - 1, arg + 1, arg + letters);
    }

    void backgroundOption(const char* arg) {
        if (std::toupper(static_cast<unsigned char>(arg[2])) != 'B') {
            unknown(arg);
            return;
        }
        s.backgroundAnimation = 0;
        std::fprintf(out, "No Background animation \n");
        noValueAfter(arg, 3);
    }

    void keyOption(const char* arg) {
        const char* letters = arg + 2;
        int given = static_cast<int>(std::strlen(letters));
        for (int i = 0; i < kSlotNames && i < given; ++i) s.keyBind[i] = letters[i];
        std::fprintf(out, "keyBind: %s \n", s.keyBind);
        for (int i = 0; i < kSlots && i < given; ++i) {
            if (!std::isalnum(static_cast<unsigned char>(letters[i])))
                say("%s: '%c' is not a key letter (A-Z or 0-9): slot %d can be played only with the 3 key", arg,
                    letters[i], i + 1);
        }
        if (given > kSlotNames) say("%s: only the first %d letters are used", arg, kSlotNames);
    }

    void rowsOption(const char* arg) {
        if (arg[2] >= '1' && arg[2] <= '9') {
            s.rows = arg[2] - '0';
            std::fprintf(out, "rows: %d\n", s.rows);
            if (arg[3] != '\0') say("%s: rows is one digit 1..9; %d is used", arg, s.rows);
        } else {
            say("%s: rows must be one digit 1..9, e.g. -R2; ignored", arg);
        }
    }

    // A number option without its number: the value belongs right after the letter, and a number in the next
    // argument would otherwise pass unnoticed as a file name.
    void missingNumber(const char* arg, const char* next, const char* example) {
        if (next != nullptr && isWholeNumber(next))
            say("%s needs its number right after the letter, e.g. %s; ignored, and \"%s\" is taken as a file name", arg,
                example, next);
        else
            say("%s needs a number right after the letter, e.g. %s; ignored", arg, example);
    }

    // The number after the option's letter, read as atoi reads it (a leading number, 0 without one) but held
    // within an int; said when the text is not a whole number.
    long readNumber(const char* arg) {
        char* end = nullptr;
        long value = std::strtol(arg + 2, &end, 10);
        if (end == arg + 2) value = 0;
        value = std::clamp(value, static_cast<long>(INT_MIN), static_cast<long>(INT_MAX));
        if (end == arg + 2 || *end != '\0') say("%s: \"%s\" is not a whole number; %ld is used", arg, arg + 2, value);
        return value;
    }

    bool sizeOption(const char* arg, const char* next, int& side, const char* field) {
        if (!hasValue(arg)) {
            missingNumber(arg, next, arg[1] == 'W' || arg[1] == 'w' ? "-W800" : "-H600");
            return true;
        }
        side = static_cast<int>(readNumber(arg));
        std::fprintf(out, "%s: %d\n", field, side);
        if (side >= 0 && side <= kMaxWindowSide) return true;
        say("window size %d is outside 0..%d", side, kMaxWindowSide);
        return false;
    }

    void bufferOption(const char* arg, const char* next) {
        if (!hasValue(arg)) {
            missingNumber(arg, next, "-B1536");
            return;
        }
        long asked = readNumber(arg);
        s.soundBufferLength = static_cast<int>(std::max<long>(asked, kMinSoundBufferLength));
        std::fprintf(out, "soundBufferLength(/44100Hz): %d\n", s.soundBufferLength);
        if (asked < kMinSoundBufferLength)
            say("%s: %ld is below %d, the shortest buffer; %d is used", arg, asked, kMinSoundBufferLength,
                s.soundBufferLength);
    }

    GSettings& s;
    FILE* out;
    FILE* err;
};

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

CommandLineAnswer commandLineAnswer(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--") == 0) break;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "-help") == 0)
            return CommandLineAnswer::usage;
        if (std::strcmp(arg, "--version") == 0) return CommandLineAnswer::version;
    }
    return CommandLineAnswer::none;
}

bool parseCommandLine(GSettings& s, int argc, char** argv, FILE* out, FILE* err) {
    OptionReader options(s, out, err);
    bool startable = true;
    bool optionsEnded = false;
    std::fprintf(out, "%d args \n", argc);
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        std::fprintf(out, "%s: \n", arg);
        if (i == 0) continue;
        if (!optionsEnded && std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
        } else if (!optionsEnded && std::strcmp(arg, "--midi-connect") == 0) {
            if (i + 1 < argc) {
                std::snprintf(s.midiConnect, sizeof s.midiConnect, "%s", argv[++i]);
                std::fprintf(out, "midi connect: %s\n", s.midiConnect);
            } else {
                std::fprintf(err, "tonewanderer: --midi-connect needs a source name\n");
            }
        } else if (!optionsEnded && arg[0] == '-' && arg[1] != '\0') {
            startable = options.apply(arg, i + 1 < argc ? argv[i + 1] : nullptr) && startable;
        } else if (s.fileCount < kSlotNames) {
            if (std::strlen(arg) >= static_cast<size_t>(kFileNameSize))
                std::fprintf(err, "tonewanderer: file name %d is longer than %d characters and is cut to fit\n",
                             s.fileCount + 1, kFileNameSize - 1);
            storeFileName(s, s.fileCount, arg);
            ++s.fileCount;
        } else {
            std::fprintf(err, "tonewanderer: %s: only %d file names are kept; ignored\n", arg, kSlotNames);
        }
    }
    return startable;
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

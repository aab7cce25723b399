// The command line: a table of argument vectors with the settings and the lines they must produce.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "program/settings.h"

namespace {

struct Parsed {
    GSettings s;
    std::string printed;  // standard output: the echo and each option's record
    std::string said;     // standard error: what was not taken as given
    bool startable;
};

Parsed parse(std::vector<std::string> args) {
    set_uformat(U_ASCII);
    args.insert(args.begin(), "tw");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    Parsed p;
    setDefaultSettings(p.s);
    char *text = nullptr, *errText = nullptr;
    size_t size = 0, errSize = 0;
    FILE* out = open_memstream(&text, &size);
    FILE* err = open_memstream(&errText, &errSize);
    p.startable = parseCommandLine(p.s, static_cast<int>(argv.size()), argv.data(), out, err);
    std::fclose(out);
    std::fclose(err);
    p.printed.assign(text, size);
    p.said.assign(errText, errSize);
    std::free(text);
    std::free(errText);
    return p;
}

// The echo lines every run starts with, for the given arguments after the program's path.
std::string echo(const std::vector<std::string>& args) {
    std::string e = std::to_string(args.size() + 1) + " args \ntw: \n";
    return e;
}

TEST(Settings, DefaultsNameEveryDataFileAndShowTheirFileParts) {
    Parsed p = parse({});
    EXPECT_EQ(p.printed, "1 args \ntw: \n");
    EXPECT_EQ(p.s.backgroundAnimation, -1);
    EXPECT_EQ(p.s.windowed, -1);
    EXPECT_EQ(p.s.releaseMouse, -1);
    EXPECT_EQ(p.s.fileCount, 0);
    EXPECT_STREQ(p.s.keyBind, "QWERASDFTYUIGHJK");
    EXPECT_EQ(p.s.slotCount, 8);
    EXPECT_EQ(p.s.rows, 1);
    EXPECT_EQ(p.s.screenWidth, 640);
    EXPECT_EQ(p.s.screenHeight, 480);
    EXPECT_EQ(p.s.soundBufferLength, 1536);
    const char* expected[16] = {"./data/s1.wav", "./data/s2.wav", "./data/s3.wav", "./data/s4.wav",
                                "./data/s5.wav", "./data/s6.wav", "./data/s7.wav", "./data/s8.wav",
                                "./data/s9.wav", "./data/s:.wav", "./data/s;.wav", "./data/s<.wav",
                                "./data/s=.wav", "./data/s>.wav", "./data/s?.wav", "./data/s@.wav"};
    for (int n = 0; n < 16; ++n) {
        EXPECT_STREQ(p.s.fileName[n], expected[n]);
        EXPECT_STREQ(p.s.displayName[n], expected[n] + 7);
        EXPECT_EQ(p.s.displayName[n], p.s.fileName[n] + 7) << "the display name points into the entry";
    }
}

struct OptionCase {
    std::vector<std::string> args;
    std::string lines;  // printed after the echo of the program's path; each argument's echo is written out
    std::function<void(const GSettings&)> check;
};

TEST(Settings, OptionsTable) {
    const OptionCase cases[] = {
        {{"-NB"}, "-NB: \nNo Background animation \n", [](const GSettings& s) { EXPECT_EQ(s.backgroundAnimation, 0); }},
        {{"-nb"}, "-nb: \nNo Background animation \n", [](const GSettings& s) { EXPECT_EQ(s.backgroundAnimation, 0); }},
        {{"-Nb"}, "-Nb: \nNo Background animation \n", [](const GSettings& s) { EXPECT_EQ(s.backgroundAnimation, 0); }},
        {{"-N"}, "-N: \n", [](const GSettings& s) { EXPECT_EQ(s.backgroundAnimation, -1); }},
        {{"-F"},
         "-F: \nFullScreen \n",
         [](const GSettings& s) {
             EXPECT_EQ(s.windowed, 0);
             EXPECT_EQ(s.releaseMouse, 0);
         }},
        {{"-F", "-M"},
         "-F: \nFullScreen \n-M: \nKeep mouse \n",
         [](const GSettings& s) {
             EXPECT_EQ(s.windowed, 0);
             EXPECT_EQ(s.releaseMouse, 0);
         }},
        {{"-m"},
         "-m: \nKeep mouse \n",
         [](const GSettings& s) {
             EXPECT_EQ(s.windowed, -1);
             EXPECT_EQ(s.releaseMouse, 0);
         }},
        {{"-Kab"},
         "-Kab: \nkeyBind: abERASDFTYUIGHJK \n",
         [](const GSettings& s) { EXPECT_STREQ(s.keyBind, "abERASDFTYUIGHJK"); }},
        {{"-K"},
         "-K: \nkeyBind: QWERASDFTYUIGHJK \n",
         [](const GSettings& s) { EXPECT_STREQ(s.keyBind, "QWERASDFTYUIGHJK"); }},
        {{"-kxyzxyzxyzxyzxyzxyzxyz"},
         "-kxyzxyzxyzxyzxyzxyzxyz: \nkeyBind: xyzxyzxyzxyzxyzx \n",
         [](const GSettings& s) {
             EXPECT_STREQ(s.keyBind, "xyzxyzxyzxyzxyzx");
             EXPECT_EQ(s.keyBind[16], '\0');
         }},
        {{"-r3"}, "-r3: \nrows: 3\n", [](const GSettings& s) { EXPECT_EQ(s.rows, 3); }},
        {{"-R12"}, "-R12: \nrows: 1\n", [](const GSettings& s) { EXPECT_EQ(s.rows, 1); }},
        {{"-R9"}, "-R9: \nrows: 9\n", [](const GSettings& s) { EXPECT_EQ(s.rows, 9); }},
        {{"-R4", "-R0", "-R", "-Rx"},
         "-R4: \nrows: 4\n-R0: \n-R: \n-Rx: \n",
         [](const GSettings& s) { EXPECT_EQ(s.rows, 4); }},
        {{"-W0"}, "-W0: \nscreenWidth: 0\n", [](const GSettings& s) { EXPECT_EQ(s.screenWidth, 0); }},
        {{"-H-5"}, "-H-5: \nscreenHeight: -5\n", [](const GSettings& s) { EXPECT_EQ(s.screenHeight, -5); }},
        {{"-wabc", "-h800"},
         "-wabc: \nscreenWidth: 0\n-h800: \nscreenHeight: 800\n",
         [](const GSettings& s) {
             EXPECT_EQ(s.screenWidth, 0);
             EXPECT_EQ(s.screenHeight, 800);
         }},
        {{"-W", "-H"},
         "-W: \n-H: \n",
         [](const GSettings& s) {
             EXPECT_EQ(s.screenWidth, 640);
             EXPECT_EQ(s.screenHeight, 480);
         }},
        {{"-B100"},
         "-B100: \nsoundBufferLength(/44100Hz): 735\n",
         [](const GSettings& s) { EXPECT_EQ(s.soundBufferLength, 735); }},
        {{"-b2000"},
         "-b2000: \nsoundBufferLength(/44100Hz): 2000\n",
         [](const GSettings& s) { EXPECT_EQ(s.soundBufferLength, 2000); }},
        {{"-B"}, "-B: \n", [](const GSettings& s) { EXPECT_EQ(s.soundBufferLength, 1536); }},
        {{"-Bx"},
         "-Bx: \nsoundBufferLength(/44100Hz): 735\n",
         [](const GSettings& s) { EXPECT_EQ(s.soundBufferLength, 735); }},
        {{"-Z", "-?", "--"}, "-Z: \n-?: \n--: \n", [](const GSettings& s) { EXPECT_EQ(s.fileCount, 0); }},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Parsed p = parse(c.args);
        EXPECT_EQ(p.printed, echo(c.args) + c.lines);
        c.check(p.s);
    }
}

// What the command line does not take as given is named on standard error, with why and what was used instead;
// the records on standard output are those of the table above. Only a window side no window can have stops
// the start.
TEST(Settings, SaysWhatItDidNotTake) {
    const struct {
        std::vector<std::string> args;
        std::string said;
        bool startable;
    } cases[] = {
        {{"-NB", "-F", "-M", "-K", "-Kzxcv", "-R3", "-W0", "-H8192", "-B735", "a.wav"}, "", true},
        {{"-Z", "--bogus", "-version", "-N"},
         "tonewanderer: -Z: unknown option, ignored (--help lists the options)\n"
         "tonewanderer: --bogus: unknown option, ignored (--help lists the options)\n"
         "tonewanderer: -version: unknown option, ignored (--version shows the version)\n"
         "tonewanderer: -N: unknown option, ignored (did you mean -NB?)\n",
         true},
        {{"-Fx", "-nbz"},
         "tonewanderer: -Fx: -F takes no value; \"x\" is ignored\n"
         "tonewanderer: -nbz: -nb takes no value; \"z\" is ignored\n",
         true},
        {{"-W", "800", "-h"},
         "tonewanderer: -W needs its number right after the letter, e.g. -W800; ignored, and \"800\" is taken as a "
         "file name\ntonewanderer: -h needs a number right after the letter, e.g. -H600; ignored\n",
         true},
        {{"-wabc", "-H600px"},
         "tonewanderer: -wabc: \"abc\" is not a whole number; 0 is used\n"
         "tonewanderer: -H600px: \"600px\" is not a whole number; 600 is used\n",
         true},
        {{"-W99999"}, "tonewanderer: window size 99999 is outside 0..8192\n", false},
        {{"-H-5"}, "tonewanderer: window size -5 is outside 0..8192\n", false},
        {{"-W99999999999999999999"}, "tonewanderer: window size 2147483647 is outside 0..8192\n", false},
        {{"-b100"}, "tonewanderer: -b100: 100 is below 735, the shortest buffer; 735 is used\n", true},
        {{"-Bx"},
         "tonewanderer: -Bx: \"x\" is not a whole number; 0 is used\n"
         "tonewanderer: -Bx: 0 is below 735, the shortest buffer; 735 is used\n",
         true},
        {{"-R0", "-R12"},
         "tonewanderer: -R0: rows must be one digit 1..9, e.g. -R2; ignored\n"
         "tonewanderer: -R12: rows is one digit 1..9; 1 is used\n",
         true},
        {{"-KQ!E"},
         "tonewanderer: -KQ!E: '!' is not a key letter (A-Z or 0-9): slot 2 can be played only with the 3 key\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Parsed p = parse(c.args);
        EXPECT_EQ(p.said, c.said);
        EXPECT_EQ(p.startable, c.startable);
    }
}

// "--" ends the options: every argument after it is a file name, one that starts with '-' too.
TEST(Settings, DoubleDashEndsTheOptions) {
    Parsed p = parse({"-M", "--", "-F", "--", "x.wav"});
    EXPECT_EQ(p.s.windowed, -1) << "-F after -- is a file name";
    EXPECT_EQ(p.s.fileCount, 3);
    EXPECT_STREQ(p.s.fileName[0], "-F");
    EXPECT_STREQ(p.s.fileName[1], "--");
    EXPECT_STREQ(p.s.fileName[2], "x.wav");
    EXPECT_EQ(p.printed, "6 args \ntw: \n-M: \nKeep mouse \n--: \n-F: \n--: \nx.wav: \n");
    EXPECT_EQ(p.said, "");
}

TEST(Settings, HelpAndVersionAreAnsweredBeforeAnything) {
    const struct {
        std::vector<std::string> args;
        CommandLineAnswer answer;
    } cases[] = {
        {{}, CommandLineAnswer::none},
        {{"-NB", "x.wav", "--help"}, CommandLineAnswer::usage},
        {{"-h"}, CommandLineAnswer::usage},
        {{"-help"}, CommandLineAnswer::usage},
        {{"-h600"}, CommandLineAnswer::none},
        {{"--version", "--help"}, CommandLineAnswer::version},
        {{"--", "--help"}, CommandLineAnswer::none},
        {{"-version"}, CommandLineAnswer::none},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "tw");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        EXPECT_EQ(commandLineAnswer(static_cast<int>(argv.size()), argv.data()), c.answer) << args.back();
    }
}

TEST(Settings, FileNamesFillSlotsFromTheFirstOn) {
    Parsed p = parse({"-F", "a/b/one.wav", "-", "x$inf$"});
    EXPECT_EQ(p.s.fileCount, 3);
    EXPECT_STREQ(p.s.fileName[0], "a/b/one.wav");
    EXPECT_STREQ(p.s.displayName[0], "one.wav");
    EXPECT_STREQ(p.s.fileName[1], "-") << "a lone dash is a file name";
    EXPECT_STREQ(p.s.fileName[2], "x$inf$");
    EXPECT_STREQ(p.s.fileName[3], "./data/s4.wav") << "later slots keep their defaults";
    EXPECT_EQ(p.printed, "5 args \ntw: \n-F: \nFullScreen \na/b/one.wav: \n-: \nx$inf$: \n");
}

TEST(Settings, SeventeenthNameIsDroppedAndLongNamesAreCutToFit) {
    std::vector<std::string> args;
    for (int i = 0; i < 17; ++i) args.push_back("f" + std::to_string(i));
    std::string longName(300, 'L');
    args[3] = longName;
    Parsed p = parse(args);
    EXPECT_EQ(p.s.fileCount, 16);
    EXPECT_STREQ(p.s.fileName[15], "f15");
    EXPECT_EQ(std::strlen(p.s.fileName[3]), 255u);
    EXPECT_EQ(std::string(p.s.fileName[3]), longName.substr(0, 255));
    EXPECT_STREQ(p.s.fileName[4], "f4") << "the cut name overran nothing";
    EXPECT_NE(p.printed.find(longName + ": \n"), std::string::npos) << "the echo shows the whole argument";
    EXPECT_EQ(p.said,
              "tonewanderer: file name 4 is longer than 255 characters and is cut to fit\n"
              "tonewanderer: f16: only 16 file names are kept; ignored\n");
}

// What `write` prints into a stream, as text.
template <typename Write>
std::string printedBy(Write write) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    write(out);
    std::fclose(out);
    std::string printed(text, size);
    std::free(text);
    return printed;
}

// The [modules] section of the settings file: the rules and the stereo separation of module slots.
TEST(Settings, ModulesSectionSetsRulesAndSeparation) {
    struct Case {
        const char* rules;
        const char* separation;
        int trackerRules, moduleSeparation;
        std::string printed;
    } cases[] = {
        {nullptr, nullptr, 0, 100, ""},
        {"tracker", "40", -1, 40, ""},
        {"spec", "0", 0, 0, ""},
        {"amiga", "100", 0, 100, "[modules] rules: \"amiga\" is neither tracker nor spec\n"},
        {"tracker", "101", -1, 100, "[modules] separation: \"101\" is not a percentage 0..100\n"},
        {nullptr, "50%", 0, 100, "[modules] separation: \"50%\" is not a percentage 0..100\n"},
        {nullptr, "", 0, 100, "[modules] separation: \"\" is not a percentage 0..100\n"},
    };
    for (const Case& c : cases) {
        GSettings s;
        setDefaultSettings(s);
        EXPECT_EQ(printedBy([&](FILE* out) { applyModuleSettings(s, c.rules, c.separation, out); }), c.printed)
            << (c.rules ? c.rules : "-") << " " << (c.separation ? c.separation : "-");
        EXPECT_EQ(s.moduleTrackerRules, c.trackerRules);
        EXPECT_EQ(s.moduleSeparation, c.moduleSeparation);
    }
}

// The [midi] section: which port to make and how notes reach the slots.
TEST(Settings, MidiSectionSetsInputAndMode) {
    struct Case {
        const char* input;
        const char* mode;
        int midiInput, heldMode;
        std::string printed;
    } cases[] = {
        {nullptr, nullptr, kMidiInputAuto, 0, ""},
        {"pipewire", "held", kMidiInputPipewire, -1, ""},
        {"off", "channels", kMidiInputOff, 0, ""},
        {"alsa", nullptr, kMidiInputAlsa, 0, ""},
        {"jack", "omni", kMidiInputAuto, 0,
         "[midi] input: \"jack\" is none of auto, pipewire, alsa, off\n[midi] mode: \"omni\" is neither channels nor "
         "held\n"},
    };
    for (const Case& c : cases) {
        GSettings s;
        setDefaultSettings(s);
        EXPECT_EQ(printedBy([&](FILE* out) { applyMidiSettings(s, c.input, c.mode, out); }), c.printed)
            << (c.input ? c.input : "-");
        EXPECT_EQ(s.midiInput, c.midiInput);
        EXPECT_EQ(s.midiHeldMode, c.heldMode);
    }
}

// --midi-connect takes the next argument as the source's name, which is then no file name; alone at the end it
// is reported on standard error, and after -- it is a file name like any other.
TEST(Settings, MidiConnectTakesTheNextArgument) {
    Parsed p = parse({"--midi-connect", "Midi-Bridge:Keys", "a.wav"});
    EXPECT_STREQ(p.s.midiConnect, "Midi-Bridge:Keys");
    EXPECT_EQ(p.s.fileCount, 1);
    EXPECT_STREQ(p.s.fileName[0], "a.wav");
    p = parse({"a.wav", "--midi-connect"});
    EXPECT_STREQ(p.s.midiConnect, "");
    EXPECT_EQ(p.said, "tonewanderer: --midi-connect needs a source name\n");
    p = parse({"--", "--midi-connect", "Keys"});
    EXPECT_STREQ(p.s.midiConnect, "");
    EXPECT_EQ(p.s.fileCount, 2);
}

// Allegro's configuration is Allegro's state: it is installed (without devices) for this test and taken down
// after it, so that a later test in the same process finds Allegro as it was.
TEST(Settings, ModulesSectionIsReadFromTheConfigurationFile) {
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, nullptr), 0);
    const char config[] = "[modules]\nrules = tracker\nseparation = 35\n";
    set_config_data(config, sizeof config - 1);
    GSettings s;
    setDefaultSettings(s);
    readModuleSettings(s);
    EXPECT_EQ(s.moduleTrackerRules, -1);
    EXPECT_EQ(s.moduleSeparation, 35);
    set_config_data("", 0);
    allegro_exit();
}

}  // namespace

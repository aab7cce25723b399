// twrender as a user runs it: the facts it prints, the WAV files it writes, and its exit codes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/modengine/player_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/it_fixtures.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace player;

struct ToolRun {
    int exitCode;
    std::string out, err;
};

// The files of this process's runs, removed at its end.
std::string tempPath(const std::string& name) {
    static const ScratchFolder scratch;
    return scratch.at(name);
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a shell command line in which "twrender" stands for the tool, its output and errors caught.
ToolRun shell(const std::string& commandLine) {
    std::string out = tempPath("stdout"), err = tempPath("stderr"), command = commandLine;
    const std::string tool = TWRENDER_PATH;
    for (size_t at = command.find("twrender"); at != std::string::npos; at = command.find("twrender", at + tool.size()))
        command.replace(at, 8, tool);
    int status = std::system(("(" + command + ") >" + out + " 2>" + err).c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

ToolRun twrender(const std::string& arguments) { return shell("twrender " + arguments); }

std::string writeFile(const std::string& name, const modwriter::Bytes& bytes) {
    std::string path = tempPath(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
}

// Two patterns of 8 rows at speed 3: 16 rows of 3 ticks of 882 frames, 0.96 seconds.
modwriter::XmSong shortXm() {
    modwriter::XmSong song = xmSong({{0, 0, kC4, 1, 0, 0, 0}}, 2, 8, 3);
    song.name = "short song";
    song.patterns.push_back(pattern(8, {{2, 1, kC4 + 7, 1, 0, 0, 0}}));
    song.orders = {0, 1};
    return song;
}

uint32_t le32(const std::string& s, size_t at) {
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 | static_cast<uint8_t>(s[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

TEST(Twrender, PrintsTheSongsFacts) {
    std::string xm = writeFile("short.xm", modwriter::writeXm(shortXm()));
    ToolRun run = twrender(xm);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out,
              "format: XM\nname: short song\nchannels: 2\norders: 2\npatterns: 2\ninstruments: 1\nsamples: 1\n"
              "frequency_table: linear\nduration_seconds: 0.960\nduration_until: end\n");
    EXPECT_EQ(run.err, "");

    modwriter::ModSong song;
    song.name = "tiny mod";
    song.samples = {modwriter::modSample(std::vector<int8_t>(100, 50))};
    song.patterns = {{{0, 0, 428, 1, 0, 0, 0}, {10, 0, 0, 0, 0, MOD_FX_PATTERN_BREAK, 0}}};
    ToolRun mod = twrender(writeFile("tiny.mod", modwriter::writeMod(song)));
    EXPECT_EQ(mod.exitCode, 0);
    EXPECT_EQ(mod.out,
              "format: MOD\nname: tiny mod\nchannels: 4\norders: 1\npatterns: 1\ninstruments: 31\nsamples: 1\n"
              "frequency_table: amiga\nduration_seconds: 1.320\nduration_until: end\n");  // 11 rows of 6 ticks

    // The golden S3M: the enabled channels, the orders without the skip marker, the AdLib instrument named.
    ToolRun s3m = twrender(writeFile("golden.s3m", modwriter::writeS3m(fixtures::goldenS3m())));
    EXPECT_EQ(s3m.exitCode, 0);
    EXPECT_EQ(s3m.out,
              "format: S3M\nname: fixture\nchannels: 4\norders: 5\npatterns: 2\ninstruments: 3\nsamples: 2\n"
              "adlib_instruments: 3 (silent)\nfrequency_table: amiga\nduration_seconds: 2.864\nduration_until: end\n");

    // The golden IT: the channels its patterns use, the orders without the skip marker, the samples without their
    // sustain-loop copies.
    ToolRun it = twrender(writeFile("golden.it", modwriter::writeIt(fixtures::goldenIt())));
    EXPECT_EQ(it.exitCode, 0);
    EXPECT_EQ(it.out,
              "format: IT\nname: golden\nchannels: 4\norders: 3\npatterns: 2\ninstruments: 2\nsamples: 3\n"
              "frequency_table: linear\nduration_seconds: 4.946\nduration_until: end\n");
}

TEST(Twrender, WritesTheRenderingAsWav) {
    std::string xm = writeFile("short.xm", modwriter::writeXm(shortXm()));
    struct Case {
        std::string options;
        uint32_t rate, frames;
    } cases[] = {
        {"", 44100, 16 * 3 * 882},
        {"-r 22050", 22050, 16 * 3 * 441},
        {"-t 1.5", 44100, 66150},  // past the end the song starts over
        {"--loop -t 2 -r 8000", 8000, 16000},
    };
    for (const Case& c : cases) {
        std::string wav = tempPath("out.wav");
        ToolRun run = twrender(c.options + " -o " + wav + " " + xm);
        EXPECT_EQ(run.exitCode, 0) << c.options << run.err;
        std::string data = slurp(wav);
        ASSERT_EQ(data.size(), 44u + 4u * c.frames) << c.options;
        EXPECT_EQ(data.substr(0, 4), "RIFF");
        EXPECT_EQ(le32(data, 4), 36u + 4u * c.frames);
        EXPECT_EQ(data.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(le32(data, 20), 1u | 2u << 16);  // PCM, stereo
        EXPECT_EQ(le32(data, 24), c.rate);
        EXPECT_EQ(le32(data, 32), 4u | 16u << 16);  // 4 bytes a frame, 16 bits
        EXPECT_EQ(le32(data, 40), 4u * c.frames);
        size_t sounding = 0;
        for (size_t i = 44; i + 1 < data.size(); i += 2) sounding += data[i] != 0 || data[i + 1] != 0;
        EXPECT_GT(sounding, data.size() / 8) << c.options;  // signed samples: silence is 0
    }
}

// The value of one fact line, e.g. "duration_until".
std::string fact(const std::string& out, const std::string& key) {
    size_t at = out.find("\n" + key + ": ");
    if (at == std::string::npos) return "(missing)";
    at += key.size() + 3;
    return out.substr(at, out.find('\n', at) - at);
}

// A song of one channel at speed 1, so that every row is one tick of 882 frames (0.02 s), from 8-row patterns.
modwriter::XmSong rowSong(const std::vector<uint8_t>& orders, const std::vector<std::vector<Cell>>& patterns) {
    modwriter::XmSong song = xmSong({}, 1, 8, 1);
    song.patterns.clear();
    for (const auto& cells : patterns) song.patterns.push_back(pattern(8, cells));
    song.orders = orders;
    return song;
}

// Lengths as players report them: up to the song's end, or up to the first row that would be played again.
TEST(Twrender, SongLengthsFollowTheSongUntilItEndsOrRepeats) {
    const Cell loopStart{2, 0, 0, 0, 0, MOD_FX_E, 0x60}, loopTwice{5, 0, 0, 0, 0, MOD_FX_E, 0x62};
    struct Case {
        const char* name;
        modwriter::XmSong song;
        std::string seconds, until;
    } cases[] = {
        {"ends", rowSong({0, 1}, {{}, {}}), "0.320", "end"},
        {"jumps back to an earlier order", rowSong({0, 1, 2}, {{}, {}, {{3, 0, 0, 0, 0, MOD_FX_POSITION_JUMP, 0x01}}}),
         "0.400", "order 1 row 0 would play again"},
        {"jumps to its own last order", rowSong({0, 1}, {{}, {{3, 0, 0, 0, 0, MOD_FX_POSITION_JUMP, 0x01}}}), "0.240",
         "order 1 row 0 would play again"},
        // Rows 0-5, 2-5 twice more, 6 and 7: a pattern loop is no repeat.
        {"pattern loop", rowSong({0}, {{loopStart, loopTwice}}), "0.320", "end"},
        {"pattern loop, then a jump back to it",
         rowSong({0, 1}, {{loopStart, loopTwice}, {{0, 0, 0, 0, 0, MOD_FX_POSITION_JUMP, 0}}}), "0.340",
         "order 0 row 0 would play again"},
        // Row 1 lasts three rows' ticks; it is still one row.
        {"pattern delay", rowSong({0}, {{{1, 0, 0, 0, 0, MOD_FX_E, 0xE2}}}), "0.200", "end"},
        {"break to a later row", rowSong({0, 1}, {{{2, 0, 0, 0, 0, MOD_FX_PATTERN_BREAK, 0x04}}, {}}), "0.140", "end"},
        {"jumps to its only row", xmSong({{0, 0, kC4, 1, 0, MOD_FX_POSITION_JUMP, 0}}, 1, 1, 1), "0.020",
         "order 0 row 0 would play again"},
    };
    for (const Case& c : cases) {
        ToolRun run = twrender(writeFile("length.xm", modwriter::writeXm(c.song)));
        EXPECT_EQ(run.exitCode, 0) << c.name;
        EXPECT_EQ(fact(run.out, "duration_seconds"), c.seconds) << c.name;
        EXPECT_EQ(fact(run.out, "duration_until"), c.until) << c.name;
    }
}

TEST(Twrender, SongsThatNeitherEndNorRepeatWithinAnHour) {
    // 1600 rows at speed 31 and tempo 32: 2.4 s a row, more than an hour before the song ends.
    modwriter::XmSong song = xmSong({{0, 0, kC4, 1, 0, 0, 0}}, 1, 1600, 31);
    song.tempo = 32;
    std::string endless = writeFile("endless.xm", modwriter::writeXm(song));
    ToolRun facts = twrender(endless);
    EXPECT_EQ(facts.exitCode, 0);
    EXPECT_EQ(fact(facts.out, "duration_seconds"), "endless");
    ToolRun untilEnd = twrender("-o " + tempPath("endless.wav") + " " + endless);
    EXPECT_EQ(untilEnd.exitCode, 1);
    EXPECT_NE(untilEnd.err.find("give -t"), std::string::npos);
    ToolRun timed = twrender("-t 0.5 -o " + tempPath("endless.wav") + " " + endless);
    EXPECT_EQ(timed.exitCode, 0);
    EXPECT_EQ(slurp(tempPath("endless.wav")).size(), 44u + 4u * 22050);
}

TEST(Twrender, TracesEveryTick) {
    // Two rows of two ticks: the note, then a volume slide down by 4 a tick on the second row.
    std::string xm = writeFile(
        "trace.xm",
        modwriter::writeXm(xmSong({{0, 0, kC4, 1, 0, 0, 0}, {1, 0, 0, 0, 0, MOD_FX_VOLUME_SLIDE, 0x08}}, 2, 2, 2)));
    ToolRun run = twrender("--trace " + xm);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.substr(run.out.find("trace:")),
              "trace: order row tick | per channel: period volume panning instrument.sample\n"
              "  0   0  0 | 4608.000 63.75 128 1.0 | -\n"
              "  0   0  1 | 4608.000 63.75 128 1.0 | -\n"
              "  0   1  0 | 4608.000 59.77 128 1.0 | -\n"    // the slide: 8 x F (0.5 at speed 2) = 4 a tick
              "  0   1  1 | 4608.000 55.78 128 1.0 | -\n");  // (volumes at master volume 255 of 256)
}

// The golden songs' traces, kept beside their checksums, with the engine's own rules and with the trackers':
// when the sound changes, the first differing line says at which order, row and tick, and in which channel.
// TW_UPDATE_TRACES=1 writes the files anew.
TEST(Twrender, GoldenTraces) {
    struct Case {
        const char* file;
        modwriter::Bytes song;
        std::string options;
    } cases[] = {{"golden_xm.trace", modwriter::writeXm(fixtures::goldenXm()), ""},
                 {"golden_mod.trace", modwriter::writeMod(fixtures::goldenMod()), ""},
                 {"golden_xm_tracker.trace", modwriter::writeXm(fixtures::goldenXm()), "--rules tracker "},
                 {"golden_mod_tracker.trace", modwriter::writeMod(fixtures::goldenMod()), "--rules tracker "},
                 {"golden_s3m.trace", modwriter::writeS3m(fixtures::goldenS3m()), ""},
                 {"golden_s3m_tracker.trace", modwriter::writeS3m(fixtures::goldenS3m()), "--rules tracker "},
                 {"golden_it.trace", modwriter::writeIt(fixtures::goldenIt()), ""}};
    for (const Case& c : cases) {
        ToolRun run = twrender(c.options + "--trace " + writeFile("golden", c.song));
        ASSERT_EQ(run.exitCode, 0) << c.file;
        std::string path = std::string(TRACE_DIR) + "/" + c.file;
        if (std::getenv("TW_UPDATE_TRACES")) std::ofstream(path, std::ios::binary) << run.out;
        std::string expected = slurp(path);
        if (run.out == expected) continue;
        std::istringstream want(expected), got(run.out);
        std::string a, b;
        int line = 1;
        while (std::getline(want, a) && std::getline(got, b) && a == b) line++;
        ADD_FAILURE() << c.file << " differs first at line " << line << ":\n- " << a << "\n+ " << b
                      << "\n(after a deliberate change of the sound, run with TW_UPDATE_TRACES=1 and review the diff)";
    }
}

// --rules and --separation reach the engine: the trackers' rules change the trace of a song whose arpeggio they
// play in another order, and separation 0 writes the same value to both sides of every frame.
TEST(Twrender, RulesAndSeparationOptions) {
    std::string arpeggio =
        writeFile("arp.xm", modwriter::writeXm(xmSong({{0, 0, kC4, 1, 0, MOD_FX_ARPEGGIO, 0x48}}, 1, 1, 8)));
    ToolRun own = twrender("--trace " + arpeggio), spec = twrender("--rules spec --trace " + arpeggio);
    ToolRun tracker = twrender("--rules tracker --trace " + arpeggio);
    EXPECT_EQ(own.exitCode, 0);
    EXPECT_EQ(tracker.exitCode, 0);
    EXPECT_EQ(own.out, spec.out);
    EXPECT_NE(own.out, tracker.out);
    // Tick 1 of speed 8: the engine plays base + 8 (period 4608 - 8 * 64), the tracker base + 4.
    EXPECT_NE(own.out.find("  0   0  1 | 4096.000"), std::string::npos) << own.out;
    EXPECT_NE(tracker.out.find("  0   0  1 | 4352.000"), std::string::npos) << tracker.out;

    modwriter::ModSong song;  // MOD channels start hard left and right
    song.samples = {modwriter::modSample(std::vector<int8_t>(2000, 50))};
    song.patterns = {{{0, 0, 428, 1, 0, 0, 0}, {0, 1, 320, 1, 0, MOD_FX_SET_VOLUME, 0x20}}};
    std::string mod = writeFile("pans.mod", modwriter::writeMod(song));
    for (int separation : {0, 100}) {
        std::string wav = tempPath("sep.wav");
        ToolRun run = twrender("--separation " + std::to_string(separation) + " -t 0.2 -o " + wav + " " + mod);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::string data = slurp(wav);
        size_t same = 0, frames = (data.size() - 44) / 4;
        for (size_t i = 44; i + 3 < data.size(); i += 4) same += data.compare(i, 2, data, i + 2, 2) == 0;
        if (separation == 0)
            EXPECT_EQ(same, frames);
        else
            EXPECT_LT(same, frames / 2);
    }
}

// Every refused argument is named with its reason (exit 2); a song that cannot be read or rendered says why
// in one line (exit 1).
TEST(Twrender, ExitCodes) {
    std::string xm = writeFile("short.xm", modwriter::writeXm(shortXm()));
    std::string text = writeFile("text.mod", modwriter::Bytes(2000, 'a'));
    const std::string tryHelp = "\nTry 'twrender --help' for more information.\n";
    struct Case {
        std::string arguments;
        int exitCode;
        std::string err;  // what standard error shows
    } cases[] = {
        {"", 2, "twrender: no song given" + tryHelp},
        {"-x " + xm, 2, "twrender: -x: unknown option" + tryHelp},
        {"-r 0 " + xm, 2, "twrender: -r 0: the rate is a whole number of Hz from 8000 to 192000" + tryHelp},
        {"-r 1 " + xm, 2, "twrender: -r 1: the rate is a whole number of Hz from 8000 to 192000" + tryHelp},
        {"-r 192001 " + xm, 2, "twrender: -r 192001: the rate is a whole number of Hz from 8000 to 192000" + tryHelp},
        {"-r 44k " + xm, 2, "twrender: -r 44k: the rate is a whole number of Hz from 8000 to 192000" + tryHelp},
        {"-t abc " + xm, 2, "twrender: -t abc: the length is a number of seconds from 0 to 86400" + tryHelp},
        {"-t -1 " + xm, 2, "twrender: -t -1: the length is a number of seconds from 0 to 86400" + tryHelp},
        {"-t nan " + xm, 2, "twrender: -t nan: the length is a number of seconds from 0 to 86400" + tryHelp},
        {"-t 30000 -o " + tempPath("long.wav") + " " + xm, 2,
         "twrender: -t 30000: a WAV file holds at most 24347 s at 44100 Hz" + tryHelp},
        {xm + " " + text, 2, "twrender: " + text + ": one song at a time (" + xm + " is already given)" + tryHelp},
        {xm + " -o", 2, "twrender: -o needs a file name (or - for standard output)" + tryHelp},
        {"--rules " + xm, 2, "twrender: --rules " + xm + ": the rules are tracker or spec" + tryHelp},
        {"--rules foo " + xm, 2, "twrender: --rules foo: the rules are tracker or spec" + tryHelp},
        {"--separation 101 " + xm, 2,
         "twrender: --separation 101: the separation is a whole percentage from 0 to 100" + tryHelp},
        {"--separation half " + xm, 2,
         "twrender: --separation half: the separation is a whole percentage from 0 to 100" + tryHelp},
        {tempPath("missing.xm"), 1, "twrender: cannot read " + tempPath("missing.xm") + ": no such file\n"},
        {tempPath(""), 1, "twrender: cannot read " + tempPath("") + ": not a regular file (a directory)\n"},
        {text, 1, "twrender: " + text + ": not a MOD, XM, S3M or IT file the engine accepts\n"},
        {"-q -o /nonexistent-dir/out.wav " + xm, 1,
         "twrender: cannot write /nonexistent-dir/out.wav: No such file or directory\n"},
        {"-q -o /dev/full " + xm, 1, "twrender: cannot write /dev/full: No space left on device\n"},
        {"-q -o " + tempPath("") + " " + xm, 1, "twrender: cannot write " + tempPath("") + ": Is a directory\n"},
        {"--help", 0, ""},
    };
    for (const Case& c : cases) {
        ToolRun run = twrender(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
        EXPECT_EQ(run.err, c.err) << c.arguments;
    }
}

// What the tool says beside the facts: options that do nothing in their company, the line at the end saying what
// was written, its version; -q keeps it to errors.
TEST(Twrender, SaysWhatItDidAndWhatDidNothing) {
    std::string xm = writeFile("short.xm", modwriter::writeXm(shortXm()));
    std::string wav = tempPath("said.wav");
    const struct {
        std::string arguments;
        std::string err;
        bool facts;
    } cases[] = {
        {"--loop " + xm,
         "twrender: --loop does nothing without -t: the rendering follows the song until it ends or is about to "
         "repeat a row\n",
         true},
        {"-t 2 -r 8000 --separation 50 " + xm,
         "twrender: -t does nothing without -o or --trace\ntwrender: -r does nothing without -o or --trace\n"
         "twrender: --separation does nothing without -o or --trace\n",
         true},
        {"-r 22050 -o " + wav + " " + xm,
         "twrender: wrote " + wav + ": 0.960 s (21168 frames at 22050 Hz), peak -8.2 dBFS\n", true},
        {"-q -t 0.5 -o " + wav + " " + xm, "", false},
        {"-t 0 -o " + wav + " " + xm, "twrender: wrote " + wav + ": 0.000 s (0 frames at 44100 Hz), silent\n", true},
    };
    for (const auto& c : cases) {
        ToolRun run = twrender(c.arguments);
        EXPECT_EQ(run.exitCode, 0) << c.arguments;
        EXPECT_EQ(run.err, c.err) << c.arguments;
        EXPECT_EQ(run.out.rfind("format: XM\n", 0) == 0, c.facts) << c.arguments;
    }
    ToolRun version = twrender("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("twrender (tonewanderer) ", 0), 0u) << version.out;
}

// A song piped in and the WAV piped out give the same bytes as a rendering from a file into a file, and the facts
// then go to standard error, away from the WAV; -o naming standard output by another name does the same.
TEST(Twrender, ReadsStandardInputAndWritesStandardOutput) {
    std::string xm = writeFile("short.xm", modwriter::writeXm(shortXm()));
    std::string wav = tempPath("file.wav");
    ToolRun file = twrender("-t 1.5 -o " + wav + " " + xm);
    ASSERT_EQ(file.exitCode, 0) << file.err;
    const std::string expected = slurp(wav);
    ASSERT_EQ(expected.size(), 44u + 4u * 66150);
    for (const char* out : {"-", "/dev/stdout"}) {
        ToolRun piped = shell("cat " + xm + " | twrender -t 1.5 -o " + std::string(out) + " - | cat");
        EXPECT_EQ(piped.exitCode, 0) << out << piped.err;
        EXPECT_TRUE(piped.out == expected) << out << ": " << piped.out.size() << " bytes";
        EXPECT_EQ(piped.err.rfind("format: XM\nname: short song\n", 0), 0u) << out << piped.err;
        EXPECT_NE(piped.err.find("twrender: wrote standard output: 1.500 s"), std::string::npos) << piped.err;
    }
    ToolRun facts = shell("twrender - <" + xm);
    EXPECT_EQ(facts.out, twrender(xm).out) << "a song from standard input has the same facts";
}

// A rendering that is refused or fails leaves an existing file of the name byte for byte, and no temporary file
// beside it; one that succeeds replaces it whole, keeping its permissions.
TEST(Twrender, ARenderingThatFailsLeavesTheFileAlone) {
    std::string xm = writeFile("short.xm", modwriter::writeXm(shortXm()));
    modwriter::XmSong song = xmSong({{0, 0, kC4, 1, 0, 0, 0}}, 1, 1600, 31);  // more than an hour long
    song.tempo = 32;
    std::string endless = writeFile("endless.xm", modwriter::writeXm(song));
    std::string text = writeFile("text.mod", modwriter::Bytes(2000, 'a'));
    ScratchFolder folder;
    const std::string wav = folder.at("kept.wav");
    for (const std::string& arguments : {"-t 30000 " + xm, endless, text, tempPath("missing.xm"), "-r 1 " + xm}) {
        std::ofstream(wav, std::ios::binary) << "an earlier take";
        ToolRun run = twrender("-o " + wav + " " + arguments);
        EXPECT_NE(run.exitCode, 0) << arguments;
        EXPECT_EQ(slurp(wav), "an earlier take") << arguments;
        EXPECT_EQ(shell("ls -A " + folder.path).out, "kept.wav\n") << arguments;
    }
    ASSERT_EQ(chmod(wav.c_str(), 0640), 0);
    ToolRun run = twrender("-q -t 0.1 -o " + wav + " " + xm);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(slurp(wav).size(), 44u + 4u * 4410);
    struct stat st;
    ASSERT_EQ(stat(wav.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(shell("ls -A " + folder.path).out, "kept.wav\n");
}

}  // namespace

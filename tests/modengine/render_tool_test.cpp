// twrender as a user runs it: the facts it prints, the WAV files it writes, and its exit codes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/modengine/player_support.h"

namespace {

using namespace player;

struct ToolRun {
  int exitCode;
  std::string out, err;
};

// One set of files per process: test processes may run side by side.
std::string tempPath(const std::string &name) {
  return ::testing::TempDir() + "twrender_test_" + std::to_string(getpid()) + "_" + name;
}

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ToolRun twrender(const std::string &arguments) {
  std::string out = tempPath("stdout"), err = tempPath("stderr");
  std::string command = std::string(TWRENDER_PATH) + " " + arguments + " >" + out + " 2>" + err;
  int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

std::string writeFile(const std::string &name, const modwriter::Bytes &bytes) {
  std::string path = tempPath(name);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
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

uint32_t le32(const std::string &s, size_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 | static_cast<uint8_t>(s[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

TEST(Twrender, PrintsTheSongsFacts) {
  std::string xm = writeFile("short.xm", modwriter::writeXm(shortXm()));
  ToolRun run = twrender(xm);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out,
            "format: XM\nname: short song\nchannels: 2\norders: 2\npatterns: 2\ninstruments: 1\n"
            "frequency_table: linear\nduration_seconds: 0.960\n");
  EXPECT_EQ(run.err, "");

  modwriter::ModSong song;
  song.name = "tiny mod";
  song.samples = {modwriter::modSample(std::vector<int8_t>(100, 50))};
  song.patterns = {{{0, 0, 428, 1, 0, 0, 0}, {10, 0, 0, 0, 0, 0x0D, 0}}};
  ToolRun mod = twrender(writeFile("tiny.mod", modwriter::writeMod(song)));
  EXPECT_EQ(mod.exitCode, 0);
  EXPECT_EQ(mod.out,
            "format: MOD\nname: tiny mod\nchannels: 4\norders: 1\npatterns: 1\ninstruments: 31\n"
            "frequency_table: amiga\nduration_seconds: 1.320\n");  // 11 rows of 6 ticks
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
  for (const Case &c : cases) {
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

TEST(Twrender, SongsThatNeverEnd) {
  // B00 on the only order: with song looping off the jump is still taken (it does not go backwards).
  std::string endless = writeFile("endless.xm", modwriter::writeXm(xmSong({{0, 0, kC4, 1, 0, 0x0B, 0}}, 1, 1, 1)));
  ToolRun facts = twrender(endless);
  EXPECT_EQ(facts.exitCode, 0);
  EXPECT_NE(facts.out.find("duration_seconds: endless\n"), std::string::npos);
  ToolRun untilEnd = twrender("-o " + tempPath("endless.wav") + " " + endless);
  EXPECT_EQ(untilEnd.exitCode, 1);
  EXPECT_NE(untilEnd.err.find("give -t"), std::string::npos);
  ToolRun timed = twrender("-t 0.5 -o " + tempPath("endless.wav") + " " + endless);
  EXPECT_EQ(timed.exitCode, 0);
  EXPECT_EQ(slurp(tempPath("endless.wav")).size(), 44u + 4u * 22050);
}

TEST(Twrender, ExitCodes) {
  std::string xm = writeFile("short.xm", modwriter::writeXm(shortXm()));
  std::string text = writeFile("text.mod", modwriter::Bytes(2000, 'a'));
  struct Case {
    std::string arguments;
    int exitCode;
    std::string err;  // the start of what standard error shows
  } cases[] = {
      {"", 2, "usage: twrender"},
      {"-x " + xm, 2, "usage: twrender"},
      {"-r 0 " + xm, 2, "usage: twrender"},
      {"-r 44k " + xm, 2, "usage: twrender"},
      {"-t -1 " + xm, 2, "usage: twrender"},
      {"-t nan " + xm, 2, "usage: twrender"},
      {xm + " " + xm, 2, "usage: twrender"},
      {xm + " -o", 2, "usage: twrender"},
      {tempPath("missing.xm"), 1, "twrender: cannot read "},
      {text, 1, "twrender: " + text + ": not a MOD or XM file the engine accepts"},
      {"-o /nonexistent-dir/out.wav " + xm, 1, "twrender: cannot write /nonexistent-dir/out.wav"},
      {"--help", 0, ""},
  };
  for (const Case &c : cases) {
    ToolRun run = twrender(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << c.arguments;
    if (c.exitCode == 1) {
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.arguments;
    }
  }
}

}  // namespace

// Recording: the option is taken out of the arguments before the command-line parser sees them, and the sound
// device is routed through a tee for this run only, never into the user's allegro.cfg.
#include <allegro.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <string>
#include <vector>

#include "shell/record.h"
#include "sound/allegro_config.h"
#include "tests/support/scratch_folder.h"

namespace {

TEST(RecordOption, IsTakenOutOfTheArguments) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> left;
        const char* file;
        bool missing;
    } cases[] = {
        {{"-NB", "a.wav"}, {"-NB", "a.wav"}, nullptr, false},
        {{"--record", "take.wav", "-NB"}, {"-NB"}, "take.wav", false},
        {{"x.xm", "--record=take.wav"}, {"x.xm"}, "take.wav", false},
        {{"--record", "one.wav", "--record", "two.wav"}, {}, "two.wav", false},
        {{"--record", "-NB"}, {}, "-NB", false},  // the next word is the file, whatever it looks like
        {{"-NB", "--record"}, {"-NB"}, nullptr, true},
        {{"--record="}, {}, nullptr, true},
        {{"--recording", "x"}, {"--recording", "x"}, nullptr, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> storage = c.args;
        storage.insert(storage.begin(), "tw");
        std::vector<char*> argv;
        for (std::string& a : storage) argv.push_back(a.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(storage.size());
        bool missing = false;
        const char* file = takeRecordOption(&argc, argv.data(), &missing);
        std::vector<std::string> left(argv.begin() + 1, argv.begin() + argc);
        EXPECT_EQ(left, c.left) << c.args.size() << " args";
        EXPECT_EQ(argv[argc], nullptr);
        EXPECT_EQ(file == nullptr ? std::string("(none)") : std::string(file),
                  c.file == nullptr ? std::string("(none)") : std::string(c.file));
        EXPECT_EQ(missing, c.missing);
    }
}

std::string contents(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Allegro with a user's allegro.cfg (found through ALLEGRO) naming a sound device of its own.
class RecordRouting : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.empty());
        cfg_ = dir_ + "/allegro.cfg";
        std::ofstream(cfg_) << "[sound]\nalsa_device = pulse\n[system]\nkeyboard = us\n";
        setenv("ALLEGRO", dir_.c_str(), 1);
        // Allegro installed by an earlier test of this process would keep its own configuration: taken down first.
        if (system_driver != nullptr) allegro_exit();
        ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, nullptr), 0);
    }
    void TearDown() override {
        allegro_exit();  // writes changed configuration back, if anything had changed it
        EXPECT_EQ(contents(cfg_), "[sound]\nalsa_device = pulse\n[system]\nkeyboard = us\n");
        unsetenv("ALLEGRO");
    }
    static std::string device() { return get_config_string("sound", "alsa_device", "(none)"); }
    ScratchFolder scratch_;
    const std::string dir_ = scratch_.path;
    std::string cfg_;
};

TEST_F(RecordRouting, WrapsTheDeviceInATeeForThisRunOnly) {
    std::string take = dir_ + "/take.wav";
    ASSERT_TRUE(routeSoundToRecording(take.c_str()));
    EXPECT_EQ(device(), "tee:pulse,'" + take + "',wav");
    EXPECT_EQ(access(take.c_str(), W_OK), 0);

    // A device with arguments of its own is quoted whole; values set beside it are kept.
    overrideAllegroConfig("sound", "quality", "2");
    ASSERT_TRUE(routeSoundToRecording((dir_ + "/second.wav").c_str()));
    EXPECT_EQ(device(), "tee:\"tee:pulse,'" + take + "',wav\",'" + dir_ + "/second.wav',wav");
    EXPECT_EQ(get_config_int("sound", "quality", 0), 2);
    EXPECT_STREQ(get_config_string("system", "keyboard", ""), "us");
}

TEST_F(RecordRouting, AFileThatCannotBeWrittenLeavesTheDeviceAlone) {
    const std::string names[] = {dir_ + "/no/such/folder/take.wav", dir_ + "/it's.wav", dir_};
    for (const std::string& name : names) {
        EXPECT_FALSE(routeSoundToRecording(name.c_str())) << name;
        EXPECT_EQ(device(), "pulse") << name;
    }
    EXPECT_NE(access((dir_ + "/it's.wav").c_str(), F_OK), 0);
}

}  // namespace

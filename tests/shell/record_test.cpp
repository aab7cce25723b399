// Recording: the option is taken out of the arguments before the command-line parser sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/record.h"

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

}  // namespace

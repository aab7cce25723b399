// The mailbox: the file is read whole, handed over as text and deleted; no file means no text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "shell/receiver.h"

namespace {

class Mailbox : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        home = cwd;
        dir = ::testing::TempDir() + "mailbox_" + std::to_string(getpid());
        mkdir(dir.c_str(), 0755);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        mkdir("temp", 0755);
    }
    void TearDown() override {
        std::remove(kMailboxPath);
        rmdir("temp");
        ASSERT_EQ(chdir(home.c_str()), 0);
        rmdir(dir.c_str());
    }
    void post(const std::string& bytes) {
        FILE* f = std::fopen(kMailboxPath, "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    bool mailboxExists() { return access(kMailboxPath, F_OK) == 0; }

    std::string home, dir;
};

TEST_F(Mailbox, ReadsTheWholeFileAndDeletesIt) {
    StringReceiver r;
    EXPECT_EQ(r.receive(), nullptr);

    const struct {
        std::string bytes;
        int length;
        std::string text;
    } cases[] = {
        {"3 ./data/s5.wav", 15, "3 ./data/s5.wav"},
        {"1 x.wav\r\n", 9, "1 x.wav\r\n"},          // taken unchanged, line end included
        {std::string("2 a\0b.wav", 9), 9, "2 a"},    // a NUL ends the text early
        {"", 0, ""},                                // an empty file still gives a text
        {std::string(10000, 'x'), 10000, std::string(10000, 'x')},  // grows past 4096 bytes
        {std::string(8192, 'y'), 8192, std::string(8192, 'y')},     // an exact multiple of the step
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        post(c.bytes);
        const char* text = r.receive();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(r.length, c.length);
        EXPECT_EQ(std::string(text), c.text);
        EXPECT_FALSE(mailboxExists());
    }
    const char* last = r.buffer;
    EXPECT_EQ(r.receive(), nullptr) << "no file: nothing";
    EXPECT_EQ(r.buffer, last) << "the previous text is kept";
}

}  // namespace

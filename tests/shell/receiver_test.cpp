// The mailbox: the file's first 4096 bytes are handed over as text and the file is deleted; no file means no
// text, and whatever is not a regular file (a FIFO, a device, a directory) is deleted unread.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "shell/receiver.h"
#include "tests/support/scratch_folder.h"

namespace {

class Mailbox : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        home = cwd;
        ASSERT_EQ(chdir(scratch.path.c_str()), 0);
        mkdir("temp", 0755);
    }
    void TearDown() override {
        std::remove(kMailboxPath);
        rmdir("temp");
        ASSERT_EQ(chdir(home.c_str()), 0);
    }
    void post(const std::string& bytes) {
        FILE* f = std::fopen(kMailboxPath, "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    bool mailboxExists() { return access(kMailboxPath, F_OK) == 0; }

    ScratchFolder scratch;
    std::string home;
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
        {"1 x.wav\r\n", 9, "1 x.wav\r\n"},                        // taken unchanged, line end included
        {std::string("2 a\0b.wav", 9), 9, "2 a"},                 // a NUL ends the text early
        {"", 0, ""},                                              // an empty file still gives a text
        {std::string(4096, 'y'), 4096, std::string(4096, 'y')},   // exactly the part that is read
        {std::string(10000, 'x'), 4096, std::string(4096, 'x')},  // only the first 4096 bytes are read
        {"4 a.wav" + std::string(1, '\0') + std::string(9000, 'z'), 4096, "4 a.wav"},  // still ended by its NUL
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

TEST_F(Mailbox, WhatIsNotAFileIsDeletedUnread) {
    StringReceiver r;
    post("2 kept.wav");
    ASSERT_NE(r.receive(), nullptr);
    const struct {
        const char* what;
        int (*make)();
    } cases[] = {
        {"a FIFO without a writer", [] { return mkfifo(kMailboxPath, 0600); }},
        {"a link to /dev/zero", [] { return symlink("/dev/zero", kMailboxPath); }},
        {"a directory", [] { return mkdir(kMailboxPath, 0755); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.make(), 0);
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(r.receive(), nullptr);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
        EXPECT_FALSE(mailboxExists());
        EXPECT_STREQ(r.buffer, "2 kept.wav") << "the previous text is kept";
    }
}

}  // namespace

// Reading files named from outside: only regular files are read, never more than the cap, and nothing that a
// FIFO or a device could hold up or flood is ever read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fileread/bounded_read.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

class BoundedRead : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& bytes) {
        std::string path = dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f != nullptr) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return path;
    }
    ScratchFolder scratch;
    const std::string dir = scratch.path;
};

const char* nameOf(ReadResult r) {
    switch (r) {
    case ReadResult::ok: return "ok";
    case ReadResult::cannotOpen: return "cannotOpen";
    case ReadResult::notRegularFile: return "notRegularFile";
    case ReadResult::tooLarge: return "tooLarge";
    case ReadResult::readFailed: return "readFailed";
    }
    return "?";
}

TEST_F(BoundedRead, OnlyRegularFilesWithinTheCap) {
    constexpr size_t cap = 100;
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string zeroLink = dir + "/zero";
    fs::create_symlink("/dev/zero", zeroLink);
    const std::string sparse = write("sparse", "head");
    fs::resize_file(sparse, std::uintmax_t{1} << 34);  // 16 GiB of hole: never read whole
    const std::string text = write("text", "some text");
    fs::create_symlink(text, dir + "/link");

    const struct {
        std::string what, path;
        ReadResult whole;
        size_t wholeBytes;
        ReadResult head;
        size_t headBytes;
        std::string why;  // what a message says of it
    } cases[] = {
        {"a small file", text, ReadResult::ok, 9, ReadResult::ok, 9, ""},
        {"a link to it", dir + "/link", ReadResult::ok, 9, ReadResult::ok, 9, ""},
        {"an empty file", write("empty", ""), ReadResult::ok, 0, ReadResult::ok, 0, "empty"},
        {"exactly the cap", write("cap", std::string(cap, 'c')), ReadResult::ok, cap, ReadResult::ok, cap, ""},
        {"one byte more", write("cap1", std::string(cap + 1, 'c')), ReadResult::tooLarge, 0, ReadResult::ok, cap,
         "larger than 100 bytes"},
        {"a sparse 16 GiB file", sparse, ReadResult::tooLarge, 0, ReadResult::ok, cap, "larger than 100 bytes"},
        {"a missing file", dir + "/missing", ReadResult::cannotOpen, 0, ReadResult::cannotOpen, 0, "no such file"},
        {"a path through a file", text + "/x", ReadResult::cannotOpen, 0, ReadResult::cannotOpen, 0, "no such file"},
        {"a FIFO without a writer", fifo, ReadResult::notRegularFile, 0, ReadResult::notRegularFile, 0,
         "not a regular file (a FIFO)"},
        {"a link to /dev/zero", zeroLink, ReadResult::notRegularFile, 0, ReadResult::notRegularFile, 0,
         "not a regular file (a device)"},
        {"a directory", dir, ReadResult::notRegularFile, 0, ReadResult::notRegularFile, 0,
         "not a regular file (a directory)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> bytes(7, 'x');  // whatever was in it is replaced
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_STREQ(nameOf(readWholeFile(c.path.c_str(), cap, bytes)), nameOf(c.whole));
        EXPECT_EQ(bytes.size(), c.wholeBytes);
        EXPECT_STREQ(nameOf(readFileHead(c.path.c_str(), cap, bytes)), nameOf(c.head));
        EXPECT_EQ(bytes.size(), c.headBytes);
        if (c.headBytes > 0) {
            EXPECT_EQ(bytes[0], c.path == sparse ? 'h' : (c.headBytes == 9 ? 's' : 'c'));
        }
        EXPECT_EQ(whyUnreadable(c.path.c_str(), cap), c.why);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << "nothing waits or reads long";
    }
    std::vector<unsigned char> none;
    EXPECT_EQ(readWholeFile(nullptr, cap, none), ReadResult::cannotOpen);
    EXPECT_EQ(whyUnreadable(text.c_str(), std::size_t{64} << 20), "");
    EXPECT_EQ(whyUnreadable(sparse.c_str(), std::size_t{64} << 20), "larger than 64 MiB");
}

// Permissions hold only for a user other than root.
TEST_F(BoundedRead, AFileWithoutReadPermissionSaysSo) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const std::string locked = write("locked", "secret");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    EXPECT_EQ(whyUnreadable(locked.c_str(), 100), "not readable (Permission denied)");
}

}  // namespace

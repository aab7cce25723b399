// The installed data folder: where it is found from the program's path, and which slot names it serves.
#include <allegro.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "program/settings.h"
#include "shell/data_dir.h"
#include "tests/support/scratch_folder.h"

namespace {

TEST(DataDir, SitsBesideTheProgramsFolderOrInsideTheBuildFolder) {
    const struct {
        const char* exe;
        const char* installed;
        const char* built;
    } cases[] = {
        {"/usr/bin/tonewanderer", "/usr/share/tonewanderer", "/usr/bin/share/tonewanderer"},
        {"/opt/tw/bin/tonewanderer", "/opt/tw/share/tonewanderer", "/opt/tw/bin/share/tonewanderer"},
        {"/home/me/unpacked/usr/bin/tonewanderer", "/home/me/unpacked/usr/share/tonewanderer",
         "/home/me/unpacked/usr/bin/share/tonewanderer"},
        {"/src/tw/build/tonewanderer", "/src/tw/share/tonewanderer", "/src/tw/build/share/tonewanderer"},
        {"/tonewanderer", "/share/tonewanderer", "/share/tonewanderer"},
        {"tonewanderer", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dataDirBeside(c.exe), c.installed) << c.exe;
        EXPECT_EQ(buildDataDirBeside(c.exe), c.built) << c.exe;
    }
}

// The test program lives in the build folder beside the instrument, whose data the build writes there: a built
// program run from any folder finds its data as an installed one does.
TEST(DataDir, TheProgramInTheBuildFolderFindsTheBuildsData) {
    std::string dir = installedDataDir();
    ASSERT_NE(dir, "");
    EXPECT_EQ(access((dir + "/demo.xm").c_str(), R_OK), 0) << dir;
}

// A working directory and an installed data folder, each with some files, made for one test.
class InstalledData : public ::testing::Test {
protected:
    void SetUp() override {
        set_uformat(U_ASCII);
        ASSERT_FALSE(root_.empty());
        ASSERT_EQ(getcwd(oldCwd_, sizeof oldCwd_), oldCwd_);
        for (const char* d : {"/work", "/work/data", "/share"}) mkdir((root_ + d).c_str(), 0755);
        for (const char* f : {"/work/data/s2.wav", "/share/s1.wav", "/share/s2.wav", "/share/demo.xm"})
            touch(root_ + f);
        ASSERT_EQ(chdir((root_ + "/work").c_str()), 0);
        setDefaultSettings(s_);
    }
    void TearDown() override { ASSERT_EQ(chdir(oldCwd_), 0); }
    static void touch(const std::string& path) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        std::fclose(f);
    }
    void name(int slot, const std::string& fileName) {
        std::snprintf(s_.fileName[slot], kFileNameSize, "%s", fileName.c_str());
        refreshDisplayName(s_, slot);
    }
    ScratchFolder scratch_;
    const std::string root_ = scratch_.path;
    char oldCwd_[4096];
    GSettings s_;
};

TEST_F(InstalledData, MissingNamesInTheDataFolderComeFromIt) {
    name(2, "data/demo.xm");
    name(3, "./data/nowhere.wav");
    name(4, "demo.xm");
    name(5, "./data/");
    name(8, "./data/s1.wav");  // slots beyond 8 are never loaded
    useInstalledData(s_, root_ + "/share");
    const struct {
        int slot;
        std::string fileName;
        const char* displayName;
    } want[] = {
        {0, root_ + "/share/s1.wav", "s1.wav"},  // missing in ./data: the installed one
        {1, "./data/s2.wav", "s2.wav"},          // present in ./data: the user's own wins
        {2, root_ + "/share/demo.xm", "demo.xm"},
        {3, "./data/nowhere.wav", "nowhere.wav"},  // missing in both: left for the loader to report
        {4, "demo.xm", "demo.xm"},                 // not in the data folder: never looked up
        {5, "./data/", ""},
        {6, "./data/s7.wav", "s7.wav"},
        {8, "./data/s1.wav", "s1.wav"},
    };
    for (const auto& w : want) {
        EXPECT_EQ(s_.fileName[w.slot], w.fileName) << "slot " << w.slot + 1;
        EXPECT_STREQ(s_.displayName[w.slot], w.displayName) << "slot " << w.slot + 1;
    }
}

TEST_F(InstalledData, ANameThatWouldNotFitItsEntryIsLeftAlone) {
    std::string deep = root_ + "/share/" + std::string(240, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    touch(deep + "/s1.wav");
    useInstalledData(s_, deep);
    EXPECT_STREQ(s_.fileName[0], "./data/s1.wav");
    useInstalledData(s_, "");
    EXPECT_STREQ(s_.fileName[0], "./data/s1.wav");
}

}  // namespace

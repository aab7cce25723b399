#include "tests/instruments/instruments_test_support.h"

#include <allegro.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace {

class AllegroWithoutDevices : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0); }
};

const auto* const allegroEnvironment = ::testing::AddGlobalTestEnvironment(new AllegroWithoutDevices);

}  // namespace

void ScratchFolderTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "twinstr-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
}

void ScratchFolderTest::TearDown() {
    if (!folder.empty()) std::filesystem::remove_all(folder);
}

std::string ScratchFolderTest::file(const std::string& name, const testwav::Bytes& bytes) {
    std::string path = folder + "/" + name;
    EXPECT_TRUE(testwav::writeFile(path, bytes)) << path;
    return path;
}

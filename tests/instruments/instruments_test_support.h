// Shared pieces of the instrument tests: Allegro without screen or sound card (its null sound driver still hands
// out sample voices and audio streams), and a scratch folder per test for the files a test writes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/instruments/wav_writer.h"

class ScratchFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes `bytes` to a file of that name in the scratch folder and gives its path.
    std::string file(const std::string& name, const testwav::Bytes& bytes);
    std::string folder;
};

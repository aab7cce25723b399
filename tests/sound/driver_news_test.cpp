// The driver's lines reach standard output on the main thread in the order posted, each once; a burst beyond the
// slots while nothing prints loses the newest lines, never an older one or a line's end.
#include <gtest/gtest.h>

#include <string>

#include "sound/driver_news.h"

namespace {

std::string printed() {
    testing::internal::CaptureStdout();
    printDriverNews();
    return testing::internal::GetCapturedStdout();
}

TEST(DriverNews, PrintsEachLineOnceInOrder) {
    postDriverNews("sound: PipeWire lost (%s), trying again", "the daemon went away");
    postDriverNews("sound: PipeWire back");
    EXPECT_EQ(printed(), "sound: PipeWire lost (the daemon went away), trying again\nsound: PipeWire back\n");
    EXPECT_EQ(printed(), "");
}

TEST(DriverNews, ABurstKeepsTheOldestLinesAndStaysUsable) {
    for (int i = 0; i < 12; ++i) postDriverNews("line %d", i);
    EXPECT_EQ(printed(), "line 0\nline 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7\n");
    postDriverNews("%s", std::string(400, 'x').c_str());  // cut to the slot, still one line
    EXPECT_EQ(printed(), std::string(255, 'x') + "\n");
}

}  // namespace

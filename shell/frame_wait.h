// The frame loop's wait between frames, which the display's pacing calls: the heart of the path from the hand to
// the ear, since the raw mouse reports that come while it waits are handed to the held slots at once.
#pragma once

#include <cstdint>

// Waits for the monotonic clock to reach due (ns). A due already past reads the window's input and returns.
void waitForFrame(std::int64_t due);

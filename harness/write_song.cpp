// Writes one of the module writer's test songs to a file, for scenarios that play a module in a slot.
// Usage: twwritesong OUT.mod | OUT.xm [large] | OUT.s3m   (the extension chooses the format; "large" gives the
// tests' biggest XM song, about 5 MB, instead of the small one; the S3M song is one steady tone, a 64-frame sine
// looped at C4 speed 8363, 130.7 Hz, so that its pitch can be measured)
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tests/support/fixtures.h"

namespace {

modwriter::S3mSong steadyS3m() {
    modwriter::S3mSong song;
    song.name = "steady tone";
    song.channelTypes = {0};
    song.masterVolume = 0x30;  // mono: the channel plays in the centre
    song.patterns = {{{0, 0, 49, 1, 0, 0, 0}}};
    modwriter::S3mSample sine;
    for (int i = 0; i < 64; i++) sine.frames.push_back(static_cast<int>(std::lround(100 * std::sin(i * M_PI / 32))));
    sine.loop = true;
    sine.loopEnd = 64;
    song.instruments = {sine};
    return song;
}

}  // namespace

int main(int argc, char** argv) {
    const bool large = argc == 3 && std::strcmp(argv[2], "large") == 0;
    const char* dot = argc >= 2 ? std::strrchr(argv[1], '.') : nullptr;
    bool xm = dot != nullptr && (std::strcmp(dot, ".xm") == 0 || std::strcmp(dot, ".XM") == 0);
    bool s3m = dot != nullptr && (std::strcmp(dot, ".s3m") == 0 || std::strcmp(dot, ".S3M") == 0);
    if ((argc != 2 && !large) || (large && !xm)) {
        std::fprintf(stderr, "usage: twwritesong OUT.mod|OUT.xm|OUT.s3m, or twwritesong OUT.xm large\n");
        return 2;
    }
    modwriter::Bytes bytes = large ? modwriter::writeXm(fixtures::largeXm())
                             : xm  ? modwriter::writeXm(fixtures::richXm())
                             : s3m ? modwriter::writeS3m(steadyS3m())
                                   : modwriter::writeMod(fixtures::richMod());
    FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr) return 1;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
}

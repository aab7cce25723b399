// Writes the fuzz corpus's seeds, made by the module writer, into the directory given on the command line.
#include <cstdio>
#include <string>

#include "tests/support/fixtures.h"

using namespace modwriter;

namespace {

bool save(const std::string& dir, const std::string& name, const Bytes& bytes) {
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: %s <seed directory>\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    bool ok = save(dir, "rich.xm", writeXm(fixtures::richXm()));
    ok &= save(dir, "rich.mod", writeMod(fixtures::richMod()));

    XmSong wide = fixtures::richXm();
    wide.channels = 32;
    wide.patterns[0].rows = 2;
    wide.patterns[1].packed = Bytes{0x31, 1, 0x20, 0x0A, 0x0F, 0x83, 0x31, 0x02, 0x80, 0x9F};
    ok &= save(dir, "packed.xm", writeXm(wide));

    XmSample pingpong;
    pingpong.frames = {0, 40, 80, 120, 80, 40, 0, -40};
    pingpong.loop = 2;
    pingpong.loopStart = 2;
    pingpong.loopLength = 4;
    ok &= save(dir, "pingpong.xm", writeXm(fixtures::xmWithSample(pingpong)));

    ModSong old = fixtures::richMod();
    old.signature = "N.T.";
    old.sampleHeaders = 15;
    ok &= save(dir, "old.mod", writeMod(old));

    ModSong eight = fixtures::richMod();
    eight.signature = "8CHN";
    eight.channels = 8;
    ok &= save(dir, "8chn.mod", writeMod(eight));

    ok &= save(dir, "golden.s3m", writeS3m(fixtures::goldenS3m()));
    S3mSong mono = fixtures::goldenS3m();  // signed samples, mono, one stereo sample, fast slides
    mono.masterVolume = 0x30;
    mono.sampleFormat = 1;
    mono.flags = 0x40;
    mono.panTable.reset();
    mono.instruments[1].right = mono.instruments[1].frames;
    ok &= save(dir, "mono.s3m", writeS3m(mono));
    return ok ? 0 : 1;
}

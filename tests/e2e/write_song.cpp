// Writes one of the module writer's test songs to a file, for scenarios that play a module in a slot.
// Usage: twwritesong OUT.mod | OUT.xm   (the extension chooses the format)
#include <cstdio>
#include <cstring>

#include "tests/support/fixtures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: twwritesong OUT.mod|OUT.xm\n");
        return 2;
    }
    const char* dot = std::strrchr(argv[1], '.');
    bool xm = dot != nullptr && (std::strcmp(dot, ".xm") == 0 || std::strcmp(dot, ".XM") == 0);
    modwriter::Bytes bytes = xm ? modwriter::writeXm(fixtures::richXm()) : modwriter::writeMod(fixtures::richMod());
    FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr) return 1;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
}

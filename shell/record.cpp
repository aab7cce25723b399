#include "shell/record.h"

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "sound/allegro_config.h"

namespace {

const char kOption[] = "--record";

// ALSA's device arguments are quoted strings: a name holding a quote or a backslash cannot be passed safely.
bool quotable(const char* s) { return std::strpbrk(s, "'\"\\") == nullptr; }

}  // namespace

const char* takeRecordOption(int* argc, char** argv, bool* missing) {
    const char* file = nullptr;
    *missing = false;
    int kept = 1;
    size_t n = std::strlen(kOption);
    for (int i = 1; i < *argc; ++i) {
        if (std::strcmp(argv[i], kOption) == 0) {
            if (i + 1 < *argc) {
                file = argv[++i];
            } else {
                *missing = true;
            }
        } else if (std::strncmp(argv[i], kOption, n) == 0 && argv[i][n] == '=') {
            file = argv[i] + n + 1;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argv[kept] = nullptr;
    *argc = kept;
    if (file != nullptr && file[0] == '\0') {
        file = nullptr;
        *missing = true;
    }
    return file;
}

bool routeSoundToRecording(const char* file) {
    if (!quotable(file)) {
        std::printf("cannot record into %s: the name must not hold a quote or a backslash\n", file);
        return false;
    }
    // Made here first, so a folder that is missing or not writable is reported now and the sound stays as it is.
    FILE* f = std::fopen(file, "wb");
    if (f == nullptr) {
        std::printf("cannot record into %s: %s\n", file, std::strerror(errno));
        return false;
    }
    std::fclose(f);
    // The device Allegro would open (an allegro.cfg may name one) becomes the tee's slave, quoted when its own
    // name has arguments.
    std::string slave = get_config_string("sound", "alsa_device", "default");
    if (slave.find_first_of("\"\\") != std::string::npos) {
        std::printf("cannot record into %s: the sound device %s cannot be wrapped\n", file, slave.c_str());
        return false;
    }
    if (slave.find_first_of(",'") != std::string::npos) slave = "\"" + slave + "\"";
    std::string device = "tee:" + slave + ",'" + file + "',wav";
    overrideAllegroConfig("sound", "alsa_device", device.c_str());
    std::printf("recording into %s\n", file);
    return true;
}

#include "shell/record.h"

#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "shell/allegro_config.h"

namespace {

const char kOption[] = "--record";

uint32_t getLe32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void putLe32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

bool writeLe32At(FILE* f, long offset, uint32_t value) {
    unsigned char bytes[4];
    putLe32(bytes, value);
    return std::fseek(f, offset, SEEK_SET) == 0 && std::fwrite(bytes, 1, 4, f) == 4;
}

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

bool fixWavSizes(const char* file) {
    FILE* f = std::fopen(file, "r+b");
    if (f == nullptr) return false;
    bool ok = false;
    unsigned char riff[12];
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long size = std::ftell(f);
        if (size >= 12 && std::fseek(f, 0, SEEK_SET) == 0 && std::fread(riff, 1, 12, f) == 12 &&
            std::memcmp(riff, "RIFF", 4) == 0 && std::memcmp(riff + 8, "WAVE", 4) == 0) {
            // Walk the chunks to "data"; a chunk size that runs past the end means the header is broken.
            long at = 12;
            unsigned char chunk[8];
            while (at + 8 <= size && std::fseek(f, at, SEEK_SET) == 0 && std::fread(chunk, 1, 8, f) == 8) {
                uint32_t length = getLe32(chunk + 4);
                if (std::memcmp(chunk, "data", 4) == 0) {
                    uint64_t data = static_cast<uint64_t>(size - at - 8);
                    if (data > 0xFFFFFFFFu - 36) data = 0xFFFFFFFFu - 36;
                    uint64_t whole = static_cast<uint64_t>(at) + data;
                    ok = (length == data || writeLe32At(f, at + 4, static_cast<uint32_t>(data))) &&
                         (getLe32(riff + 4) == whole || writeLe32At(f, 4, static_cast<uint32_t>(whole)));
                    break;
                }
                at += 8 + static_cast<long>(length) + (length & 1);
            }
        }
    }
    return std::fclose(f) == 0 && ok;
}

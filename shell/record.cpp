#include "shell/record.h"

#include <cstring>

namespace {

const char kOption[] = "--record";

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

// libFuzzer target: any command line, given as arguments separated by NUL bytes. Whatever the arguments, the
// settings keep the shapes the rest of the program relies on: every file name fits and ends in its entry, each
// display name points into its own entry, the key letters stay sixteen, rows 1..9, a sound buffer of at least
// 735 frames; and the echo begins with the argument count.
#include <allegro.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "program/settings.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

constexpr size_t kMaxArguments = 64;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    set_uformat(U_ASCII);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words(1, "tonewanderer");
    std::string word;
    for (size_t i = 0; i <= size && words.size() < kMaxArguments; ++i) {
        if (i == size || data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    static GSettings s;
    setDefaultSettings(s);
    char* echo = nullptr;
    size_t echoSize = 0;
    FILE* out = open_memstream(&echo, &echoSize);
    check(out != nullptr);
    static FILE* said = std::fopen("/dev/null", "w");
    check(said != nullptr);
    parseCommandLine(s, argc, argv.data(), out, said);
    check(std::fclose(out) == 0);
    const std::string first = std::to_string(argc) + " args \n";
    check(echoSize >= first.size() && std::strncmp(echo, first.c_str(), first.size()) == 0);
    std::free(echo);

    check(s.fileCount >= 0 && s.fileCount <= kSlotNames && s.fileCount < argc);
    for (int n = 0; n < kSlotNames; ++n) {
        const size_t length = strnlen(s.fileName[n], kFileNameSize);
        check(length < static_cast<size_t>(kFileNameSize));
        check(s.displayName[n] >= s.fileName[n] && s.displayName[n] <= s.fileName[n] + length);
    }
    check(strnlen(s.keyBind, sizeof s.keyBind) == static_cast<size_t>(kSlotNames));
    check(s.rows >= 1 && s.rows <= 9);
    check(s.soundBufferLength >= 735);
    check(s.backgroundAnimation == 0 || s.backgroundAnimation == -1);
    check(s.windowed == 0 || s.windowed == -1);
    check(s.releaseMouse == 0 || s.releaseMouse == -1);
    return 0;
}

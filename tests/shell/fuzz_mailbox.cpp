// libFuzzer target: any bytes dropped into the mailbox. The receiver hands over at most the first 4096 bytes,
// up to the first NUL, and deletes the file; the command parse accepts only a slot 1..8, a space and a name
// that fits a settings entry, pointing into the text.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "program/settings.h"
#include "shell/receiver.h"
#include "voices/mailbox_command.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

std::string folder;
constexpr size_t kMailboxHead = 4096;  // the receiver reads no more of the file than this

void removeFolder() {
    std::remove(kMailboxPath);
    rmdir("temp");
    if (!folder.empty()) rmdir(folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/twfuzz-mailbox-XXXXXX";
    check(mkdtemp(pattern) != nullptr);
    folder = pattern;
    check(chdir(pattern) == 0 && mkdir("temp", 0700) == 0);
    std::atexit(removeFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static StringReceiver receiver;
    FILE* f = std::fopen(kMailboxPath, "wb");
    check(f != nullptr);
    check(size == 0 || std::fwrite(data, 1, size, f) == size);
    check(std::fclose(f) == 0);

    const char* text = receiver.receive();
    check(text != nullptr && access(kMailboxPath, F_OK) != 0);
    const size_t taken = size < kMailboxHead ? size : kMailboxHead;
    check(receiver.length == static_cast<int>(taken) && std::memcmp(text, data, taken) == 0);
    const size_t length = std::strlen(text);
    check(length <= taken && text[taken] == '\0');

    MailboxCommand command{-1, nullptr};
    if (parseMailboxCommand(text, command)) {
        check(command.slot >= 0 && command.slot < 8);
        check(command.name == text + 2 && length >= 2 && text[1] == ' ');
        check(std::strlen(command.name) < static_cast<size_t>(kFileNameSize));
        // A command that starts with its digit names that slot.
        if (text[0] >= '1' && text[0] <= '8') check(command.slot == text[0] - '1');
    } else {
        // Every text of a digit 1..8, a space and a short name is a command.
        check(!(length >= 2 && text[0] >= '1' && text[0] <= '8' && text[1] == ' ' &&
                length - 2 < static_cast<size_t>(kFileNameSize)));
    }
    return 0;
}

// Reading a file that someone else named or put in place: the mailbox, a sample, a module.
//
// Such a name may stand for a FIFO that never delivers, a device that never ends (/dev/zero), a directory or a
// file of many gigabytes. Each would freeze the frame loop or exhaust memory if opened and read as a plain file,
// so these readers open without blocking, accept only a regular file, and read no more than a cap that fits the
// kind of file. No Allegro here: the program, its instruments and the offline tools share it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A sample or a module file is read whole; the longest sample the instrument accepts is about 32 MiB. (Each
// reader of another kind of file keeps its own cap beside its use.)
constexpr std::size_t kInstrumentFileCap = std::size_t{64} << 20;

enum class ReadResult {
    ok,
    cannotOpen,      // no such file, no permission, ...
    notRegularFile,  // a FIFO, a device, a socket or a directory: never read
    tooLarge,        // more bytes than the cap (readWholeFile only)
    readFailed,      // an error while reading, or no memory for the bytes
};

// Reads a regular file whole into `bytes`. A file of more than `cap` bytes gives tooLarge and is not read.
// On any result but ok, `bytes` is left empty.
ReadResult readWholeFile(const char* path, std::size_t cap, std::vector<unsigned char>& bytes);

// Reads at most the first `cap` bytes of a regular file into `bytes`; the rest of a longer file is left unread.
ReadResult readFileHead(const char* path, std::size_t cap, std::vector<unsigned char>& bytes);

// Why a file cannot be read whole within `cap`, in a few words for a message: "no such file", "not readable
// (Permission denied)", "not a regular file (a directory)", "larger than 64 MiB", "empty"; empty when it can be
// read and holds at least one byte. Nothing is read; a FIFO or a device is not even opened.
std::string whyUnreadable(const char* path, std::size_t cap);

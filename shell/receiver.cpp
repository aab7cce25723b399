#include "shell/receiver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "fileread/bounded_read.h"

const char* const kMailboxPath = "./temp/for_tonewanderer.dat";

namespace {
// The mailbox holds one command: a slot digit, a space and a name shorter than 256 characters. Only its first
// 4096 bytes are read; any command longer than that is rejected for its length whatever follows.
constexpr std::size_t kMailboxReadCap = 4096;
}  // namespace

StringReceiver* StringReceiver::createN() { return new (std::nothrow) StringReceiver; }

StringReceiver::~StringReceiver() { std::free(buffer); }

const char* StringReceiver::receive() {
    std::vector<unsigned char> bytes;
    ReadResult r = readFileHead(kMailboxPath, kMailboxReadCap, bytes);
    if (r == ReadResult::cannotOpen) return nullptr;  // usually: no command is waiting
    // Whatever stood there is taken away, read or not; a FIFO, a device or a link to one is never read, so it
    // cannot hold the frame loop up.
    std::remove(kMailboxPath);
    if (r != ReadResult::ok) return nullptr;

    char* block = static_cast<char*>(std::malloc(bytes.size() + 1));
    if (block == nullptr) return nullptr;  // no memory for the text: the command is dropped
    std::memcpy(block, bytes.data(), bytes.size());
    block[bytes.size()] = '\0';
    std::free(buffer);
    buffer = block;
    length = static_cast<int>(bytes.size());
    return buffer;
}

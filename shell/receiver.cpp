#include "shell/receiver.h"

#include <cstdio>
#include <cstdlib>
#include <new>

const char* const kMailboxPath = "./temp/for_tonewanderer.dat";

namespace {
constexpr size_t kChunk = 4096;
}

StringReceiver* StringReceiver::createN() { return new (std::nothrow) StringReceiver; }

StringReceiver::~StringReceiver() { std::free(buffer); }

const char* StringReceiver::receive() {
    FILE* f = std::fopen(kMailboxPath, "rb");
    if (f == nullptr) return nullptr;
    std::free(buffer);
    buffer = nullptr;
    length = 0;

    // The file is read whole in 4096-byte steps; an empty file still gets a block for its terminator.
    char* block = nullptr;
    size_t total = 0;
    for (size_t k = 1;; ++k) {
        char* grown = static_cast<char*>(std::realloc(block, kChunk * k + 1));
        if (grown == nullptr) break;  // out of memory: keep what was read so far
        block = grown;
        total += std::fread(block + total, 1, kChunk, f);
        if (std::feof(f) || std::ferror(f)) break;
    }
    std::fclose(f);
    std::remove(kMailboxPath);
    if (block == nullptr) return nullptr;  // not even one block could be had: the command is dropped
    block[total] = '\0';
    buffer = block;
    length = static_cast<int>(total);
    return buffer;
}

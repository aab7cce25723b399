// A bounded little reader over a file's bytes, shared by the loaders. A read past the end returns zeros and
// marks the reader failed instead of touching memory outside the buffer; positions are 64-bit so that sizes
// read from the file can be added without overflow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class ByteReader {
public:
    ByteReader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}

    uint64_t position() const { return pos_; }
    uint64_t remaining() const { return size_ - pos_; }
    bool has(uint64_t n) const { return n <= remaining(); }
    bool failed() const { return failed_; }

    // Moves to an absolute position; a position beyond the end fails and leaves the reader where it was.
    bool seek(uint64_t pos) {
        if (pos > size_) return fail();
        pos_ = pos;
        return true;
    }
    bool skip(uint64_t n) { return has(n) ? seek(pos_ + n) : fail(); }

    // Returns the next n bytes and moves past them, or null (and fails) when fewer remain.
    const uint8_t* take(uint64_t n) {
        if (!has(n)) {
            fail();
            return nullptr;
        }
        const uint8_t* p = data_ + pos_;
        pos_ += n;
        return p;
    }
    bool bytes(void* dst, uint64_t n) {
        const uint8_t* p = take(n);
        if (!p) return false;
        if (n) std::memcpy(dst, p, n);
        return true;
    }
    uint8_t u8() {
        const uint8_t* p = take(1);
        return p ? p[0] : 0;
    }
    uint16_t u16le() {
        const uint8_t* p = take(2);
        return p ? static_cast<uint16_t>(p[0] | p[1] << 8) : 0;
    }
    uint16_t u16be() {
        const uint8_t* p = take(2);
        return p ? static_cast<uint16_t>(p[0] << 8 | p[1]) : 0;
    }
    uint32_t u32le() {
        const uint8_t* p = take(4);
        return p ? (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24) : 0;
    }

private:
    bool fail() {
        failed_ = true;
        return false;
    }

    const uint8_t* data_;
    uint64_t size_;
    uint64_t pos_ = 0;
    bool failed_ = false;
};

// Little-endian fields and fixed-width texts appended to a file being written, for both module writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace modwriter {

inline void u8(std::vector<uint8_t>& b, int v) { b.push_back(static_cast<uint8_t>(v)); }
inline void u16le(std::vector<uint8_t>& b, uint32_t v) {
    u8(b, v & 0xFF);
    u8(b, v >> 8 & 0xFF);
}
inline void u32le(std::vector<uint8_t>& b, uint32_t v) {
    u16le(b, v & 0xFFFF);
    u16le(b, v >> 16);
}
// The text cut or padded with zero bytes to n bytes.
inline void text(std::vector<uint8_t>& b, const std::string& s, size_t n) {
    for (size_t i = 0; i < n; ++i) u8(b, i < s.size() ? s[i] : 0);
}

}  // namespace modwriter

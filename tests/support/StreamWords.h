#pragma once
// Hand-made event streams: 16-bit words in the stream's little-endian byte order.

#include <cstdint>
#include <vector>

namespace orvane::testing {

inline void appendWord(std::vector<uint8_t>& bytes, uint16_t word) {
    bytes.push_back(static_cast<uint8_t>(word & 0xFF));
    bytes.push_back(static_cast<uint8_t>(word >> 8));
}

inline std::vector<uint8_t> wordBytes(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes;
    for (uint16_t word : words) appendWord(bytes, word);
    return bytes;
}

}  // namespace orvane::testing

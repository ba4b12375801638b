#pragma once
// Hand-made event streams: 16-bit words in the stream's little-endian byte order.

#include <cstdint>
#include <vector>

namespace orvane::testing {

// The word types in the top four bits, to be or-ed with a payload.
namespace words {
enum : uint16_t {
    kAddrY = 0x0000,
    kAddrX = 0x2000,
    kVectBaseX = 0x3000,
    kVect12 = 0x4000,
    kVect8 = 0x5000,
    kTimeLow = 0x6000,
    kContinued4 = 0x7000,
    kTimeHigh = 0x8000,
    kTrigger = 0xA000,
    kOthers = 0xE000,
    kContinued12 = 0xF000,
};
}  // namespace words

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

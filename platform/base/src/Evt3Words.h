#pragma once
// EVT3 word layout shared by the decoder and the encoder: 16-bit little-endian words whose
// top four bits are the word type.

#include <cstdint>
#include <cstring>

namespace orvane::evt3 {

enum WordType : uint32_t {
    AddrY = 0x0,
    AddrX = 0x2,
    VectBaseX = 0x3,
    Vect12 = 0x4,
    Vect8 = 0x5,
    TimeLow = 0x6,
    Continued4 = 0x7,
    TimeHigh = 0x8,
    ExtTrigger = 0xA,
    Others = 0xE,
    Continued12 = 0xF,
};

constexpr uint32_t kCoordMask = 0x7FF;    // x or y, bits 10..0
constexpr uint32_t kPolarityBit = 0x800;  // bit 11 of ADDR_X and VECT_BASE_X
constexpr uint32_t kPayloadMask = 0xFFF;  // bits 11..0
constexpr unsigned kTimeLowBits = 12;
constexpr uint64_t kTimeLowMask = (uint64_t{1} << kTimeLowBits) - 1;
constexpr unsigned kTimeBits = 24;
constexpr uint64_t kTimeMask = (uint64_t{1} << kTimeBits) - 1;
// A TIME_HIGH this far or more below the previous one means the 24-bit counter wrapped.
constexpr uint32_t kWrapThreshold = 2048;

constexpr uint16_t word(uint32_t type, uint32_t payload) {
    return static_cast<uint16_t>((type << 12) | (payload & kPayloadMask));
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "words are loaded in host byte order");

inline uint16_t load(const unsigned char* p) {
    uint16_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

}  // namespace orvane::evt3

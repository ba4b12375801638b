#pragma once
// Numbers in the raw file's header and in its index file's preamble: the standard decimal
// conversions (leading white space skipped, a sign accepted, text after the digits ignored).

#include <cstdint>
#include <stdexcept>
#include <string>

namespace orvane {

// False when the text does not begin with a number of the type's range.
inline bool decimalToU64(const std::string& text, uint64_t& out) {
    try {
        out = std::stoull(text);
        return true;
    } catch (const std::logic_error&) {
        return false;
    }
}

// Converted as an int and kept in 16 bits (the low bits).
inline bool decimalToU16(const std::string& text, uint16_t& out) {
    try {
        out = static_cast<uint16_t>(std::stoi(text));
        return true;
    } catch (const std::logic_error&) {
        return false;
    }
}

}  // namespace orvane

#pragma once
// Helpers over event ranges and device buffers.

#include <cstdint>
#include <vector>

#include "orvane/base/Types.h"

namespace orvane {

// The first event of the time-sorted range [begin, end) whose timestamp is not less
// than t, or end.
Event2D* binarySearchTimestamp(uint64_t t, Event2D* begin, Event2D* end);
const Event2D* binarySearchTimestamp(uint64_t t, const Event2D* begin, const Event2D* end);

// Swaps the two bytes of every 16-bit word in place (a trailing odd byte stays).
void convertEndian(std::vector<unsigned char>& bytes);

}  // namespace orvane

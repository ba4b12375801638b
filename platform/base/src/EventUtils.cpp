/*
 * Finds events by time and swaps the bytes of 16-bit words in place.
 */
#include "orvane/base/EventUtils.h"

#include <algorithm>
#include <utility>

namespace orvane {

// Gives the first event at or after t, else end; the range must be sorted by timestamp.
const Event2D* binarySearchTimestamp(uint64_t t, const Event2D* begin, const Event2D* end) {
    return std::lower_bound(begin, end, t, [](const Event2D& e, uint64_t v) { return e.timestamp < v; });
}

Event2D* binarySearchTimestamp(uint64_t t, Event2D* begin, Event2D* end) {
    return const_cast<Event2D*>(binarySearchTimestamp(t, static_cast<const Event2D*>(begin), end));
}

void convertEndian(std::vector<unsigned char>& bytes) {
    unsigned char* p = bytes.data();
    // Rounds down, so an odd last byte stays as it is.
    const size_t words = bytes.size() / 2;
    for (size_t i = 0; i < words; ++i) {
        std::swap(p[2 * i], p[2 * i + 1]);
    }
}

}  // namespace orvane

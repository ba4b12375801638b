/*
 * Finds row, time and vector-base words in raw EVT3 bytes by word type alone, keeping no state
 * between calls.
 */
#include "orvane/base/Evt3WordScans.h"

#include "Evt3Words.h"

namespace orvane::evt3 {

namespace {

uint32_t typeOf(const unsigned char* word) { return load(word) >> 12; }

// A partial word at the end is ignored, and a reversed range counts as empty instead of wrapping
// to a huge size.
size_t wordsIn(const unsigned char* begin, const unsigned char* end) {
    return end > begin ? static_cast<size_t>(end - begin) / kWordBytes : 0;
}

}  // namespace

// As little-endian words 0x0000 and 0x3000: row 0, then vector base 0 with the polarity bit clear.
const unsigned char kInitialAddressWords[2 * kWordBytes] = {0x00, AddrY << 4, 0x00, VectBaseX << 4};

const unsigned char* lastRowWord(const unsigned char* begin, const unsigned char* end) {
    for (size_t words = wordsIn(begin, end); words > 0; --words) {
        const unsigned char* w = begin + (words - 1) * kWordBytes;
        if (typeOf(w) == AddrY) return w;
    }
    return nullptr;
}

const unsigned char* firstTimeHighWord(const unsigned char* begin, const unsigned char* end) {
    const size_t words = wordsIn(begin, end);
    for (size_t i = 0; i < words; ++i) {
        if (typeOf(begin + i * kWordBytes) == TimeHigh) return begin + i * kWordBytes;
    }
    return nullptr;
}

bool statesVectorBase(const unsigned char* begin, const unsigned char* end) {
    bool vector = false;
    const size_t words = wordsIn(begin, end);
    for (size_t i = 0; i < words; ++i) {
        const uint32_t type = typeOf(begin + i * kWordBytes);
        if (type == VectBaseX) return true;
        vector = vector || type == Vect12 || type == Vect8;
    }
    // Without a base word, only a range free of VECT_12 and VECT_8 passes, an empty one included.
    return !vector;
}

uint64_t timeReachedAfter(const unsigned char* word, uint64_t decoderTime, bool carriedEvents, uint64_t reachedBefore) {
    const uint32_t type = typeOf(word);
    // A TIME_HIGH leaves the old low bits in place: 0x1FFF then high 2 gives 0x2FFF, though the
    // next TIME_LOW may state 0x2000, so only 0x2000 counts as reached.
    if (type == TimeHigh) return decoderTime & ~kTimeLowMask;
    return type == TimeLow || carriedEvents ? decoderTime : reachedBefore;
}

}  // namespace orvane::evt3

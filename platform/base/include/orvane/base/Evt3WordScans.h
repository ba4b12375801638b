#pragma once
// Scans over EVT3 words in memory without decoding them: what the words before a position state
// (the row, the vector base), where the time is first stated, and the time a word reaches. Words
// are 16 bits, aligned to the start of the range; a trailing half word is not looked at.

#include <cstddef>
#include <cstdint>

namespace orvane::evt3 {

constexpr size_t kWordBytes = 2;

// An ADDR_Y and a VECT_BASE_X word for row 0 and vector base 0 with polarity 0: the address
// state of a decoder that has decoded nothing.
extern const unsigned char kInitialAddressWords[2 * kWordBytes];

// The last ADDR_Y word of [begin, end), or nullptr.
const unsigned char* lastRowWord(const unsigned char* begin, const unsigned char* end);
// The first TIME_HIGH word of [begin, end), or nullptr.
const unsigned char* firstTimeHighWord(const unsigned char* begin, const unsigned char* end);
// Whether [begin, end) holds a VECT_BASE_X word or no vector word at all, so that its vector
// words do not depend on a base stated before it.
bool statesVectorBase(const unsigned char* begin, const unsigned char* end);

// The earliest time an event after `word` can carry, given the decoder's time after it, whether
// it carried events, and what the word before it reached: after a TIME_HIGH its upper bits with
// the low bits 0 (the decoder still holds the previous TIME_LOW, which the next one replaces),
// after a TIME_LOW or a word with events the decoder's time, after any other word the same as
// before. On a stream whose times do not step back, no event before the first word reaching t
// is at or after t, and none after it is earlier.
uint64_t timeReachedAfter(const unsigned char* word, uint64_t decoderTime, bool carriedEvents, uint64_t reachedBefore);

}  // namespace orvane::evt3

#pragma once
// The EVT3 decoder: 16-bit little-endian words, 24-bit time extended to 64 bits.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "orvane/base/Decoder.h"

namespace orvane {

// No event and no trigger is delivered before the time is known (the first TIME_HIGH, or
// setCurrentTimestamp). Events outside the geometry are dropped and counted. A buffer may end
// inside a word; the half word is kept for the next call, so any split gives the same events.
// decodeBuffer hands each run of events between two triggers to the event callback as one range
// of a reused buffer (a run of more than 16384 events, 256 KiB, in several, so that the callback
// reads them while they are in cache), then the trigger to its callback.
class EVT3Decoder : public Decoder {
public:
    // A width or height of 0 stands for the full 11-bit range of the format (2048).
    EVT3Decoder(uint32_t width, uint32_t height);
    ~EVT3Decoder() override;

    uint64_t decodeBuffer(const std::vector<unsigned char>& bytes) override;
    // Decodes from `begin` as decodeBuffer does, and stops after the words that bring the events
    // of this call to `events` (up to 11 more, when the last word holds several) or, after at
    // least one stretch of words, the time to `time`. Returns where it stopped: `end` once all is
    // decoded (a trailing half word kept for the next call), `begin` for 0 events. A reader
    // decodes no further than it is asked to.
    const unsigned char* decodeUntil(const unsigned char* begin, const unsigned char* end, uint64_t events,
                                     uint64_t time);
    uint64_t decodeRangeCount(const unsigned char* begin, const unsigned char* end) override;
    void decodeRange(const unsigned char* begin, const unsigned char* end) override;
    uint64_t getCurrentTimestamp() override;
    void setCurrentTimestamp(const uint64_t& timestamp) override;
    uint32_t getWordSize() override { return 2; }
    // Bytes and events that decodeBuffer decoded during the last completed second of the
    // steady clock; 0 when it decoded nothing then. Safe to read while another thread decodes.
    uint64_t getDecodeDataBandwidth() override;
    uint64_t getDecodeEventCount() override;

    // Appends the trigger events of [begin, end) and advances the time over the range,
    // delivering no events.
    void preprocessEventData(const unsigned char* begin, const unsigned char* end,
                             std::vector<EventTriggerIn>& triggers);

    // Adopts the row and vector-base state that the words of [begin, end) leave behind,
    // leaving the time untouched; `end` is the position where decoding resumes. Also
    // drops a pending half word. Used to resume decoding in the middle of a stream.
    void restoreAddressState(const unsigned char* begin, const unsigned char* end);

    // Events outside the geometry, dropped since construction.
    uint64_t getDroppedEventCount() const;

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

private:
    struct State;
    uint32_t width_;
    uint32_t height_;
    std::unique_ptr<State> state_;  // kept out of the header so the hot loop's layout stays private
};

}  // namespace orvane

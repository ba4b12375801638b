#pragma once
// Turns time-ordered events and triggers into EVT3 words (little-endian bytes).
// Test and simulator support: used by tests, benchmarks and the simulated cameras.

#include <cstdint>
#include <vector>

#include "orvane/base/Types.h"

namespace orvane {

class Evt3Encoder {
public:
    enum class Mode {
        Single,  // one ADDR_X word per event
        Vector,  // runs of events on one row with one time and polarity become VECT_12/VECT_8 words
    };

    explicit Evt3Encoder(Mode mode = Mode::Vector);

    // Appends events in non-decreasing timestamp order (also across calls and with
    // encodeTrigger/encodeTime). TIME_HIGH words are written whenever bits 23..12 of the
    // time change (several when time leaps by half the 24-bit range or more), so a decoder
    // follows wraps of the 24-bit counter; TIME_LOW and ADDR_Y precede each group of events.
    // Decoding the words gives the events back in the same order.
    void encode(const Event2D* begin, const Event2D* end);
    void encode(const std::vector<Event2D>& events) { encode(events.data(), events.data() + events.size()); }
    // An EXT_TRIGGER word at trigger.timestamp: value = polarity & 1, channel = id & 0xF.
    void encodeTrigger(const EventTriggerIn& trigger);
    // Writes the time words for t (TIME_HIGH and TIME_LOW) even without events.
    void encodeTime(uint64_t t);
    // Appends a raw word as it stands (OTHERS, CONTINUED, reserved types, ...).
    void appendWord(uint16_t word);

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // Moves the accumulated bytes out; the encoder keeps its time and row state.
    std::vector<uint8_t> takeBytes();
    // Forgets the time and row state, so the next words restate them.
    void resetState();

private:
    void encodeRun(const Event2D* begin, const Event2D* end);
    void writeTime(uint64_t t, bool always);
    void writeRow(uint16_t y);

    Mode mode_;
    std::vector<uint8_t> bytes_;
    bool haveTime_ = false;
    uint64_t time_ = 0;  // the time a decoder holds after the words written so far
    bool haveRow_ = false;
    uint16_t row_ = 0;
};

}  // namespace orvane

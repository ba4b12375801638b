#pragma once
// The raw event decoder interface and its factory.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "orvane/base/RawEventStreamFormat.h"
#include "orvane/base/Types.h"

namespace orvane {

class Decoder {
public:
    // Called with each decoded range of events, on the decoding thread.
    std::function<void(Event2D* begin, Event2D* end)> eventCallback;
    // Called with each trigger event, after the events decoded before it.
    std::function<void(EventTriggerIn trigger)> triggerInCallback;
    // Set by the fusion camera.
    bool fusionMode = false;

    // Decodes a whole buffer, calls the callbacks, returns the number of events.
    virtual uint64_t decodeBuffer(const std::vector<unsigned char>& bytes) = 0;
    // Decodes [begin, end) without calling the callbacks; returns its event count.
    virtual uint64_t decodeRangeCount(const unsigned char* begin, const unsigned char* end) = 0;
    // Decodes [begin, end) without calling the callbacks.
    virtual void decodeRange(const unsigned char* begin, const unsigned char* end) = 0;
    // The event time reached, microseconds.
    virtual uint64_t getCurrentTimestamp() = 0;
    virtual void setCurrentTimestamp(const uint64_t& timestamp) = 0;
    // Bytes per word, never 0.
    virtual uint32_t getWordSize() = 0;
    // Bytes and events decoded during the last second; safe to call from any thread.
    virtual uint64_t getDecodeDataBandwidth() { return 0; }
    virtual uint64_t getDecodeEventCount() { return 0; }
    virtual void setCustomTriggerIn(uint64_t /*timestamp*/) {}
    virtual ~Decoder() = default;
};

class DecoderFactory {
public:
    // An EVT3 decoder for the format's geometry; empty for an encoding it does not know.
    static std::unique_ptr<Decoder> createUniqueDecoder(const RawEventStreamFormat& format);
};

}  // namespace orvane

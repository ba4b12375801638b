#pragma once
// What a generator pushes: a sequence of stream buffers, each for one endpoint, with the event
// time each reaches.

#include <cstdint>
#include <vector>

#include "orvane/hal/EventStream.h"

namespace orvane::sim {

struct GeneratedBuffer {
    EventStream::Buffer bytes;
    UsbDataTransferEndpoint endpoint = UsbDataTransferEndpoint::DvsEvents;
    uint64_t endTime = 0;  // event time at the buffer's end, microseconds
    uint64_t events = 0;   // events the buffer holds, where the source knows
    uint64_t markers = 0;  // exposure markers it holds
};

class BufferSource {
public:
    virtual ~BufferSource() = default;
    // The next buffer; false once the data has ended or cancel() was called.
    virtual bool next(GeneratedBuffer& out) = 0;
    // The stream broke (no stream was started, or a buffer was not delivered): what follows
    // must not rely on what its readers saw before.
    virtual void resync() {}
    // Called from another thread: ends a wait in next(), which then returns false.
    virtual void cancel() {}
};

}  // namespace orvane::sim

#pragma once
// What a generator pushes: a sequence of stream buffers with the event time each reaches.

#include <cstdint>
#include <vector>

namespace orvane::sim {

struct GeneratedBuffer {
    std::vector<uint8_t> bytes;
    uint64_t endTime = 0;  // event time at the buffer's end, microseconds
    uint64_t events = 0;   // events the buffer holds, where the source knows
};

class BufferSource {
public:
    virtual ~BufferSource() = default;
    // The next buffer; false once the data has ended.
    virtual bool next(GeneratedBuffer& out) = 0;
};

}  // namespace orvane::sim

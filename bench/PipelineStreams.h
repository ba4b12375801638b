#pragma once
// What the pipeline benchmarks push and count: a pre-encoded, vector-dense EVT3 stream in
// buffers of one sensor transfer, and an event callback that counts and checksums every event,
// so a lost or duplicated event fails a run.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "orvane/base/Evt3Encoder.h"
#include "orvane/base/Types.h"
#include "orvane/sim/SimBus.h"

namespace orvane::bench {

inline constexpr size_t bufferBytes = 131072;  // one sensor transfer
inline constexpr uint64_t streamMicroseconds = 50000;
inline constexpr uint16_t rowsPerMicrosecond = 4;
inline constexpr uint16_t runLength = 96;

struct Stream {
    std::vector<std::vector<uint8_t>> buffers;
    uint64_t events = 0;
    uint64_t checksum = 0;
};

inline uint64_t eventChecksum(const Event2D& e) { return (static_cast<uint64_t>(e.y) << 16 | e.x) ^ e.polarity; }

// Moving runs of events on a few rows every microsecond, encoded with vector words.
inline Stream makeStream() {
    Stream stream;
    Evt3Encoder encoder(Evt3Encoder::Mode::Vector);
    std::vector<Event2D> events;
    for (uint64_t t = 0; t < streamMicroseconds; ++t) {
        events.clear();
        for (uint16_t r = 0; r < rowsPerMicrosecond; ++r) {
            const auto y = static_cast<uint16_t>((t * 7 + r * 180) % 720);
            const auto x0 = static_cast<uint16_t>((t * 13 + r * 300) % (1280 - runLength));
            for (uint16_t i = 0; i < runLength; ++i) {
                events.push_back(Event2D{static_cast<uint16_t>(x0 + i), y, static_cast<uint8_t>(r & 1), t});
            }
        }
        encoder.encode(events);
        for (const Event2D& e : events) {
            stream.checksum += eventChecksum(e);
        }
        stream.events += events.size();
    }
    const std::vector<uint8_t> bytes = encoder.takeBytes();
    for (size_t offset = 0; offset < bytes.size(); offset += bufferBytes) {
        const size_t end = std::min(bytes.size(), offset + bufferBytes);
        stream.buffers.emplace_back(bytes.begin() + offset, bytes.begin() + end);
    }
    return stream;
}

// An event callback's sink.
class Counter {
public:
    void add(const Event2D* begin, const Event2D* end) {
        uint64_t sum = 0;
        for (const Event2D* e = begin; e != end; ++e) {
            sum += eventChecksum(*e);
        }
        std::lock_guard<std::mutex> lock(mutex);
        events += static_cast<uint64_t>(end - begin);
        checksum += sum;
        condition.notify_all();
    }
    // Waits for `expected` events; false when more arrive or none for a second.
    bool waitFor(uint64_t expected) {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait_for(lock, std::chrono::seconds(1), [&] { return events >= expected; });
        return events == expected;
    }
    void reset() {
        std::lock_guard<std::mutex> lock(mutex);
        events = checksum = 0;
    }
    uint64_t sum() {
        std::lock_guard<std::mutex> lock(mutex);
        return checksum;
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    uint64_t events = 0;
    uint64_t checksum = 0;
};

// Pushes one pass of the stream to the device's event endpoint; true when the callback then saw
// every event exactly once.
inline bool pushPass(sim::Device& device, const Stream& stream, Counter& counter) {
    counter.reset();
    for (const std::vector<uint8_t>& buffer : stream.buffers) {
        device.push(UsbDataTransferEndpoint::DvsEvents, buffer);
    }
    return counter.waitFor(stream.events) && counter.sum() == stream.checksum;
}

}  // namespace orvane::bench

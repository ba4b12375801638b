#pragma once
// Simulated cameras for the camera and fusion tests: EVT3 buffers made from events, and a callback sink
// that waits for what it expects.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "SameEvents.h"
#include "SimTest.h"
#include "WaitUntil.h"
#include "orvane/base/Evt3Encoder.h"
#include "orvane/sim/SimBus.h"

namespace orvane::testing {

// `count` events on a diagonal, one per microsecond from `firstTimestamp`.
inline std::vector<Event2D> diagonal(size_t count, uint64_t firstTimestamp, uint16_t width = 320) {
    std::vector<Event2D> events;
    for (size_t i = 0; i < count; ++i) {
        events.push_back(Event2D{static_cast<uint16_t>(i % width), static_cast<uint16_t>(i % width),
                                 static_cast<uint8_t>(i & 1), firstTimestamp + i});
    }
    return events;
}

// The serial numbers of the descriptions, in order.
inline std::vector<std::string> serials(const std::vector<CameraDescription>& descriptions) {
    std::vector<std::string> out;
    for (const CameraDescription& d : descriptions) {
        out.push_back(d.serialNumber);
    }
    return out;
}

inline std::vector<uint8_t> encodeEvents(const std::vector<Event2D>& events) {
    Evt3Encoder encoder(Evt3Encoder::Mode::Single);
    encoder.encode(events);
    return encoder.takeBytes();
}

// Collects what the event callbacks deliver.
class EventSink {
public:
    std::function<void(Event2D*, Event2D*)> callback() {
        return [this](Event2D* begin, Event2D* end) {
            std::lock_guard<std::mutex> lock(mutex);
            events.insert(events.end(), begin, end);
            condition.notify_all();
        };
    }
    // True once at least `count` events arrived (waits at most a few seconds of real time).
    bool waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return condition.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= count; });
    }
    std::vector<Event2D> take() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    std::vector<Event2D> events;
};

// Waits (a bounded real time) until the log holds `message`.
inline bool waitForLog(const LogCapture& logs, const std::string& message) {
    return waitUntil([&] { return logs.contains(message); }, std::chrono::seconds(10));
}

}  // namespace orvane::testing

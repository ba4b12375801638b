#pragma once
// Simulated event cameras for the camera tests: a clean bus whose register waits cost nothing,
// EVT3 buffers made from events, and a callback sink that waits for what it expects.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "orvane/base/Evt3Encoder.h"
#include "orvane/sim/SimBus.h"

namespace orvane::testing {

class CameraSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        sim::setWaitScale(0);
    }
    void TearDown() override { sim::reset(); }
};

// `count` events on a diagonal, one per microsecond from `firstTimestamp`.
inline std::vector<Event2D> diagonal(size_t count, uint64_t firstTimestamp, uint16_t width = 320) {
    std::vector<Event2D> events;
    for (size_t i = 0; i < count; ++i) {
        events.push_back(Event2D{static_cast<uint16_t>(i % width), static_cast<uint16_t>(i % width),
                                 static_cast<uint8_t>(i & 1), firstTimestamp + i});
    }
    return events;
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

inline bool sameEvents(const std::vector<Event2D>& a, const std::vector<Event2D>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].x != b[i].x || a[i].y != b[i].y || (a[i].polarity != 0) != (b[i].polarity != 0) ||
            a[i].timestamp != b[i].timestamp) {
            return false;
        }
    }
    return true;
}

// Waits (a bounded real time) until the log holds `message`.
inline bool waitForLog(const LogCapture& logs, const std::string& message) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!logs.contains(message)) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace orvane::testing

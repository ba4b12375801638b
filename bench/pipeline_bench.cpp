// The event pipeline end to end: a simulated IMX636 camera takes pre-encoded EVT3 buffers as
// fast as its camera-loop thread can decode them, with one event callback and count batching
// on. The callback counts and checksums every event, so a lost or duplicated event fails the
// run.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <benchmark/benchmark.h>

#include "camera/OrvaneTamrin.h"
#include "orvane/base/Evt3Encoder.h"
#include "orvane/sim/SimBus.h"

namespace orvane {
namespace {

constexpr size_t bufferBytes = 131072;  // one sensor transfer
// With 4 rows of 96 events per microsecond this makes 50,000 * 4 * 96 = 19,200,000 events.
constexpr uint64_t streamMicroseconds = 50000;
constexpr uint16_t rowsPerMicrosecond = 4;
constexpr uint16_t runLength = 96;

struct Stream {
    std::vector<std::vector<uint8_t>> buffers;
    uint64_t events = 0;
    uint64_t checksum = 0;
};

// Packs row and column into one number and flips its lowest bit for polarity 1: x = 5, y = 2,
// polarity 1 gives 131077 ^ 1 = 131076. The values are summed, so the result does not depend on
// how the events are split into batches. The time is not part of it.
uint64_t eventChecksum(const Event2D& e) { return (static_cast<uint64_t>(e.y) << 16 | e.x) ^ e.polarity; }

// Moving runs of events on a few rows every microsecond, encoded with vector words.
Stream makeStream() {
    Stream stream;
    // One encoder makes the whole stream, so the buffers must be decoded in order, as one
    // sequence.
    Evt3Encoder encoder(Evt3Encoder::Mode::Vector);
    std::vector<Event2D> events;
    for (uint64_t t = 0; t < streamMicroseconds; ++t) {
        events.clear();
        for (uint16_t r = 0; r < rowsPerMicrosecond; ++r) {
            // The rows of one microsecond lie 180 apart and so never coincide: t = 100 gives rows
            // 700, 160, 340 and 520.
            const auto y = static_cast<uint16_t>((t * 7 + r * 180) % 720);
            // x0 is at most 1183, so the last event of a run lies at 1278 or below, inside the
            // 1280 columns.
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

class Counter {
public:
    // Runs on the camera's side while the benchmark thread waits. The batch is summed before the
    // lock is taken, so the lock covers only the two additions and the wake-up.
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
        // The second is the limit for the whole wait. The predicate accepts a surplus so that the
        // wait ends at once, and the comparison below then turns it into a failure.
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

void BM_CameraPipeline(benchmark::State& state) {
    sim::reset();
    sim::setWaitScale(0);
    const std::shared_ptr<sim::Device> device = sim::attachUsbCamera(sim::makeDescription("BENCH", 0x04B5, 0x0001));
    device->setMaxQueued(256);
    auto camera = std::make_shared<OrvaneTamrin>(device->description());
    if (camera->init() != 0) {
        state.SkipWithError("init failed");
        return;
    }
    // Encoded before the camera starts, so none of this work falls into the timed loop.
    const Stream stream = makeStream();
    Counter counter;
    // Registered before start(), so the first events are counted too.
    camera->addEventsStreamHandleCallback([&](Event2D* begin, Event2D* end) { counter.add(begin, end); });
    camera->setBatchEventsNum(131072);
    camera->start();
    for (auto _ : state) {
        // Must come before the first push: events can arrive while later buffers are still being
        // handed over.
        counter.reset();
        for (const std::vector<uint8_t>& buffer : stream.buffers) {
            // The buffer is const here, so it cannot be moved from, and the stream stays whole for
            // the next iteration.
            device->push(UsbDataTransferEndpoint::DvsEvents, buffer);
        }
        // The checksum is compared only once the count is right; it can then reveal one event lost
        // and a different one delivered twice.
        if (!counter.waitFor(stream.events) || counter.sum() != stream.checksum) {
            state.SkipWithError("events lost or duplicated");
            // Leaves the loop instead of returning, so the camera is still stopped and released
            // below.
            break;
        }
    }
    camera->stop();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stream.events));
    state.counters["events/iteration"] = static_cast<double>(stream.events);
    state.counters["bytes/event"] =
        static_cast<double>(stream.buffers.size() * bufferBytes) / static_cast<double>(stream.events);
    // Gives up this reference before the simulated bus is reset and while the counter used by the
    // callback still exists.
    camera.reset();
    sim::reset();
}
// The decoding runs on another thread, so wall time is measured; this thread's CPU time would miss
// it.
BENCHMARK(BM_CameraPipeline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvane

BENCHMARK_MAIN();

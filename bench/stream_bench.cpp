// Hand-over cost of the simulated stream path: buffers pushed on one thread, taken through
// EventStream on another, as the camera loop does. Buffers move; no byte is copied on the way.
#include <benchmark/benchmark.h>

#include <thread>

#include "orvane/hal/EventStream.h"
#include "orvane/hal/Interface.h"
#include "orvane/sim/SimBus.h"

namespace {

void StreamHandover(benchmark::State& state) {
    const auto bytes = static_cast<size_t>(state.range(0));
    orvane::sim::reset();
    const auto device = orvane::sim::attachUsbCamera(orvane::sim::makeDescription("BENCH", 0x04B4, 0x00F5));
    auto stream = std::make_unique<orvane::EventStream>(orvane::createDataTransferUniquePtr(
        orvane::UsbInterface::createUsbInterface(device->description()), 2, 131072, 20,
        orvane::UsbDataTransferEndpoint::DvsEvents));
    stream->start();
    constexpr int kBatch = 1000;
    int64_t buffers = 0;
    for (auto _ : state) {
        std::thread producer([&] {
            for (int i = 0; i < kBatch; ++i) {
                std::vector<uint8_t> buffer;
                buffer.reserve(bytes);  // allocated, not filled: the hand-over is what is measured
                device->push(orvane::UsbDataTransferEndpoint::DvsEvents, std::move(buffer));
            }
        });
        for (int taken = 0; taken < kBatch;) {
            if (stream->waitNextBuffer() <= 0) continue;
            while (auto buffer = stream->getLatestBuffer()) {
                benchmark::DoNotOptimize(buffer);
                ++taken;
            }
        }
        producer.join();
        buffers += kBatch;
    }
    state.SetItemsProcessed(buffers);
    state.SetBytesProcessed(buffers * static_cast<int64_t>(bytes));
    stream.reset();
    orvane::sim::reset();
}
BENCHMARK(StreamHandover)->Arg(128 << 10)->Arg(1 << 20)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

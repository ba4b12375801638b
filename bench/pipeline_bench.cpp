// The event pipeline end to end: a simulated IMX636 camera takes pre-encoded EVT3 buffers as
// fast as its camera-loop thread can decode them, with one event callback and count batching
// on. The callback counts and checksums every event, so a lost or duplicated event fails the
// run.

#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "PipelineStreams.h"
#include "camera/OrvaneTamrin.h"
#include "orvane/sim/SimBus.h"

namespace orvane {
namespace {

using bench::bufferBytes;
using bench::Counter;
using bench::makeStream;
using bench::Stream;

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
    const Stream stream = makeStream();
    Counter counter;
    camera->addEventsStreamHandleCallback([&](Event2D* begin, Event2D* end) { counter.add(begin, end); });
    camera->setBatchEventsNum(131072);
    camera->start();
    for (auto _ : state) {
        if (!bench::pushPass(*device, stream, counter)) {
            state.SkipWithError("events lost or duplicated");
            break;
        }
    }
    camera->stop();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stream.events));
    state.counters["events/iteration"] = static_cast<double>(stream.events);
    state.counters["bytes/event"] =
        static_cast<double>(stream.buffers.size() * bufferBytes) / static_cast<double>(stream.events);
    camera.reset();
    sim::reset();
}
BENCHMARK(BM_CameraPipeline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvane

BENCHMARK_MAIN();

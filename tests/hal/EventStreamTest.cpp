/*
 * Tests the event stream against simulated USB, fusion and Ethernet devices. A push on the device
 * puts a buffer in the queue of its endpoint, and the stream waits for it with waitNextBuffer and
 * then takes it with getLatestBuffer. The queue is bounded, so a producer blocks when it is full
 * until a buffer is taken or the stream is stopped or loses its device. Tests with a second thread
 * use this to check order, back pressure and release, and short sleeps give that thread time to
 * reach its blocking call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "SimFixture.h"

namespace orvane::halTest {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
constexpr auto kEvents = UsbDataTransferEndpoint::DvsEvents;
constexpr auto kFrames = UsbDataTransferEndpoint::ApsFrames;
// Well inside the bounded wait of about 100 ms: a wait that ends before it was cut short.
constexpr auto kCutShort = std::chrono::milliseconds(80);

// Carries a number as the first four bytes of a buffer, in the machine's own byte order; indexOf
// reads it back the same way.
Bytes indexBuffer(uint32_t index) {
    Bytes bytes(4);
    std::memcpy(bytes.data(), &index, 4);
    return bytes;
}

// The buffer must hold at least four bytes. The copy avoids reading a byte array through a pointer
// to a wider type.
uint32_t indexOf(const EventStream::Buffer& buffer) {
    uint32_t index = 0;
    std::memcpy(&index, buffer->data(), 4);
    return index;
}

// The next buffer's bytes, or nothing after a bounded wait.
std::optional<Bytes> next(EventStream& stream) {
    // The wait returns the number of buffers queued, or 0 when it ends without data.
    if (stream.waitNextBuffer() <= 0) return std::nullopt;
    auto buffer = stream.getLatestBuffer();
    // Two things can be missing: the result itself, or the buffer it points to.
    if (!buffer || !*buffer) return std::nullopt;
    return **buffer;
}

// Gives each test an attached USB camera S1 with a stream that is created but not started. Members
// are destroyed in reverse order, so the stream goes before the interface and the device.
class Streams : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        device = sim::attachUsbCamera(sim::makeDescription("S1", 0x04B4, 0x00F5));
        interface = UsbInterface::createUsbInterface(device->description());
        stream = makeStream(interface);
    }

    std::shared_ptr<sim::Device> device;
    std::shared_ptr<Interface> interface;
    std::unique_ptr<EventStream> stream;
};

// The device lists settings in order of creation, so entry 0 belongs to the stream made in SetUp
// and entry 1 to the frame stream made here.
TEST_F(Streams, TransfersRecordTheirSettingsOnTheDevice) {
    auto frames = std::make_unique<EventStream>(createDataTransferUniquePtr(interface, 2, 12441600, 1, kFrames));
    const auto settings = device->transfersCreated();
    ASSERT_EQ(settings.size(), 2u);
    EXPECT_EQ(settings[0].mode, 2u);
    EXPECT_EQ(settings[0].bufferSize, 131072u);
    EXPECT_EQ(settings[0].bufferCount, 20);
    EXPECT_EQ(settings[0].endpoint, kEvents);
    EXPECT_EQ(settings[1].bufferSize, 12441600u);
    EXPECT_EQ(settings[1].endpoint, kFrames);
    EXPECT_EQ(frames->transfer().settings().bufferCount, 1);
}

TEST_F(Streams, DeliversPushedBuffersInOrderOnlyWhileStarted) {
    EXPECT_FALSE(device->push(kEvents, {1}));
    EXPECT_FALSE(device->isStreamStarted(kEvents));
    stream->start();
    EXPECT_TRUE(stream->isStarted());
    EXPECT_TRUE(device->isStreamStarted(kEvents));
    for (uint8_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(device->push(kEvents, {i, i}));
    }
    EXPECT_FALSE(device->push(kFrames, {9}));  // no frame stream is started
    // Waiting only reports the five queued buffers and takes none, so all of them can still be
    // read below.
    EXPECT_EQ(stream->waitNextBuffer(), 5);
    for (uint8_t i = 0; i < 5; ++i) {
        EXPECT_EQ(next(*stream), (Bytes{i, i}));
    }
    EXPECT_FALSE(stream->getLatestBuffer());
}

TEST_F(Streams, ManyBuffersFromAnotherThreadArriveOnceEachInOrder) {
    constexpr uint32_t kBuffers = 3000;
    // A limit far below 3000 makes the producer block again and again, so the order is checked
    // under back pressure as well.
    device->setMaxQueued(4);
    stream->start();
    std::thread producer([&] {
        for (uint32_t i = 0; i < kBuffers; ++i) {
            ASSERT_TRUE(device->push(kEvents, indexBuffer(i)));
        }
        device->waitUntilDelivered(kEvents);
    });
    uint32_t expected = 0;
    while (expected < kBuffers) {
        if (stream->waitNextBuffer() <= 0) continue;
        // One wait may announce several buffers, so the queue is drained before waiting again.
        while (auto buffer = stream->getLatestBuffer()) {
            ASSERT_EQ(indexOf(*buffer), expected);
            ++expected;
        }
    }
    producer.join();
    EXPECT_FALSE(stream->getLatestBuffer());
}

TEST_F(Streams, PushBlocksWhileTheQueueIsFull) {
    device->setMaxQueued(2);
    stream->start();
    EXPECT_TRUE(device->push(kEvents, {0}));
    EXPECT_TRUE(device->push(kEvents, {1}));
    std::atomic<bool> pushed{false};
    std::thread producer([&] {
        EXPECT_TRUE(device->push(kEvents, {2}));
        pushed = true;
    });
    // Gives the third push time to block. The flag can turn true only after a buffer is taken and
    // its place becomes free.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(pushed);
    EXPECT_EQ(next(*stream), (Bytes{0}));
    producer.join();
    EXPECT_EQ(next(*stream), (Bytes{1}));
    EXPECT_EQ(next(*stream), (Bytes{2}));
}

TEST_F(Streams, StopWhileAPushWaitsDropsTheBuffer) {
    device->setMaxQueued(1);
    stream->start();
    EXPECT_TRUE(device->push(kEvents, {0}));
    // The push fails whichever side is faster: before the stop the queue is full, and after it the
    // stream takes nothing.
    std::thread producer([&] { EXPECT_FALSE(device->push(kEvents, {1})); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stream->stop();
    producer.join();
    EXPECT_FALSE(stream->getLatestBuffer());
}

TEST_F(Streams, WaitIsBoundedAndCutShortByDataAndStop) {
    stream->start();
    auto begin = Clock::now();
    EXPECT_EQ(stream->waitNextBuffer(), 0);
    const auto waited = Clock::now() - begin;
    // The limits are wide on both sides of the nominal wait, so that a loaded machine does not
    // fail the test.
    EXPECT_GE(waited, std::chrono::milliseconds(50));
    EXPECT_LT(waited, std::chrono::seconds(2));

    std::thread pusher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        device->push(kEvents, {1});
    });
    begin = Clock::now();
    EXPECT_EQ(stream->waitNextBuffer(), 1);
    EXPECT_LT(Clock::now() - begin, kCutShort);
    pusher.join();
    // Takes the buffer just announced. Left in the queue, it would end the next wait at once, and
    // the stop would not be what is measured.
    stream->getLatestBuffer();

    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stream->stop();
    });
    begin = Clock::now();
    EXPECT_EQ(stream->waitNextBuffer(), 0);
    EXPECT_LT(Clock::now() - begin, kCutShort);
    stopper.join();
}

TEST_F(Streams, StopDropsWhatIsQueuedAndAStoppedStreamTakesNothing) {
    stream->start();
    device->push(kEvents, {1});
    device->push(kEvents, {2});
    stream->stop();
    EXPECT_FALSE(stream->isStarted());
    EXPECT_FALSE(device->push(kEvents, {3}));
    // Capturing begins after the stop, so the single line comes from the wait and the read that
    // follow, which share it.
    testing::LogCapture capture;
    EXPECT_EQ(stream->waitNextBuffer(), 0);  // bounded: a loop polling a stopped stream does not spin
    EXPECT_FALSE(stream->getLatestBuffer());
    EXPECT_EQ(capture.records().size(), 1u);  // told once per stop
    EXPECT_EQ(capture.records()[0].level, 1);
    // Starting again must not bring back buffers 1 and 2, which the stop discarded.
    stream->start();
    EXPECT_FALSE(stream->getLatestBuffer());
    device->push(kEvents, {4});
    EXPECT_EQ(next(*stream), (Bytes{4}));
}

// Both streams use the same endpoint of one device. Destroying the second gives delivery back to
// the first, which was never stopped and needs no new start.
TEST_F(Streams, TheStreamStartedLastReceives) {
    auto second = makeStream(interface);
    stream->start();
    second->start();
    device->push(kEvents, {1});
    EXPECT_EQ(next(*second), (Bytes{1}));
    second.reset();
    device->push(kEvents, {2});
    EXPECT_EQ(next(*stream), (Bytes{2}));
}

// Swapping depends on both the interface and the endpoint: only fusion events are swapped. Bytes 1
// 2 3 4 5 arrive as 2 1 4 3 5, where the odd last byte has no partner and stays in place.
TEST_F(Streams, FusionEventEndpointSwapsTheBytesOfEachWord) {
    const auto fusion = sim::attachUsbFusionCamera(sim::makeDescription("F1", 0x2207, 0x0006));
    const auto fusionInterface = UsbInterface::createUsbFusionInterface(fusion->description());
    struct Case {
        std::shared_ptr<sim::Device> device;
        std::shared_ptr<Interface> interface;
        UsbDataTransferEndpoint endpoint;
        Bytes delivered;
    };
    const Case cases[] = {
        {fusion, fusionInterface, kEvents, {2, 1, 4, 3, 5}},
        {fusion, fusionInterface, kFrames, {1, 2, 3, 4, 5}},
        {device, interface, kEvents, {1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        auto s = makeStream(c.interface, c.endpoint);
        s->start();
        ASSERT_TRUE(c.device->push(c.endpoint, {1, 2, 3, 4, 5}));
        EXPECT_EQ(next(*s), c.delivered);
    }
}

TEST_F(Streams, FusionFramesArriveWholeAndInOrderUnderBackPressure) {
    constexpr size_t kFrameBytes = 12'441'600;
    constexpr uint8_t kFramesPushed = 8;  // twice the frame endpoint's default queue bound
    const auto fusion = sim::attachUsbFusionCamera(sim::makeDescription("F1", 0x2207, 0x0006));
    auto frames = std::make_unique<EventStream>(createDataTransferUniquePtr(
        UsbInterface::createUsbFusionInterface(fusion->description()), 2, kFrameBytes, 1, kFrames));
    frames->start();
    std::thread producer([&] {
        for (uint8_t i = 0; i < kFramesPushed; ++i) {
            // Each frame is filled with its own index, so a frame that is torn, repeated or out of
            // order shows up in the byte count below.
            ASSERT_TRUE(fusion->push(kFrames, Bytes(kFrameBytes, i)));
        }
    });
    for (uint8_t expected = 0; expected < kFramesPushed;) {
        if (frames->waitNextBuffer() <= 0) continue;
        while (auto frame = frames->getLatestBuffer()) {
            ASSERT_EQ((*frame)->size(), kFrameBytes);
            ASSERT_EQ(std::count((*frame)->begin(), (*frame)->end(), expected), static_cast<long>(kFrameBytes));
            ++expected;
        }
    }
    producer.join();
    EXPECT_FALSE(frames->getLatestBuffer());
}

// How many buffers a producer queues before its push blocks: it pushes until the count stops
// growing, then a stop drops the queue and the waiting push.
size_t queueBound(sim::Device& device, EventStream& stream, UsbDataTransferEndpoint endpoint) {
    stream.start();
    // The producer counts only pushes that succeed; the one that the stop releases returns false
    // and ends its loop. The limit of 1000 ends it even if the queue never fills.
    std::atomic<size_t> pushed{0};
    std::thread producer([&] {
        while (pushed < 1000 && device.push(endpoint, {1})) ++pushed;
    });
    size_t seen = 0;
    // Two equal readings 20 ms apart are taken to mean that the producer is blocked.
    do {
        seen = pushed;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (pushed != seen);
    // The stop has to come before the join, since the producer sits in a push that nothing else
    // would release.
    stream.stop();
    producer.join();
    return seen;
}

TEST_F(Streams, QueueBoundsArePerEndpointWithFewFramesByDefault) {
    struct Case {
        const char* what;
        std::function<void(sim::Device&)> set;
        size_t events;
        size_t frames;
    };
    // Setting a limit for one endpoint leaves the other at its default, as 64 and 2 show for
    // frames only. Without an endpoint the limit applies to both.
    const Case cases[] = {
        {"defaults", [](sim::Device&) {}, 64, 4},
        {"frames only", [](sim::Device& d) { d.setMaxQueued(kFrames, 2); }, 64, 2},
        {"events only", [](sim::Device& d) { d.setMaxQueued(kEvents, 3); }, 3, 4},
        {"both", [](sim::Device& d) { d.setMaxQueued(5); }, 5, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case attaches a new device, so limits set by the case before do not carry over.
        sim::reset();
        const auto fusion = sim::attachUsbFusionCamera(sim::makeDescription("F1", 0x2207, 0x0006));
        const auto fusionInterface = UsbInterface::createUsbFusionInterface(fusion->description());
        c.set(*fusion);
        // The temporary stream lives until the end of this statement, so it is gone before the
        // frame stream is made.
        EXPECT_EQ(queueBound(*fusion, *makeStream(fusionInterface, kEvents), kEvents), c.events);
        EXPECT_EQ(queueBound(*fusion, *makeStream(fusionInterface, kFrames), kFrames), c.frames);
    }
}

// Starting the stream is not enough here: the interface must also have its event stream switched
// on. Switching it off refuses new buffers but keeps those already queued, so buffer 2 can still
// be read afterwards.
TEST_F(Streams, EthernetEventsFlowOnlyWhileTheEventStreamIsOn) {
    const auto eth = sim::attachEthCamera(sim::makeDescription("E1", 0x04B5, 0x0001, 1));
    const auto ethInterface = std::dynamic_pointer_cast<EthInterface>(EthInterface::createEthInterface(eth->description()));
    auto s = makeStream(ethInterface);
    s->start();
    EXPECT_FALSE(eth->push(kEvents, {1}));
    ethInterface->setEventStream(true);
    EXPECT_TRUE(eth->push(kEvents, {2}));
    ethInterface->setEventStream(false);
    EXPECT_FALSE(eth->push(kEvents, {3}));
    EXPECT_EQ(next(*s), (Bytes{2}));
    EXPECT_FALSE(s->getLatestBuffer());
}

// An unplug empties the queue and ends a running wait early, but the stream remains started. After
// the replug data flows again without another start.
TEST_F(Streams, UnplugDropsDataAndWakesTheWaiterUntilReplugged) {
    stream->start();
    device->push(kEvents, {1});
    device->unplug();
    EXPECT_FALSE(interface->isConnected());
    EXPECT_FALSE(device->push(kEvents, {2}));
    EXPECT_FALSE(stream->getLatestBuffer());
    device->replug();

    std::thread unplugger([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        device->unplug();
    });
    const auto begin = Clock::now();
    EXPECT_EQ(stream->waitNextBuffer(), 0);
    EXPECT_LT(Clock::now() - begin, kCutShort);
    unplugger.join();

    device->replug();
    EXPECT_TRUE(stream->isStarted());
    EXPECT_TRUE(device->push(kEvents, {3}));
    EXPECT_EQ(next(*stream), (Bytes{3}));
}

TEST_F(Streams, StartRefusesUnpluggedDevicesAndMissingInterfaces) {
    // The capture is set up first because creating the transfer without an interface already logs
    // one of the errors counted at the end.
    testing::LogCapture capture;
    device->unplug();
    stream->start();
    EXPECT_FALSE(stream->isStarted());
    EXPECT_EQ(capture.count(4, "Device S1 is not connected"), 1u);

    auto orphan = makeStream(nullptr);
    orphan->start();
    EXPECT_FALSE(orphan->isStarted());
    EXPECT_FALSE(orphan->getLatestBuffer());
    EXPECT_EQ(errorLines(capture, "platform/hal/src/EventStream"), 3u);  // unplugged start, transfer without interface, orphan start
}

// Detaching the device has to release a blocked push with false, as a stop does. The stream object
// outlives the detach, so reading from it and stopping it must still work.
TEST_F(Streams, DetachLeavesStreamsSafeToUse) {
    stream->start();
    device->setMaxQueued(1);
    device->push(kEvents, {1});
    std::thread producer([&] { EXPECT_FALSE(device->push(kEvents, {2})); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    sim::detach("S1");
    producer.join();
    EXPECT_FALSE(interface->isConnected());
    EXPECT_FALSE(stream->getLatestBuffer());
    stream->stop();
}

}  // namespace
}  // namespace orvane::halTest

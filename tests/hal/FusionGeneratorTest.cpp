#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "SimFixture.h"
#include "WaitUntil.h"
#include "orvane/base/Decoder.h"
#include "orvane/base/EventUtils.h"

namespace orvane::halTest {
namespace {

constexpr auto kEvents = UsbDataTransferEndpoint::DvsEvents;
constexpr auto kFrames = UsbDataTransferEndpoint::ApsFrames;
constexpr size_t kColumn = 100;  // where the test reads a frame's rows
constexpr int kEventQueue = 64;  // the event endpoint's default queue bound

// What a test keeps of a delivered frame: 12.4 MB each would be too much.
struct SeenFrame {
    size_t size = 0;
    uint64_t time = 0;             // its first eight bytes
    std::vector<uint8_t> column;   // the Y plane's rows at kColumn
    uint64_t lastEventAfter = 0;   // the latest event once the events queued with it were decoded
};

// What the streams delivered.
struct Seen {
    std::vector<SeenFrame> frames;
    std::vector<EventStream::Buffer> heldFrames;
    std::vector<EventTriggerIn> markers;  // polarity 1
    std::vector<EventTriggerIn> pulses;   // polarity 0
    uint64_t events = 0;
    uint64_t firstEvent = 0;
    uint64_t lastEvent = 0;
};

class FusionGenerator : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        attach();
    }

    // A fresh bus with one fusion device and a stream of each endpoint; cases of a table call it again.
    void attach() {
        frames.reset();
        events.reset();
        sim::reset();
        seen = Seen{};
        settings = sim::FusionSettings{};
        settings.scene.eventsPerSecond = 1'000'000;  // an event every microsecond
        device = sim::attachUsbFusionCamera(sim::makeDescription("F1", 0x2207, 0x0006));
        const auto interface = UsbInterface::createUsbFusionInterface(device->description());
        events = makeStream(interface, kEvents);
        frames = std::make_unique<EventStream>(
            createDataTransferUniquePtr(interface, 2, sim::kFusionFrameBytes, 1, kFrames));
        decoder = DecoderFactory::createUniqueDecoder(RawEventStreamFormat("EVT3;height=720;width=1280"));
        decoder->eventCallback = [this](Event2D* begin, Event2D* end) {
            if (begin == end) return;
            if (seen.events == 0) seen.firstEvent = begin->timestamp;
            seen.lastEvent = end[-1].timestamp;
            seen.events += static_cast<uint64_t>(end - begin);
        };
        decoder->triggerInCallback = [this](EventTriggerIn trigger) {
            (trigger.polarity == 1 ? seen.markers : seen.pulses).push_back(trigger);
        };
    }

    // In the order of the camera's fused start.
    void startStreams() {
        events->start();
        frames->start();
    }

    // Takes what both streams hold, frames first: the events pushed before a frame are queued by
    // the time it is taken. Event words are swapped back and decoded.
    void take(bool holdFrames = false) {
        std::vector<SeenFrame> taken;
        while (auto frame = frames->getLatestBuffer()) {
            const auto& bytes = **frame;
            SeenFrame f;
            f.size = bytes.size();
            for (size_t i = 0; i < 8 && i < bytes.size(); ++i) f.time |= uint64_t{bytes[i]} << (8 * i);
            for (size_t row = 0; row < sim::kFusionFrameHeight && bytes.size() == sim::kFusionFrameBytes; ++row) {
                f.column.push_back(bytes[row * sim::kFusionFrameWidth + kColumn]);
            }
            taken.push_back(std::move(f));
            if (holdFrames) seen.heldFrames.push_back(*frame);
        }
        // At most a queue's worth, so the events taken end soon after the frames taken.
        for (int i = 0; i < kEventQueue; ++i) {
            auto buffer = events->getLatestBuffer();
            if (!buffer) break;
            convertEndian(**buffer);
            decoder->decodeBuffer(**buffer);
        }
        for (auto& f : taken) {
            f.lastEventAfter = seen.lastEvent;
            seen.frames.push_back(std::move(f));
        }
    }

    // Takes both streams until `more` further frames have arrived.
    bool collect(size_t more, bool holdFrames = false) {
        const size_t target = seen.frames.size() + more;
        return testing::waitUntil([&] {
            take(holdFrames);
            return seen.frames.size() >= target;
        });
    }

    // Nothing is pushed for a while.
    bool idle() const {
        const uint64_t before[] = {device->generatedEventCount(), device->generatedFrameCount(),
                                   device->generatedMarkerCount()};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return before[0] == device->generatedEventCount() && before[1] == device->generatedFrameCount() &&
               before[2] == device->generatedMarkerCount();
    }

    // One run's frames and markers: the first marker leads, each later one belongs to the next frame,
    // and at most `unpaired` markers at the end have frames not taken.
    void expectPairedRun(size_t unpaired) const {
        const auto& markers = seen.markers;
        ASSERT_GE(markers.size(), seen.frames.size() + 1);
        EXPECT_LE(markers.size(), seen.frames.size() + 1 + unpaired);
        for (size_t k = 0; k < seen.frames.size(); ++k) {
            SCOPED_TRACE(k);
            const SeenFrame& f = seen.frames[k];
            EXPECT_EQ(f.size, sim::kFusionFrameBytes);
            EXPECT_EQ(markers[k + 1].timestamp + sim::kMarkerToFrameUs, f.time);
            EXPECT_GE(f.lastEventAfter + 1, f.time);  // every event before its time came first
            if (k > 0) {
                EXPECT_NE(f.column, seen.frames[k - 1].column);
            }
        }
        for (size_t k = 1; k < markers.size(); ++k) {
            EXPECT_EQ(markers[k].timestamp - markers[k - 1].timestamp, settings.framePeriodUs) << k;
            EXPECT_EQ(markers[k].id, 0) << k;
        }
    }

    std::shared_ptr<sim::Device> device;
    std::unique_ptr<EventStream> events;
    std::unique_ptr<EventStream> frames;
    std::unique_ptr<Decoder> decoder;
    sim::FusionSettings settings;
    Seen seen;
};

TEST_F(FusionGenerator, FramesPairWithMarkersAfterOneLeadingMarkerInTheEventsTime) {
    struct Case {
        const char* what;
        uint64_t start;
        uint32_t syncPeriodUs;
    };
    const Case cases[] = {
        {"from zero, no sync pulses", 0, 0},
        {"across the 24-bit clock's wrap, sync pulses", 16'700'000, 7'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        attach();
        settings.scene.startTimestamp = c.start;
        settings.syncPeriodUs = c.syncPeriodUs;
        startStreams();
        device->startFusionGenerator(settings, 0);
        ASSERT_TRUE(collect(6));
        device->stopGenerator();
        take();

        EXPECT_EQ(seen.frames.size(), device->generatedFrameCount());
        EXPECT_EQ(seen.markers.size(), device->generatedMarkerCount());
        EXPECT_EQ(seen.events, device->generatedEventCount());
        ASSERT_FALSE(seen.markers.empty());
        EXPECT_EQ(seen.markers.front().timestamp, c.start);  // both streams ran from the first marker on
        expectPairedRun(1);  // a frame's marker comes 25.72 ms before it
        EXPECT_LT(seen.firstEvent, seen.frames.front().time);
        EXPECT_GT(seen.lastEvent, c.start + 6 * settings.framePeriodUs);

        if (c.syncPeriodUs == 0) {
            EXPECT_TRUE(seen.pulses.empty());
            continue;
        }
        ASSERT_GE(seen.pulses.size(), (seen.lastEvent - c.start) / c.syncPeriodUs);
        for (size_t i = 0; i < seen.pulses.size(); ++i) {
            EXPECT_EQ(seen.pulses[i].timestamp, c.start + i * c.syncPeriodUs) << i;
        }
    }
}

TEST_F(FusionGenerator, RealTimeFollowsTheFramesEventTime) {
    startStreams();
    const auto begin = std::chrono::steady_clock::now();
    device->startFusionGenerator(settings, 1.0);
    ASSERT_TRUE(collect(4));
    // Pacing counts from the first buffer (the first millisecond), so a frame slow to make
    // delays only itself.
    const auto due = std::chrono::microseconds(seen.frames.back().time - settings.scene.bufferDurationUs);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, due);
    EXPECT_GT(due, std::chrono::milliseconds(150));  // the fourth frame is 159 ms into the scene
    device->stopGenerator();
    take();
    expectPairedRun(1);
}

TEST_F(FusionGenerator, PausesWhileNoStreamIsStartedAndLeadsEveryRun) {
    device->startFusionGenerator(settings, 0);
    EXPECT_TRUE(idle());
    EXPECT_EQ(device->generatedEventCount(), 0u);

    for (size_t run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        seen.frames.clear();
        seen.markers.clear();
        startStreams();
        ASSERT_TRUE(collect(2 + run));
        events->stop();  // as the camera's full stop: what is queued is dropped
        frames->stop();
        EXPECT_TRUE(idle());
        // Markers taken last may belong to frames the stop dropped: up to an event queue's 64 ms.
        expectPairedRun(3);
    }
}

TEST_F(FusionGenerator, EachStreamAloneGetsOnlyItsOwnData) {
    struct Case {
        const char* what;
        EventStream* stream;
        bool frames;
    };
    const Case cases[] = {{"events only", events.get(), false}, {"frames only", frames.get(), true}};
    device->startFusionGenerator(settings, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        seen.frames.clear();
        c.stream->start();
        ASSERT_TRUE(testing::waitUntil([&] {
            take();
            return c.frames ? seen.frames.size() >= 3 : seen.lastEvent > seen.firstEvent + 200'000;
        }));
        c.stream->stop();
        EXPECT_EQ(device->generatedMarkerCount(), 0u);  // markers come only with both streams
        EXPECT_EQ(seen.frames.empty(), !c.frames);
        for (size_t k = 1; k < seen.frames.size(); ++k) {
            EXPECT_EQ(seen.frames[k].time - seen.frames[k - 1].time, settings.framePeriodUs) << k;
        }
    }
}

TEST_F(FusionGenerator, FramesReuseAPoolOfFourBuffers) {
    startStreams();
    device->startFusionGenerator(settings, 0);
    // While the reader holds every buffer of the pool, no frame is made.
    ASSERT_TRUE(collect(4, true));
    EXPECT_TRUE(testing::waitUntil([&] {
        take(true);
        return idle();
    }));
    EXPECT_EQ(seen.heldFrames.size(), 4u);
    EXPECT_EQ(device->generatedFrameCount(), 4u);

    std::set<const std::vector<uint8_t>*> buffers;
    for (int i = 0; i < 12; ++i) {
        for (const auto& frame : seen.heldFrames) buffers.insert(frame.get());
        seen.heldFrames.clear();
        ASSERT_TRUE(collect(1, true));
    }
    EXPECT_EQ(buffers.size(), 4u);
    EXPECT_EQ(device->generatedFrameBuffers(), 4u);
}

TEST_F(FusionGenerator, EndsWhereverItWaits) {
    struct Case {
        const char* what;
        bool holdFrames;  // else nothing is taken, so the event queue fills
        std::function<void(sim::Device&)> end;
        bool replaced = false;  // the counts start over
    };
    const Case cases[] = {
        {"stopGenerator, event queue full", false, [](sim::Device& d) { d.stopGenerator(); }},
        {"stopGenerator, every frame buffer held", true, [](sim::Device& d) { d.stopGenerator(); }},
        {"detach", true, [](sim::Device& d) { sim::detach(d.description().serialNumber); }},
        {"reset", false, [](sim::Device&) { sim::reset(); }},
        {"replaced by a scene", true, [](sim::Device& d) { d.startSceneGenerator({}, 0); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        attach();
        startStreams();
        device->startFusionGenerator(settings, 0);
        if (c.holdFrames) {
            ASSERT_TRUE(collect(4, true));
        } else {
            ASSERT_TRUE(testing::waitUntil([&] { return events->waitNextBuffer() == kEventQueue; }));
        }
        c.end(*device);  // returns once the generator's thread has ended
        seen.heldFrames.clear();
        const uint64_t framesAtEnd = device->generatedFrameCount();
        while (frames->getLatestBuffer()) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(frames->getLatestBuffer());
        EXPECT_EQ(device->generatedFrameCount(), framesAtEnd);
        if (c.replaced) {
            EXPECT_EQ(framesAtEnd, 0u);
            EXPECT_EQ(device->generatedMarkerCount(), 0u);
        }
    }
}

}  // namespace
}  // namespace orvane::halTest

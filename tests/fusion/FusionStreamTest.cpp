/*
 * Drives a simulated fusion camera through fused and frames-only runs and checks how frames find
 * their exposures. The tests push markers and frames into the device; markers become exposure
 * records, frames are queued, and the fusion thread takes one of each in order and hands the
 * result to the frame callbacks. Pairing goes by position alone, so the two queues have to stay in
 * step, even when a read fails or entries are dropped. Camera internals are read through the
 * inspector, and log lines are counted by level and text.
 */
#include <atomic>
#include <thread>

#include "CameraSim.h"
#include "FusionSim.h"

namespace orvane::testing {
namespace {

using Inspector = CorvelCameraInspector;

using FusedStream = FusedTest;

// Seven markers and six frames make six pairs, because the marker at 10'000 is dropped. Frames and
// records take turns at arriving first, so each side has to wait for the other at least once.
TEST_F(FusedStream, FramesPairWithTheirExposuresInArrivalOrder) {
    FrameSink sink;
    camera->addApsFrameCallback(sink.callback());
    startFused();
    EXPECT_EQ(cameraLines(2, "dvs start."), 1u);
    EXPECT_EQ(cameraLines(2, "Aps start."), 1u);
    EXPECT_EQ(cameraLines(2, "Camera event stream start."), 1u);

    pushMarker(10'000);  // the first marker after a start has no frame
    pushMarker(43'333);
    pushFrame(60);
    ASSERT_TRUE(sink.waitFor(1));
    pushFrame(80);  // waits for its record
    pushMarker(76'666);
    pushMarker(110'000);  // a record waits for its frame
    pushMarker(143'333);
    pushFrame(100);
    pushFrame(120);
    // The exposure time is fetched by a control read, so only the marker at 176'666 meets the
    // failure. Reads work again before the marker at 210'000, which therefore gets a real record.
    device->failControlReads(true);
    pushMarker(176'666);  // no exposure time: a record of zeros keeps the rest in step
    device->failControlReads(false);
    pushFrame(140);
    pushMarker(210'000);
    pushFrame(160, kFrameBytes - kFrameWidth * 2);  // a short frame still takes its record
    ASSERT_TRUE(sink.waitFor(6));

    const std::vector<FrameSink::Frame> got = sink.take();
    ASSERT_EQ(got.size(), 6u);
    expectFrame(got[0], 43'333, 60);
    expectFrame(got[1], 76'666, 80);
    expectFrame(got[2], 110'000, 100);
    expectFrame(got[3], 143'333, 120);
    // Frame 140 took the record of zeros. Had the failed marker left no record, this frame would
    // carry the times of 210'000 and frame 160 would still be waiting for a partner.
    EXPECT_EQ(got[4].exposureStart, 0u);
    EXPECT_EQ(got[4].timestamp, 0u);
    expectGrey(got[4].top, 140);
    expectFrame(got[5], 210'000, 160);
    expectGrey(got[4].bottom, 140);
    for (const FrameSink::Frame& f : got) {
        EXPECT_EQ(f.width, kFrameWidth);
        EXPECT_EQ(f.height, kFrameHeight);
        EXPECT_EQ(f.bytes, kColourBytes);
    }
    EXPECT_EQ(cameraLines(4, "Get aps exposure time failed."), 1u);
    EXPECT_EQ(cameraLines(3, "Frame of " + std::to_string(kFrameBytes - kFrameWidth * 2) + " bytes is shorter than " +
                                 std::to_string(kFrameBytes) + "; the rest is zero."),
              1u);
    // The count in this line starts at 0, so 5 belongs to the sixth frame.
    EXPECT_EQ(cameraLines(1, "aps frame cnt: 5"), 1u);
}

// Pairs have to leave the queues even when nobody listens, but the conversion to colour is
// skipped, which shows as an RGB buffer that was never written.
TEST_F(FusedStream, FramesWithoutFrameCallbacksArePairedButNotConverted) {
    startFused();
    pushMarker(10'000);
    pushMarker(43'333);
    pushFrame(90);
    ASSERT_TRUE(waitUntil([&] { return Inspector::exposures(*camera).empty(); })) << "the fusion thread took the pair";
    EXPECT_EQ(camera->stop(STREAM_FUSION), 0);  // the fusion thread is done with it
    EXPECT_EQ(Inspector::queuedFrames(*camera), 0u);
    EXPECT_TRUE(Inspector::rgbBufferUntouched(*camera));
}

// One pair is held inside the callback while twelve more arrive, k = 2 to 13. Eight of them fit,
// so those of k = 2 to 5 are dropped and 1 + 8 = 9 frames reach the sink.
TEST_F(FusedStream, ABusyFrameCallbackHoldsNeitherTheEventLoopNorTheQueuesUnbounded) {
    std::mutex gateMutex;
    std::condition_variable gateCondition;
    bool open = false;
    std::atomic<bool> inCallback{false};
    FrameSink sink;
    camera->addApsFrameCallback(sink.callback([&] {
        // The flag is set before blocking, so the test can tell that the first pair has left the
        // queues. Once the gate is open the predicate holds at once and later frames pass without
        // waiting.
        inCallback = true;
        std::unique_lock<std::mutex> lock(gateMutex);
        gateCondition.wait(lock, [&] { return open; });
    }));
    EventSink events;
    camera->addEventsStreamHandleCallback(events.callback());
    startFused();
    pushMarker(10'000);
    pushMarker(43'333);
    pushFrame(40);
    // Pushing on before this point could leave the first pair in the queues, where it would take
    // one of the eight places and change which pairs are dropped.
    ASSERT_TRUE(waitUntil([&] { return inCallback.load(); }));

    // While the fusion thread is in the callback, the event loop queues records and delivers
    // events, and each queue keeps at most eight entries: the oldest pairs go, the rest stay in step.
    const std::vector<Event2D> sent = diagonal(700, 500'000, 720);
    // The queues are full after k = 9, so k = 10 causes the first drop, which takes one frame and
    // one record together.
    for (int k = 2; k <= 13; ++k) {
        pushMarker(10'000 + 33'333 * static_cast<uint64_t>(k));
        pushFrame(static_cast<uint8_t>(40 + 10 * k));
        EXPECT_LE(Inspector::queuedFrames(*camera), CorvelCamera::kFusionQueueBound);
        EXPECT_LE(Inspector::exposures(*camera).size(), CorvelCamera::kFusionQueueBound);
    }
    ASSERT_TRUE(device->push(events52, encodeEvents(sent)));
    EXPECT_TRUE(events.waitFor(sent.size())) << "the event loop does not wait for the frame callback";
    // Reported at most once a second, the first time at the first drop.
    ASSERT_FALSE(logs.messages(3).empty());
    EXPECT_EQ(logs.messages(3).front(), "Fusion queues full: 1 frames and 1 exposure records dropped so far.");
    {
        // The flag changes under the mutex that the callback waits with, so the wake-up cannot
        // fall between its check and its wait.
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
    }
    gateCondition.notify_all();

    ASSERT_TRUE(sink.waitFor(9));
    const std::vector<FrameSink::Frame> got = sink.take();
    ASSERT_EQ(got.size(), 9u);
    expectFrame(got[0], 43'333, 40);
    // The first survivor is k = 6, with marker time 10'000 + 6 * 33'333 = 209'998 and grey level
    // 40 + 60 = 100. A queue that lost only its frame or only its record would show mismatched
    // values here.
    for (int k = 6; k <= 13; ++k) {
        SCOPED_TRACE(k);
        expectFrame(got[static_cast<size_t>(k - 5)], 10'000 + 33'333 * static_cast<uint64_t>(k),
                    static_cast<uint8_t>(40 + 10 * k));
    }
    EXPECT_EQ(camera->stop(STREAM_FUSION), 0);
    EXPECT_EQ(cameraLines(3, "Fusion queues dropped 4 frames and 4 exposure records in this run."), 1u);
}

TEST_F(FusedStream, AFramesOnlyRunCountsFramesRefusesOtherTypesAndNoticesALostDevice) {
    FrameSink sink;
    camera->addApsFrameCallback(sink.callback());
    ASSERT_EQ(camera->start(STREAM_APS), 0);
    EXPECT_FALSE(device->isStreamStarted(events52));
    ASSERT_TRUE(device->isStreamStarted(frames53));
    EXPECT_FALSE(device->push(events52, triggerBytes(1, 5000))) << "no event stream";
    pushFrame(70);
    pushFrame(80, kFrameBytes - kFrameWidth * 2);  // fills the buffer of the frame before
    EXPECT_EQ(Inspector::queuedFrames(*camera), 0u);
    // The short frame lacks its last kFrameWidth * 2 bytes. Reading one byte more than that puts
    // the last byte delivered at the front and the zeroed rest behind it.
    const std::vector<unsigned char> tail = Inspector::currentFrameTail(*camera, kFrameWidth * 2 + 1);
    EXPECT_EQ(tail.front(), 128) << "the frame's own last chroma byte";
    EXPECT_TRUE(std::all_of(tail.begin() + 1, tail.end(), [](unsigned char b) { return b == 0; }))
        << "zero, not the tail of the frame before";
    // Another stream type is refused with -1 while frames run, once for each of these two calls.
    // Starting the running type again counts as success and changes nothing.
    EXPECT_EQ(camera->start(STREAM_FUSION), -1);
    EXPECT_EQ(camera->start(STREAM_DVS), -1);
    EXPECT_EQ(cameraLines(3, "Camera is streaming another type; stop it fully before starting this one."), 2u);
    EXPECT_EQ(camera->start(STREAM_APS), 0);
    EXPECT_EQ(cameraLines(2, "Camera already started."), 1u);

    device->unplug();
    ASSERT_TRUE(waitUntil([&] { return !Inspector::inited(*camera); }, std::chrono::seconds(10)));
    EXPECT_EQ(cameraLines(2, "Corvel loss connection."), 1u);
    EXPECT_TRUE(sink.take().empty()) << "frames reach callbacks only in a fused run";
}

TEST_F(FusedStream, FullStopsFromSeveralThreadsAtOnce) {
    ASSERT_EQ(camera->start(STREAM_FUSION), 0);
    std::vector<std::thread> stoppers;
    std::atomic<int> results{0};
    std::atomic<int> returnedStreaming{0};
    for (int i = 0; i < 3; ++i) {
        stoppers.emplace_back([&] {
            // The return codes are summed, so one failing stop makes the total differ from 0.
            results += camera->stop(STREAM_FUSION);
            // Each returns only once the camera is stopped, not while another's stop runs.
            returnedStreaming += device->isStreamStarted(events52) || device->isStreamStarted(frames53);
        });
    }
    for (std::thread& t : stoppers) {
        t.join();
    }
    EXPECT_EQ(results, 0);
    EXPECT_EQ(returnedStreaming, 0);

    // A lost device and the camera's destruction at once.
    ASSERT_EQ(camera->start(STREAM_FUSION), 0);
    // The reset follows without waiting for the loss to be noticed, so destruction can overlap the
    // handling of the lost connection.
    device->unplug();
    camera.reset();
}

}  // namespace
}  // namespace orvane::testing

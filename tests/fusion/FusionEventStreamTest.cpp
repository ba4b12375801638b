/*
 * Drives a simulated fusion camera through its event stream alone: start, partial and full stop,
 * batch waiting, a lost connection, a repeated init and destruction. Encoded bytes go in at the
 * device's events endpoint, and results are read from the camera's callbacks, the device's
 * control-frame and register logs and the captured log lines. Those logs accumulate, so a test
 * clears them before the step it measures. Callbacks run beside the test thread, hence the
 * atomics, the mutexes and the timed waits.
 */
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "CameraSim.h"
#include "FusionSim.h"

namespace orvane::testing {
namespace {

using Inspector = CorvelCameraInspector;
constexpr auto events52 = UsbDataTransferEndpoint::DvsEvents;

// An opened fusion camera; tests that stream stop it once (a full stop takes over two seconds).
class EventStream : public FusionTest {
protected:
    void SetUp() override {
        FusionTest::SetUp();
        ASSERT_EQ(camera->init(), 0);
        // Lines logged by init must not count in the tests' cameraLines() checks.
        logs.clear();
    }
    // The second payload word of each logged control frame, in sending order: a start gives {1,
    // 1}, a partial stop {0, 0}. A frame with fewer than two words makes at() throw, which fails
    // the test.
    std::vector<uint32_t> enableWords() const {
        std::vector<uint32_t> words;
        for (const sim::ControlFrameRecord& frame : device->controlFrameLog()) {
            words.push_back(frame.payloadWords.at(1));
        }
        return words;
    }
};

// Collects the sync signals.
class SyncSink {
public:
    // The returned function holds a bare pointer to this sink, so the sink has to outlive the last
    // delivery.
    std::function<void(EventTriggerIn)> callback() {
        return [this](EventTriggerIn t) {
            std::lock_guard<std::mutex> lock(mutex);
            signals.push_back(t);
        };
    }
    // Returns a copy and removes nothing, so repeated calls see the same signals.
    std::vector<EventTriggerIn> take() {
        std::lock_guard<std::mutex> lock(mutex);
        return signals;
    }

private:
    std::mutex mutex;
    std::vector<EventTriggerIn> signals;
};

TEST_F(EventStream, EventsAndSyncPulsesArriveInOrderAndAStopWakesTheBatchWaiters) {
    EventSink sink;
    SyncSink sync;
    camera->addEventsStreamHandleCallback(sink.callback());
    camera->addSyncSignalCallback(sync.callback());
    std::atomic<int> reports{0};
    camera->setStatisticInfoCallback([&](OvStatisticInfo) { ++reports; });
    const std::shared_ptr<CameraTool> erc = camera->getTool(ToolType::EventRateControl);
    // A value other than the expected 40, so that the check after the start proves the start
    // itself set the rate.
    ASSERT_TRUE(erc->setParam("max_event_rate", 30));
    device->clearControlFrameLog();
    ASSERT_EQ(camera->start(STREAM_DVS), 0);
    EXPECT_EQ(enableWords(), (std::vector<uint32_t>{1, 1})) << "the event stream was switched on";
    int rate = 0;
    ASSERT_TRUE(erc->getParam("max_event_rate", rate));
    EXPECT_EQ(rate, 40);
    EXPECT_EQ(cameraLines(2, "Camera event stream start."), 1u);
    EXPECT_TRUE(device->isStreamStarted(events52));
    EXPECT_FALSE(device->isStreamStarted(UsbDataTransferEndpoint::ApsFrames));

    // The device sends its words byte-swapped; the camera turns them back before decoding.
    Evt3Encoder encoder(Evt3Encoder::Mode::Single);
    // Times rise through the whole buffer: events from 1000 to 1299, triggers at 1400 and 1450,
    // then events from 1500.
    const std::vector<Event2D> first = diagonal(300, 1000, 1280);
    encoder.encode(first);
    encoder.encodeTrigger(EventTriggerIn{0, 1400, 5});  // a sync pulse
    encoder.encodeTrigger(EventTriggerIn{1, 1450, 0});  // an exposure marker: never a sync signal
    const std::vector<Event2D> second = diagonal(200, 1500, 1280);
    encoder.encode(second);
    ASSERT_TRUE(device->push(events52, encoder.takeBytes()));
    std::vector<Event2D> sent = first;
    sent.insert(sent.end(), second.begin(), second.end());
    ASSERT_TRUE(sink.waitFor(sent.size()));
    EXPECT_TRUE(SameEvents(sink.take(), sent));
    // Needs no wait of its own: the pulse lies in the buffer before the second run of events, and
    // all 500 events have arrived.
    ASSERT_EQ(sync.take().size(), 1u);
    EXPECT_EQ(sync.take()[0].polarity, 0);
    EXPECT_EQ(sync.take()[0].timestamp, 1400u);
    EXPECT_EQ(sync.take()[0].id, 5);
    ASSERT_TRUE(waitUntil([&] { return reports > 0; }, std::chrono::seconds(5)));

    // Starting the running type again, also after a partial stop, does nothing.
    ASSERT_TRUE(erc->setParam("max_event_rate", 30));
    device->clearControlFrameLog();
    EXPECT_EQ(camera->start(STREAM_DVS), 0);
    // Switches the sensor off but leaves the camera counted as started, which is why the next
    // start is turned away.
    EXPECT_EQ(camera->stop(STREAM_DVS), 0);
    EXPECT_EQ(enableWords(), (std::vector<uint32_t>{0, 0}));
    EXPECT_FALSE(device->isStreamStarted(events52));
    EXPECT_EQ(camera->start(STREAM_DVS), 0);
    // One line from the start while streaming, one from the start after the partial stop.
    EXPECT_EQ(cameraLines(2, "Camera already started."), 2u);
    EXPECT_FALSE(device->isStreamStarted(events52)) << "stays off until a full stop and a new start";
    // Still the two words of the partial stop: neither refused start sent a control frame.
    EXPECT_EQ(enableWords().size(), 2u);
    ASSERT_TRUE(erc->getParam("max_event_rate", rate));
    EXPECT_EQ(rate, 30) << "and sets no rate";

    // A full stop wakes one waiter of each batch mode. A waiter that begins to wait after it
    // would wait for the next batch, so each is given time to begin.
    std::atomic<int> calling{0};
    std::atomic<int> woken{0};
    auto waiter = [&] {
        std::vector<Event2D> batch;
        ++calling;
        // Adds the call's result, so woken reaches 2 only when both calls have returned with
        // success.
        woken += camera->getNextBatch(batch);
    };
    // The stream is off and no events arrive, so a batch this large cannot fill and only the stop
    // can end the wait.
    camera->setBatchEventsTime(1'000'000);
    std::thread timeWaiter(waiter);
    ASSERT_TRUE(waitUntil([&] { return calling == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Changed only once the first waiter is waiting by time; changed earlier, both would wait by
    // count.
    camera->setBatchEventsNum(1'000'000);
    std::thread countWaiter(waiter);
    ASSERT_TRUE(waitUntil([&] { return calling == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(woken, 0);
    EXPECT_EQ(camera->stop(STREAM_FUSION), 0);
    // Noted before the rescue loop, whose own wake-ups would otherwise hide a waiter that the stop
    // missed.
    const bool bothWoken = waitUntil([&] { return woken == 2; }, std::chrono::seconds(10));
    while (woken < 2) {  // a run of its own wakes a waiter the stop missed, so the test cannot hang
        camera->start(STREAM_DVS);
        camera->stop(STREAM_FUSION);
    }
    timeWaiter.join();
    countWaiter.join();
    EXPECT_TRUE(bothWoken);
    EXPECT_EQ(camera->stop(STREAM_FUSION), 0) << "a stopped camera";
}

TEST_F(EventStream, StopOfACameraThatNeverStartedTouchesNothing) {
    // Init has already written to the device, so both logs must be emptied for the checks below to
    // mean anything.
    device->clearControlFrameLog();
    device->clearRegisterLog();
    for (STREAM_TYPE type : {STREAM_DVS, STREAM_APS, STREAM_FUSION}) {
        EXPECT_EQ(camera->stop(type), 0);
    }
    EXPECT_TRUE(device->controlFrameLog().empty());
    EXPECT_TRUE(device->registerLog().empty());
}

TEST_F(EventStream, ALostConnectionStopsAndDestroysTheCameraWhichOpensAndStreamsAgain) {
    EventSink sink;
    ASSERT_EQ(camera->start(STREAM_DVS), 0);
    device->unplug();
    // The camera notices the loss on a thread of its own, so the test can only poll for the end of
    // its teardown.
    ASSERT_TRUE(waitUntil([&] { return !Inspector::inited(*camera); }, std::chrono::seconds(10)));
    EXPECT_EQ(cameraLines(2, "Corvel loss connection."), 1u);
    EXPECT_EQ(camera->stop(STREAM_FUSION), 0);
    // A failed init must leave the camera in a state from which the init after the replug
    // succeeds.
    EXPECT_EQ(camera->init(), -1) << "still unplugged";
    device->replug();
    device->clearRegisterLog();
    ASSERT_EQ(camera->init(), 0) << "brought up again, beside the frame-recording thread of the first init";
    EXPECT_FALSE(device->registerLog().empty());
    camera->addEventsStreamHandleCallback(sink.callback());
    ASSERT_EQ(camera->start(STREAM_DVS), 0);
    ASSERT_TRUE(device->push(events52, encodeEvents(diagonal(50, 10))));
    EXPECT_TRUE(sink.waitFor(50));
}

TEST_F(EventStream, InitOfAStreamingCameraStopsItFirst) {
    ASSERT_EQ(camera->start(STREAM_DVS), 0);
    EXPECT_EQ(camera->destroy(), 0);
    EXPECT_TRUE(device->isStreamStarted(events52)) << "destroy() stops nothing";
    // Init does the stopping that destroy() left out, so the endpoint must be off when it returns.
    ASSERT_EQ(camera->init(), 0);
    EXPECT_FALSE(device->isStreamStarted(events52)) << "the loops ended before their objects were replaced";
    EventSink sink;
    camera->addEventsStreamHandleCallback(sink.callback());
    EXPECT_FALSE(device->push(events52, encodeEvents(diagonal(5, 10)))) << "and the camera is idle";
}

TEST_F(EventStream, AStopFromTheStatisticsThreadIsAwaitedByTheDestructor) {
    // The event loop is held in an event callback, so the statistics thread's stop has to wait
    // to join it; the destructor meanwhile must neither join the same thread nor return early.
    std::mutex gateMutex;
    std::condition_variable gateCondition;
    bool open = false;
    std::atomic<bool> inCallback{false};
    camera->addEventsStreamHandleCallback([&](Event2D*, Event2D*) {
        // Set before the wait, so the test knows the event loop is held here and cannot be joined.
        inCallback = true;
        std::unique_lock<std::mutex> lock(gateMutex);
        gateCondition.wait(lock, [&] { return open; });
    });
    // A shared pointer captured in the camera's own callback would keep the camera alive, and the
    // reset below would not destroy it.
    CorvelCamera* const raw = camera.get();
    std::atomic<bool> asked{false};
    camera->setStatisticInfoCallback([raw, &asked](OvStatisticInfo) {
        // Statistics can be reported again, but only the first report may ask for the stop.
        if (!asked.exchange(true)) {
            raw->stop(STREAM_FUSION);
        }
    });
    ASSERT_EQ(camera->start(STREAM_DVS), 0);
    ASSERT_TRUE(device->push(events52, encodeEvents(diagonal(10, 1000))));
    ASSERT_TRUE(waitUntil([&] { return inCallback.load(); }));
    ASSERT_TRUE(waitUntil([&] { return !device->isStreamStarted(events52); }, std::chrono::seconds(5)))
        << "the statistics thread's stop has stopped the sensor and now joins the event loop";
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        // From here the pointer belongs to this thread; the test no longer touches the camera.
        camera.reset();
        destroyed = true;
    });
    // Time for the destructor to reach the joins it would make without waiting for the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(destroyed) << "the destructor waits for the stop under way";
    {
        // Changing the flag under the mutex keeps the callback from missing the notification
        // between its check and its wait.
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
    }
    gateCondition.notify_all();
    // Returns only if the event loop, the stop and the destructor all finish in turn; a deadlock
    // among them would hang here.
    destroyer.join();
}

}  // namespace
}  // namespace orvane::testing

/*
 * Runs a camera object against a simulated USB device and follows events from the encoded bytes
 * pushed on one endpoint to the event callbacks, the trigger callbacks and the batch call. The
 * fixture leaves the camera initialised but not started, so a test registers its callbacks first,
 * then starts, pushes and waits on a sink. The later tests turn to threads: a stop from a
 * callback, after a lost connection, by destruction, or while another thread is already stopping.
 * They take the captured log as evidence, since one stop that really ran leaves exactly one
 * success line.
 */
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "CameraSim.h"
#include "ThreadState.h"
#include "camera/OrvaneTamrin.h"

namespace orvane::testing {
namespace {

constexpr auto events52 = UsbDataTransferEndpoint::DvsEvents;

class EventPipeline : public SimTest {
protected:
    // A failed assertion here makes GoogleTest skip the test body, so the tests can use the camera
    // without checking init() again.
    void SetUp() override {
        SimTest::SetUp();
        device = sim::attachUsbCamera(sim::makeDescription("P1", 0x04B5, 0x0001));
        camera = std::make_shared<OrvaneTamrin>(device->description());
        ASSERT_EQ(camera->init(), 0);
    }
    void TearDown() override {
        // Released while the simulated device is still attached, because some tests end with the
        // camera running and leave it to the destructor to stop the stream.
        camera.reset();
        SimTest::TearDown();
    }
    // The assertion returns from this helper only. A refused push marks the test as failed, but
    // the caller's next line still runs.
    void push(const std::vector<Event2D>& events) { ASSERT_TRUE(device->push(events52, encodeEvents(events))); }

    std::shared_ptr<sim::Device> device;
    std::shared_ptr<OrvaneTamrin> camera;
    LogCapture logs;
};

TEST_F(EventPipeline, CallbacksAndCountBatchesReceiveEveryEventInOrder) {
    EventSink first, second;
    EXPECT_EQ(camera->addEventsStreamHandleCallback(first.callback()), 0u);
    EXPECT_EQ(camera->addEventsStreamHandleCallback(second.callback()), 1u);
    // A batch mode has to be selected before the waiter starts, since getNextBatch() returns false
    // at once when there is none.
    camera->setBatchEventsNum(1000);
    ASSERT_EQ(camera->start(), 0);
    std::vector<Event2D> batch;
    std::atomic<bool> taken{false};
    // getNextBatch() blocks until a batch is complete, so it needs its own thread while this one
    // goes on pushing.
    std::thread waiter([&] {
        camera->getNextBatch(batch);
        taken = true;
    });
    std::vector<Event2D> sent;
    for (int round = 0; round < 1000 && !taken; ++round) {  // until the waiter has a batch
        // Each chunk starts where the last one ended: 100, then 800, then 1500. Event n therefore
        // carries timestamp 100 + n, which the batch checks below rely on. As 700 does not divide
        // 1000, a batch has to span chunks; the first takes 700 events from one and 300 from the
        // next.
        const std::vector<Event2D> chunk = diagonal(700, 100 + sent.size());
        push(chunk);
        sent.insert(sent.end(), chunk.begin(), chunk.end());
        // Waiting for each chunk to arrive keeps the pushes from running ahead of the decoder.
        ASSERT_TRUE(first.waitFor(sent.size()));
    }
    waiter.join();
    ASSERT_TRUE(second.waitFor(sent.size()));
    EXPECT_TRUE(SameEvents(first.take(), sent));
    EXPECT_TRUE(SameEvents(second.take(), sent));
    ASSERT_EQ(batch.size(), 1000u);
    // The waiter may get a later batch than the first, so only the alignment is checked. The third
    // batch would start at 2100, and (2100 - 100) % 1000 is 0; one lost or doubled event before it
    // would shift that.
    EXPECT_EQ((batch.front().timestamp - 100) % 1000, 0u) << "batches hold exactly 1000 events each";
    EXPECT_EQ(batch.back().timestamp, batch.front().timestamp + 999);
    EXPECT_EQ(camera->stop(), 0);
}

TEST_F(EventPipeline, TriggersReachTheTriggerCallbacks) {
    std::vector<EventTriggerIn> triggers;
    std::mutex mutex;
    camera->addTriggerInCallback([&](EventTriggerIn t) {
        std::lock_guard<std::mutex> lock(mutex);
        triggers.push_back(t);
    });
    EventSink events;
    camera->addEventsStreamHandleCallback(events.callback());
    ASSERT_EQ(camera->start(), 0);
    Evt3Encoder encoder(Evt3Encoder::Mode::Single);
    encoder.encodeTrigger(EventTriggerIn{1, 500, 3});
    // This event follows the trigger in the same bytes. Once the sink has it, the trigger before
    // it must have been delivered too, so the trigger needs no wait of its own.
    const std::vector<Event2D> after = diagonal(1, 600);
    encoder.encode(after);
    ASSERT_TRUE(device->push(events52, encoder.takeBytes()));
    ASSERT_TRUE(events.waitFor(1));
    // The trigger callback runs on a camera thread and fills the vector under this mutex, so
    // reading it takes the same lock.
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(triggers.size(), 1u);
    EXPECT_EQ(triggers[0].polarity, 1);
    EXPECT_EQ(triggers[0].timestamp, 500u);
    EXPECT_EQ(triggers[0].id, 3);
}

TEST_F(EventPipeline, CallbackIdsAreNeverReusedAndEmptyFunctionsAreSkipped) {
    auto nothing = [](Event2D*, Event2D*) {};
    EXPECT_EQ(camera->addEventsStreamHandleCallback(nothing), 0u);
    EXPECT_EQ(camera->addEventsStreamHandleCallback(nothing), 1u);
    EXPECT_TRUE(camera->removeEventsStreamHandleCallback(0));
    EXPECT_FALSE(camera->removeEventsStreamHandleCallback(0));
    EXPECT_FALSE(camera->removeEventsStreamHandleCallback(7));
    // Id 0 is free again by now, yet the next id is 2. A caller holding a stale id can therefore
    // never remove somebody else's callback.
    EXPECT_EQ(camera->addEventsStreamHandleCallback(nothing), 2u);
    // An empty function still uses up an id, here 3, although nothing is stored under it.
    EXPECT_EQ(camera->addEventsStreamHandleCallback(nullptr), 3u);
    EXPECT_FALSE(camera->removeEventsStreamHandleCallback(3)) << "an empty function is not stored";
    EXPECT_EQ(logs.count(3, "Empty event callback skipped."), 1u);

    // Triggers count their ids separately: this one is 0 although the event ids have reached 3.
    EXPECT_EQ(camera->addTriggerInCallback([](EventTriggerIn) {}), 0u);
    EXPECT_EQ(camera->addTriggerInCallback(nullptr), 1u);
    EXPECT_EQ(logs.count(3, "Empty trigger callback skipped."), 1u);
    EXPECT_TRUE(camera->removeTriggerInCallback(0));
    EXPECT_FALSE(camera->removeTriggerInCallback(0));
}

TEST_F(EventPipeline, BatchSizeZeroIsRefused) {
    // A refused value must neither replace the default nor select a mode, otherwise the
    // getNextBatch() below would block instead of returning false.
    camera->setBatchEventsNum(0);
    EXPECT_EQ(logs.count(3, "Batch events number 0 is not supported, keeping 131072."), 1u);
    camera->setBatchEventsTime(0);
    EXPECT_EQ(logs.count(3, "Batch events time 0 is not supported, keeping 10000."), 1u);
    std::vector<Event2D> batch;
    EXPECT_FALSE(camera->getNextBatch(batch)) << "no mode was selected";
}

TEST_F(EventPipeline, StopWakesAWaitingBatchCall) {
    // No events are pushed in this test, so a batch of this length can never fill up and only
    // stop() can release the waiter.
    camera->setBatchEventsTime(1'000'000);
    ASSERT_EQ(camera->start(), 0);
    std::atomic<bool> done{false};
    // A plain bool is enough, because it is read only after join(), which orders the waiter's
    // write before the read.
    bool result = false;
    std::thread waiter([&] {
        std::vector<Event2D> batch;
        result = camera->getNextBatch(batch);
        done = true;
    });
    // Gives the waiter time to block. If it is slower than this, done is still false, so the check
    // below cannot fail by accident.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done);
    EXPECT_EQ(camera->stop(), 0);
    waiter.join();
    // True although no event came: the return value does not promise a filled batch.
    EXPECT_TRUE(result);
}

TEST_F(EventPipeline, StartStopAndRestart) {
    EXPECT_EQ(camera->stop(), 0);
    EXPECT_FALSE(logs.contains("Stop camera successfully.")) << "stopping a stopped camera logs nothing";
    EventSink sink;
    camera->addEventsStreamHandleCallback(sink.callback());
    ASSERT_EQ(camera->start(), 0);
    // Starting a running camera is no error.
    EXPECT_EQ(camera->start(), 0);
    EXPECT_EQ(camera->stop(), 0);
    EXPECT_EQ(logs.count(2, "Stop camera successfully."), 1u);
    EXPECT_FALSE(device->isStreamStarted(events52));
    ASSERT_EQ(camera->start(), 0);
    push(diagonal(10, 5));
    EXPECT_TRUE(sink.waitFor(10));
    EXPECT_EQ(camera->stop(), 0);
    // The log is not cleared between the two runs, so the count is 1 + 1.
    EXPECT_EQ(logs.count(2, "Stop camera successfully."), 2u);
    EXPECT_EQ(LogCapture::stem(logs.records().back().source), "src/camera/DvsCameraPrivate");
}

TEST_F(EventPipeline, LostConnectionStopsTheCameraWhichCanStartAgain) {
    EventSink sink;
    camera->addEventsStreamHandleCallback(sink.callback());
    ASSERT_EQ(camera->start(), 0);
    device->unplug();
    ASSERT_TRUE(waitForLog(logs, "Loss connection to the camera, camera loop thread exited."));
    // The line is there before the test calls stop(), so the camera stopped itself when the
    // connection went. The stop() that follows finds nothing to do and must not add a second line.
    EXPECT_EQ(logs.count(2, "Stop camera successfully."), 1u);
    EXPECT_EQ(camera->stop(), 0);
    EXPECT_EQ(logs.count(2, "Stop camera successfully."), 1u);
    device->replug();
    // No second init() is needed after the device comes back.
    ASSERT_EQ(camera->start(), 0);
    push(diagonal(10, 5));
    EXPECT_TRUE(sink.waitFor(10));
}

// Waits (a bounded real time) until `flag` is set.
bool waitForFlag(const std::atomic<bool>& flag) {
    return waitUntil([&] { return flag.load(); }, std::chrono::seconds(3));
}

TEST_F(EventPipeline, StopFromAnEventCallbackThenAStartAtOnce) {
    std::atomic<bool> stopped{false};
    std::atomic<bool> restarting{false};
    // Starts at 1 so that a result never written cannot pass for the 0 expected below.
    std::atomic<int> stopResult{1};
    camera->addEventsStreamHandleCallback([&](Event2D*, Event2D*) {
        // The callback stays registered after the restart, and the second push must not stop the
        // camera again.
        if (stopped) {
            return;
        }
        stopResult = camera->stop();
        // Set after stopResult, so a thread that sees this flag also sees the final result.
        stopped = true;
        // The application restarts before this thread is back at its loop test.
        waitForFlag(restarting);
        // The flag is raised just before start() is called, so the extra time keeps the old loop
        // thread inside this callback while start() runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    EventSink sink;
    camera->addEventsStreamHandleCallback(sink.callback());
    ASSERT_EQ(camera->start(), 0);
    push(diagonal(10, 5));
    ASSERT_TRUE(waitForFlag(stopped));
    EXPECT_EQ(stopResult, 0) << "the callback's stop does not join its own thread";
    EXPECT_EQ(logs.count(2, "Stop camera successfully."), 1u);

    std::atomic<bool> started{false};
    int startResult = -1;
    // start() may have to wait for the old loop thread. On a thread of its own, a wait without end
    // becomes a failure here and not a hanging test.
    std::thread starter([&] {
        restarting = true;
        startResult = camera->start();
        started = true;
    });
    if (!waitForFlag(started)) {
        device->unplug();  // ends the old loop thread that start() waits for
        starter.join();
        FAIL() << "start() waited for a loop thread that ran on";
    }
    starter.join();
    EXPECT_EQ(startResult, 0);
    push(diagonal(10, 100));
    // Counts both pushes: the 10 events being delivered when the callback called stop(), and the
    // 10 sent after the restart.
    EXPECT_TRUE(sink.waitFor(20));
    EXPECT_EQ(camera->stop(), 0);
    EXPECT_EQ(logs.count(2, "Stop camera successfully."), 2u);
}

TEST_F(EventPipeline, DestroyingARunningCameraStopsItOnce) {
    ASSERT_EQ(camera->start(), 0);
    // The fixture holds the only reference, so this runs the destructor.
    camera.reset();
    EXPECT_EQ(logs.count(2, "Stop camera successfully."), 1u);
    EXPECT_FALSE(device->isStreamStarted(events52));
}

TEST_F(EventPipeline, StartBeforeInitThrows) {
    OrvaneTamrin fresh(sim::makeDescription("P2", 0x04B5, 0x0001));
    EXPECT_THROW(fresh.start(), std::runtime_error);
    EXPECT_THROW(fresh.startRecording("x.raw"), std::runtime_error);
    EXPECT_EQ(fresh.stop(), 0);
    // EXPECT_THROW checks the type alone, so the call is repeated to read the message.
    try {
        fresh.start();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Camera is not inited");
    }
}

TEST_F(EventPipeline, StatisticsArriveAboutOnceASecondAndAReplacementWaitsForTheReport) {
    std::mutex mutex;
    std::condition_variable reported;
    std::vector<OvStatisticInfo> reports;
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    camera->setStatisticInfoCallback([&](OvStatisticInfo info) {
        inside = true;
        {
            // The lock ends before the sleep, so the test thread can wake on this report and
            // replace the callback while it is still running.
            std::lock_guard<std::mutex> lock(mutex);
            reports.push_back(info);
            reported.notify_all();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a slow report
        finished = true;
    });
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(camera->start(), 0);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(reported.wait_for(lock, std::chrono::seconds(5), [&] { return !reports.empty(); }));
    }
    // The interval is about a second; 900 ms leaves some room for timer tolerance.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
    ASSERT_TRUE(inside);
    // Called during the 50 ms sleep of the report. Had it returned without waiting, finished would
    // still be false on the next line, and the old callback could outlive what it captures.
    camera->setStatisticInfoCallback(nullptr);
    EXPECT_TRUE(finished) << "the replacement waited for the report in progress";
    EXPECT_EQ(camera->stop(), 0);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(reports.size(), 1u);
}

// Shows when a stop has begun, which nothing public tells while the camera-loop thread is held.
class ProbedCamera : public OrvaneTamrin {
public:
    using OrvaneTamrin::OrvaneTamrin;
    ~ProbedCamera() override { stop(); }  // as in every model: before the base destructors run
    // Asked only after start(), so 0 here means that a stop has begun and not that the camera has
    // yet to run.
    bool stopBegun() const { return running.load() == 0; }
};

// Holds the threads that pass it until it opens.
class Gate {
public:
    void pass() {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate lets a thread that arrives after the opening pass at once. The gate never
        // closes again.
        condition.wait(lock, [this] { return open; });
    }
    void openUp() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Changed under the lock, so a waiter between its test of open and its sleep cannot
            // miss the notification.
            open = true;
        }
        condition.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool open = false;
};

// What the test thread does to the camera while another thread's stop is under way.
struct SecondCaller {
    const char* name;
    // Takes the fixture's own pointer by reference, because the Destroy row has to reset that one
    // and not a copy.
    int (*act)(std::shared_ptr<OrvaneTamrin>& camera);
    // Whether the event stream should be running when act returns. It is true only for Start,
    // which must wait for the stop to end and then start afresh.
    bool streamsAfter;
};

const SecondCaller secondCallers[] = {
    {"Destroy",
     [](std::shared_ptr<OrvaneTamrin>& camera) {
         camera.reset();
         return 0;
     },
     false},
    {"Start", [](std::shared_ptr<OrvaneTamrin>& camera) { return camera->start(); }, true},
    {"Stop", [](std::shared_ptr<OrvaneTamrin>& camera) { return camera->stop(); }, false},
};

// GoogleTest finds this by its name and prints the row's name in messages instead of the raw bytes
// of the struct.
void PrintTo(const SecondCaller& caller, std::ostream* out) { *out << caller.name; }

class AStopUnderWay : public EventPipeline, public ::testing::WithParamInterface<SecondCaller> {};

TEST_P(AStopUnderWay, OnTheStatisticsThreadIsAwaitedByTheTestThread) {
    // The first camera goes before the second one opens the same device.
    camera.reset();
    camera = std::make_shared<ProbedCamera>(device->description());
    // A raw pointer on purpose: a shared_ptr captured in the callback would keep the camera alive,
    // and the reset() of the Destroy row would then destroy nothing.
    ProbedCamera* const probed = static_cast<ProbedCamera*>(camera.get());
    ASSERT_EQ(camera->init(), 0);
    // The camera-loop thread is held in an event callback, so the statistics thread's stop has to
    // wait to join it; the test thread meanwhile must neither join nor replace that thread, nor
    // return before the stop has ended.
    Gate gate;
    std::atomic<bool> held{false};
    camera->addEventsStreamHandleCallback([&](Event2D*, Event2D*) {
        held = true;
        gate.pass();
    });
    std::atomic<bool> asked{false};
    camera->setStatisticInfoCallback([probed, &asked](OvStatisticInfo) {
        // Only the first report stops the camera. In the Start row, a later report would otherwise
        // stop the restarted camera.
        if (!asked.exchange(true)) {
            probed->stop();
        }
    });
    ASSERT_EQ(camera->start(), 0);
    push(diagonal(10, 1000));
    // The stop comes with the first report, about a second after start(), hence the longer limit.
    ASSERT_TRUE(waitUntil([&] { return held && probed->stopBegun(); }, std::chrono::seconds(10)));

    std::atomic<pid_t> caller{0};
    std::atomic<bool> returned{false};
    int result = -1;
    bool streamingOnReturn = false;
    size_t stopsOnReturn = 0;
    std::thread second([&] {
        // Published before the call into the camera, so the test thread can tell when this thread
        // has fallen asleep there.
        caller = currentThreadId();
        // An exception that left the thread function would end the whole process.
        try {
            result = GetParam().act(camera);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "threw " << error.what();
        }
        // Both values are taken right after the return, before the gate or the test thread can
        // change what the caller found.
        streamingOnReturn = device->isStreamStarted(events52);
        stopsOnReturn = logs.count(2, "Stop camera successfully.");
        returned = true;
    });
    // The loop goes on only once the second caller waits or has returned, so a caller that joins
    // the loop thread too, or returns early, meets the stop while it is still under way.
    EXPECT_TRUE(waitUntil([&] { return returned || (caller != 0 && isAsleep(caller)); }));
    gate.openUp();
    if (!waitUntil([&] { return returned.load(); }, std::chrono::seconds(10))) {
        // Nothing can be cleaned up after a thread that hangs in the camera.
        ADD_FAILURE() << "the second caller hangs";
        std::fflush(stdout);
        std::abort();
    }
    second.join();
    EXPECT_EQ(result, 0);
    // 0 would mean that the caller returned before the stop had ended, 2 that it ran a second stop
    // of its own.
    EXPECT_EQ(stopsOnReturn, 1u) << "the stop under way had ended, once";
    EXPECT_EQ(streamingOnReturn, GetParam().streamsAfter);
}

// The last argument names each instance after its row, such as Destroy. GoogleTest accepts only
// letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(SecondCallers, AStopUnderWay, ::testing::ValuesIn(secondCallers),
                         [](const ::testing::TestParamInfo<SecondCaller>& info) { return info.param.name; });

}  // namespace
}  // namespace orvane::testing

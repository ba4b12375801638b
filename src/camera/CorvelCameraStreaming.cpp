#include <chrono>

#include "Imx415ApsCtrl.h"
#include "Imx636EventRateControl.h"
#include "camera/CorvelCamera.h"
#include "camera/CorvelCameraLog.h"
#include "orvane/base/EventUtils.h"

namespace orvane {

namespace {

// A marker's frame is stamped this long after the marker; its exposure ends 200 us before it.
constexpr uint64_t kFrameTimeAfterMarkerUs = 25720;
constexpr int64_t kExposureEndBeforeMarkerUs = 200;

// t - 200 - e, and 0 for a marker so early in the stream that the exposure would start before 0.
uint64_t exposureStart(uint64_t t, int exposureUs) {
    const int64_t before = kExposureEndBeforeMarkerUs + exposureUs;
    if (before <= 0) {
        return t + static_cast<uint64_t>(-before);
    }
    return t > static_cast<uint64_t>(before) ? t - static_cast<uint64_t>(before) : 0;
}

}  // namespace

int CorvelCamera::start(STREAM_TYPE type) {
    if (!checkBroughtUp()) {
        return -1;
    }
    if (running.load() == 1) {
        if (streamType == type) {
            CORVEL_LOG(2, "Camera already started.");
            return 0;
        }
        // Its loops run until a full stop, so a second set of them cannot take their slots.
        CORVEL_LOG(3, "Camera is streaming another type; stop it fully before starting this one.");
        return -1;
    }
    if (type != STREAM_DVS) {
        CORVEL_LOG(3, "Frame streaming is not available in this build.");
        return -1;
    }
    // Loops of an earlier run that ended by themselves; the event loop first, since a stop
    // after a lost connection that it may still be running joins the others.
    joinUnlessCurrent(dvsThread);
    joinUnlessCurrent(apsThread);
    joinUnlessCurrent(fusionThread);
    joinUnlessCurrent(statisticThread);
    streamType = type;
    running = 1;
    startEventStream();
    ercTool->setParam("max_event_rate", 40);
    CORVEL_LOG(2, "Camera event stream start.");
    return 0;
}

int CorvelCamera::stop(STREAM_TYPE type) {
    if (running.load() == 0) {
        return 0;
    }
    if (type == STREAM_DVS) {
        dvsEnable(false);
        dvsSensor->stop();
    } else if (type == STREAM_APS) {
        apsSensor->stop();
        stopRecording(STREAM_FUSION);
    } else {
        stopAll();
    }
    return 0;
}

void CorvelCamera::setStatisticInfoCallback(std::function<void(OvStatisticInfo)> callback) {
    std::lock_guard<std::mutex> lock(statisticCallbackMutex);
    statisticInfoCallback = std::move(callback);
}

void CorvelCamera::eventStreamArrived(Event2D* begin, Event2D* end) {
    batchEvents(batchSettings, countBatch, timeBatch, begin, end);
    eventCallbacks.call(begin, end);
}

void CorvelCamera::triggerInArrived(EventTriggerIn trigger) {
    const uint64_t t = trigger.timestamp;
    switch (trigger.polarity) {
        case 0:  // a synchronisation pulse
            CORVEL_LOG(1, "Trigger cnt: %lu, p: %d, ts: %lu.", triggerCount, 0, t);
            syncSignalCallbacks.call(trigger);
            break;
        case 1:  // an exposure marker of the frame sensor; never a sync signal
            CORVEL_LOG(1, "Trigger cnt: %lu, p: %d, ts: %lu.", triggerCount, 1, t);
            exposureMarkerArrived(t);
            break;
        case 2:
            ++triggerCount;
            trigger.polarity = 1;
            syncSignalCallbacks.call(trigger);
            break;
        default:
            syncSignalCallbacks.call(trigger);
            break;
    }
}

void CorvelCamera::startEventStream() {
    dvsEnable(true);
    dvsSensor->start();
    dvsThread = std::thread(&CorvelCamera::dvsCameraLoop, this);
    statisticThread = std::thread(&CorvelCamera::statisticLoop, this);
}

void CorvelCamera::stopAll() {
    if (running.exchange(0) != 1) {
        return;  // another thread is stopping the camera
    }
    dvsEnable(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    apsSensor->stop();
    dvsSensor->stop();  // a stopped stream ends a waiting loop's wait at once
    statisticSleep.wake();
    joinUnlessCurrent(dvsThread);  // the event loop runs this stop itself after a lost connection
    joinUnlessCurrent(apsThread);
    {
        std::lock_guard<std::mutex> lock(fusionQueueMutex);
    }
    fusionQueueCondition.notify_all();
    joinUnlessCurrent(fusionThread);
    joinUnlessCurrent(statisticThread);
    countBatch.wake();
    timeBatch.wake();
    stopRecording(STREAM_FUSION);
    std::this_thread::sleep_for(std::chrono::seconds(2));
}

void CorvelCamera::exposureMarkerArrived(uint64_t t) {
    if (triggerCount == 0) {
        triggerCount = 1;  // the first marker after a fused start has no frame
        return;
    }
    int exposureUs = 0;
    DvsEventExpInfo record;
    if (apsCtrlTool->getParam("exposure_time", exposureUs)) {
        record.frameTimestamp = t + kFrameTimeAfterMarkerUs;
        record.exposureStartTimestamp = exposureStart(t, exposureUs);
        decoder->setCustomTriggerIn(record.frameTimestamp);
    } else {
        // Still queued, so that every later frame keeps its own record.
        CORVEL_LOG(4, "Get aps exposure time failed.");
    }
    queueExposure(record);
}

void CorvelCamera::queueExposure(const DvsEventExpInfo& record) {
    {
        std::lock_guard<std::mutex> lock(fusionQueueMutex);
        exposureQueue.push_back(record);
        trimFusionQueues();
    }
    fusionQueueCondition.notify_one();
}

void CorvelCamera::trimFusionQueues() {
    uint64_t dropped = 0;
    while (frameQueue.size() > kFusionQueueBound || exposureQueue.size() > kFusionQueueBound) {
        if (!frameQueue.empty()) {
            frameQueue.pop_front();
            ++droppedFrames;
        }
        if (!exposureQueue.empty()) {
            exposureQueue.pop_front();
            ++droppedExposures;
        }
        ++dropped;
    }
    const auto now = std::chrono::steady_clock::now();
    if (dropped > 0 && now - lastDropReport >= std::chrono::seconds(1)) {
        CORVEL_LOG(3, "Fusion queues full: %lu frames and %lu exposure records dropped so far.", droppedFrames,
                   droppedExposures);
        lastDropReport = now;
    }
}

void CorvelCamera::dvsCameraLoop() {
    EventStream& stream = *dvsSensor->eventStream;
    while (running.load() == 1) {
        if (stream.waitNextBuffer() > 0) {
            std::optional<EventStream::Buffer> buffer = stream.getLatestBuffer();
            if (buffer && *buffer) {
                convertEndian(**buffer);  // before anything reads the words
                decoder->decodeBuffer(**buffer);
                continue;
            }
        }
        if (!isConnected()) {
            CORVEL_LOG(2, "Corvel loss connection.");
            stop(STREAM_FUSION);
            destroy();  // the next init() brings the device up again
            return;
        }
    }
}

void CorvelCamera::statisticLoop() {
    while (running.load() == 1) {
        if (!statisticSleep.sleepFor(std::chrono::seconds(1), [this] { return running.load() == 0; })) {
            return;
        }
        reportStatistics();
    }
}

void CorvelCamera::reportStatistics() {
    std::function<void(OvStatisticInfo)> callback;
    {
        std::lock_guard<std::mutex> lock(statisticCallbackMutex);
        callback = statisticInfoCallback;
    }
    if (!callback) {
        return;
    }
    OvStatisticInfo info;
    info.decodeEventCount = decoder->getDecodeEventCount();
    info.decodeDataBandwidth = decoder->getDecodeDataBandwidth();
    callback(info);
}

}  // namespace orvane

#include <algorithm>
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
    if (!isWorkerThreadOf(this)) {
        fullStop.awaitIdle();  // a stop on a loop thread may still be joining the slots below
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
    // Loops of an earlier run that ended by themselves; the event loop first, since a stop
    // after a lost connection that it may still be running joins the others.
    joinUnlessCurrent(dvsThread);
    joinUnlessCurrent(apsThread);
    joinUnlessCurrent(fusionThread);
    joinUnlessCurrent(statisticThread);
    // The loops learn the type from their start, so the first frames of a fused run are queued.
    streamType = type;
    {
        std::lock_guard<std::mutex> lock(fusionQueueMutex);
        droppedFrames = 0;
        droppedExposures = 0;
    }
    running = 1;
    if (type == STREAM_DVS) {
        startEventStream();
    } else if (type == STREAM_APS) {
        apsSensor->start();
        apsThread = std::thread(&CorvelCamera::apsCameraLoop, this, false);
    } else {
        startFusedStreams();
    }
    ercTool->setParam("max_event_rate", 40);
    CORVEL_LOG(2, "Camera event stream start.");
    return 0;
}

int CorvelCamera::stop(STREAM_TYPE type) {
    if (type != STREAM_DVS && type != STREAM_APS) {
        stopAll();  // also when idle: a full stop under way on another thread is waited for
        return 0;
    }
    if (running.load() == 0) {
        return 0;
    }
    if (type == STREAM_DVS) {
        dvsEnable(false);
        dvsSensor->stop();
    } else {
        apsSensor->stop();
        stopRecording(STREAM_FUSION);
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

void CorvelCamera::startFusedStreams() {
    dvsEnable(true);
    triggerCount = 0;
    frameCount = 0;
    {
        std::lock_guard<std::mutex> lock(fusionQueueMutex);
        frameQueue.clear();  // the frames go back to the pool
        exposureQueue.clear();
    }
    decoder->setCustomTriggerIn(0);
    CORVEL_LOG(2, "dvs start.");
    dvsSensor->start();
    dvsThread = std::thread(&CorvelCamera::dvsCameraLoop, this);
    apsThread = std::thread(&CorvelCamera::apsCameraLoop, this, true);
    CORVEL_LOG(2, "Aps start.");
    apsSensor->start();
    fusionThread = std::thread(&CorvelCamera::dataFusionLoop, this);
    statisticThread = std::thread(&CorvelCamera::statisticLoop, this);
}

void CorvelCamera::stopAll() {
    // A loop thread that finds another stop under way returns at once: that stop joins it.
    if (!fullStop.begin(running, !isWorkerThreadOf(this))) {
        return;
    }
    dvsEnable(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    apsSensor->stop();
    dvsSensor->stop();  // a stopped stream ends a waiting loop's wait at once
    statisticSleep.wake();
    // The event loop may wait for room in the events recording's queue.
    {
        std::lock_guard<std::mutex> lock(dvsRecordMutex);
    }
    dvsRecordCondition.notify_all();
    joinUnlessCurrent(dvsThread);  // the event loop runs this stop itself after a lost connection
    joinUnlessCurrent(apsThread);
    // The fusion thread waits for a frame and a record, or for room in the frames recording.
    {
        std::lock_guard<std::mutex> lock(fusionQueueMutex);
    }
    fusionQueueCondition.notify_all();
    {
        std::lock_guard<std::mutex> lock(apsRecordMutex);
    }
    apsRecordCondition.notify_all();
    joinUnlessCurrent(fusionThread);
    joinUnlessCurrent(statisticThread);
    reportDrops();
    countBatch.wake();
    timeBatch.wake();
    stopRecording(STREAM_FUSION);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    fullStop.finish();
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

void CorvelCamera::reportDrops() {
    uint64_t frames = 0, exposures = 0;
    {
        std::lock_guard<std::mutex> lock(fusionQueueMutex);
        frames = droppedFrames;
        exposures = droppedExposures;
    }
    if (frames > 0 || exposures > 0) {
        CORVEL_LOG(3, "Fusion queues dropped %lu frames and %lu exposure records in this run.", frames, exposures);
    }
}

void CorvelCamera::dvsCameraLoop() {
    markWorkerThreadOf(this);
    EventStream& stream = *dvsSensor->eventStream;
    while (running.load() == 1) {
        if (stream.waitNextBuffer() > 0) {
            std::optional<EventStream::Buffer> buffer = stream.getLatestBuffer();
            if (buffer && *buffer) {
                convertEndian(**buffer);  // before the recording and the decoder read the words
                if (dvsRecording) {
                    prepareDvsData2Save(**buffer);
                }
                decoder->decodeBuffer(**buffer);
                continue;
            }
        }
        if (!isConnected()) {
            connectionLost();
            return;
        }
    }
}

void CorvelCamera::apsCameraLoop(bool fused) {
    markWorkerThreadOf(this);
    if (!previewConverter) {
        previewConverter = std::make_shared<DataToVideoConverter>();
        previewConverter->setConverterFrameSize(apsHeight, apsWidth, apsHeight, apsWidth);
        previewConverter->setConverterFmt(AV_PIX_FMT_NV12, AV_PIX_FMT_BGR24);
    }
    EventStream& stream = *apsSensor->eventStream;
    while (running.load() == 1) {
        if (stream.waitNextBuffer() < 1) {
            // Only the event loop watches the connection of a fused run; a frames-only run has
            // no event loop, so this loop does.
            if (!fused && !isConnected()) {
                connectionLost();
                return;
            }
            continue;
        }
        std::optional<EventStream::Buffer> buffer = stream.getLatestBuffer();
        if (!buffer || !*buffer) {
            continue;
        }
        std::lock_guard<std::mutex> lock(currentFrameMutex);
        copyFrame(**buffer);
        CORVEL_LOG(1, "aps frame cnt: %lu", frameCount);
        ++frameCount;
        if (fused) {
            queueFrame();
        }
    }
}

void CorvelCamera::copyFrame(const std::vector<unsigned char>& bytes) {
    std::vector<unsigned char>& frame = *currentFrame;
    const size_t copied = std::min(bytes.size(), frame.size());
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(copied), frame.begin());
    if (copied < frame.size()) {
        // A recycled pool buffer still holds an older frame; kept, so that pairing stays in step.
        std::fill(frame.begin() + static_cast<std::ptrdiff_t>(copied), frame.end(), 0);
        CORVEL_LOG(3, "Frame of %zu bytes is shorter than %zu; the rest is zero.", bytes.size(), frame.size());
    }
}

void CorvelCamera::queueFrame() {
    {
        std::lock_guard<std::mutex> lock(fusionQueueMutex);
        frameQueue.push_back(currentFrame);
        trimFusionQueues();
    }
    fusionQueueCondition.notify_one();
    const size_t frameBytes = currentFrame->size();
    currentFrame = framePool->acquire();
    currentFrame->resize(frameBytes);
}

void CorvelCamera::dataFusionLoop() {
    markWorkerThreadOf(this);
    while (running.load() == 1) {
        FrameBuffer frame;
        DvsEventExpInfo record;
        {
            std::unique_lock<std::mutex> lock(fusionQueueMutex);
            fusionQueueCondition.wait(lock, [this] {
                return running.load() == 0 || (!frameQueue.empty() && !exposureQueue.empty());
            });
            if (running.load() == 0) {
                return;
            }
            // Strictly first in, first out: no timestamps are compared.
            frame = std::move(frameQueue.front());
            frameQueue.pop_front();
            record = exposureQueue.front();
            exposureQueue.pop_front();
        }
        // Without the queue mutex, so that the event loop queues records meanwhile.
        deliverFrame(*frame, record);
    }
}

void CorvelCamera::deliverFrame(std::vector<unsigned char>& frame, const DvsEventExpInfo& record) {
    if (!frameCallbacks.empty()) {
        previewConverter->nv12ToRGB(frame.data(), rgbBuffer->data());
        const ApsFrame colour(apsWidth, apsHeight, record.exposureStartTimestamp, record.frameTimestamp,
                              rgbBuffer->data(), rgbBuffer->size(), false);
        frameCallbacks.call(colour);
    }
    if (apsRecording) {
        prepareApsData2Save(frame.data(), static_cast<unsigned>(frame.size()), record.frameTimestamp);
    }
}

void CorvelCamera::connectionLost() {
    CORVEL_LOG(2, "Corvel loss connection.");
    stop(STREAM_FUSION);
    destroy();  // the next init() brings the device up again
}

void CorvelCamera::statisticLoop() {
    markWorkerThreadOf(this);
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

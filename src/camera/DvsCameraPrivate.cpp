#include "camera/DvsCameraPrivate.h"

#include <chrono>
#include <stdexcept>

#include "orvane/base/Logger.h"

namespace orvane {

DvsCameraPrivate::DvsCameraPrivate(CameraDescription description) : DvsCamera(description) {
    fileInfo.serialNumber = description.serialNumber;
}

DvsCameraPrivate::~DvsCameraPrivate() {
    stop();  // returns once a stop under way on a loop thread has ended
    joinUnlessCurrent(cameraThread);
    joinUnlessCurrent(statisticThread);
}

unsigned int DvsCameraPrivate::addEventsStreamHandleCallback(std::function<void(Event2D*, Event2D*)> callback) {
    return eventCallbacks.add(std::move(callback));
}

bool DvsCameraPrivate::removeEventsStreamHandleCallback(unsigned int id) { return eventCallbacks.remove(id); }

unsigned int DvsCameraPrivate::addTriggerInCallback(std::function<void(EventTriggerIn)> callback) {
    return triggerInCallbacks.add(std::move(callback));
}

bool DvsCameraPrivate::removeTriggerInCallback(unsigned int id) { return triggerInCallbacks.remove(id); }

bool DvsCameraPrivate::getNextBatch(std::vector<Event2D>& batch) {
    return takeNextBatch(batchSettings, countBatch, timeBatch, batch);
}

void DvsCameraPrivate::setBatchEventsNum(unsigned long eventsNum) { batchSettings.setEventsNum(eventsNum); }

void DvsCameraPrivate::setBatchEventsTime(unsigned long eventsTime) { batchSettings.setEventsTime(eventsTime); }

int DvsCameraPrivate::start() {
    return startStreaming([this] {
        if (sensor) {
            sensor->start();
        }
        return 0;
    });
}

int DvsCameraPrivate::stop() {
    if (!inited) {
        return 0;
    }
    // A loop thread that finds another stop under way returns at once: that stop joins it.
    if (!exclusiveStop.begin(running, !isWorkerThreadOf(this))) {
        return 0;
    }
    int result = 0;
    try {
        joinUnlessCurrent(cameraThread);
        statisticSleep.wake();
        joinUnlessCurrent(statisticThread);
        countBatch.wake();
        timeBatch.wake();
        if (sensor) {
            sensor->stop();
        }
        ORVANE_LOG(2, "Stop camera successfully.");
    } catch (const std::exception&) {
        result = -1;
    }
    exclusiveStop.finish();
    return result;
}

int DvsCameraPrivate::startRecording(std::string path) {
    // The decoder used on the next line exists only after init().
    throwUnlessInited();
    fileInfo.dvsStartTimestamp = decoder->getCurrentTimestamp();
    return recorder.startRecording(path, fileInfo) ? 0 : -1;
}

void DvsCameraPrivate::setFileCacheTime(unsigned short seconds, std::string directory) {
    recorder.setFileCacheTime(seconds, directory);
}

int DvsCameraPrivate::stopRecording() {
    recorder.stopRecording();
    return 0;
}

void DvsCameraPrivate::setStatisticInfoCallback(std::function<void(OvStatisticInfo)> callback) {
    std::lock_guard<std::mutex> lock(statisticCallbackMutex);
    statisticInfoCallback = std::move(callback);
}

void DvsCameraPrivate::eventStreamArrived(Event2D* begin, Event2D* end) {
    // The batches are fed before the callbacks run. Both happen on the camera-loop thread, so a
    // slow callback holds up the reading of further buffers.
    batchEvents(batchSettings, countBatch, timeBatch, begin, end);
    eventCallbacks.call(begin, end);
}

void DvsCameraPrivate::triggerInArrived(EventTriggerIn trigger) { triggerInCallbacks.call(trigger); }

int DvsCameraPrivate::startStreaming(const std::function<int()>& startSensor) {
    throwUnlessInited();
    if (!isWorkerThreadOf(this)) {
        exclusiveStop.awaitIdle();  // a stop on a loop thread may still be joining the threads below
    }
    if (running.load() == 1) {
        return 0;
    }
    // Before running is set again: a loop thread whose stop() ran from one of its callbacks
    // would otherwise pass its loop test and run on beside the new one, and a stop() still
    // running on it after a lost connection would stop the sensor started below.
    joinUnlessCurrent(cameraThread);
    joinUnlessCurrent(statisticThread);
    recorder.registerTimeStampProvider([this] { return currentTimestampProvider(); });
    recorder.setDvsFileInfo(fileInfo);
    if (startSensor() != 0) {
        return -1;
    }
    running.exchange(1);
    cameraThread = std::thread(&DvsCameraPrivate::cameraLoop, this);
    statisticThread = std::thread(&DvsCameraPrivate::statisticLoop, this);
    return 0;
}

unsigned long DvsCameraPrivate::currentTimestampProvider() { return decoder->getCurrentTimestamp(); }

void DvsCameraPrivate::cameraLoop() {
    markWorkerThreadOf(this);
    while (running.load() == 1) {
        EventStream* stream = sensor ? sensor->eventStream.get() : nullptr;
        if (stream && stream->waitNextBuffer() > 0) {
            std::optional<EventStream::Buffer> buffer = stream->getLatestBuffer();
            if (buffer && *buffer) {
                if (recorder.isRecording()) {
                    recorder.addDvsData(**buffer);
                }
                decoder->decodeBuffer(**buffer);
                continue;
            }
        }
        if (!isConnected()) {
            stop();
            ORVANE_LOG(2, "Loss connection to the camera, camera loop thread exited.");
            return;
        }
    }
}

void DvsCameraPrivate::statisticLoop() {
    markWorkerThreadOf(this);
    while (running.load() == 1) {
        if (!statisticSleep.sleepFor(std::chrono::seconds(1), [this] { return running.load() == 0; })) {
            return;
        }
        reportStatistics();
    }
}

void DvsCameraPrivate::throwUnlessInited() const {
    if (!inited) {
        throw std::runtime_error("Camera is not inited");
    }
}

void DvsCameraPrivate::reportStatistics() {
    // The lock is held through the callback, so the callback must not call
    // setStatisticInfoCallback(), which takes the same mutex.
    std::lock_guard<std::mutex> lock(statisticCallbackMutex);
    if (!statisticInfoCallback) {
        return;
    }
    OvStatisticInfo info;
    info.decodeEventCount = decoder->getDecodeEventCount();
    info.decodeDataBandwidth = decoder->getDecodeDataBandwidth();
    statisticInfoCallback(info);
}

}  // namespace orvane

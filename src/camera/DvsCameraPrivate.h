#pragma once
// The event pipeline behind every event camera: the camera-loop thread takes each raw buffer
// of the sensor's stream, hands it to the recorder while one runs and then to the decoder, whose
// callbacks fill the batches and call the event and trigger callbacks on that thread; a
// statistics thread reports the decoder's figures once a second.
//
// States: created (start throws) -> initialised by init() -> running (both threads) -> stopped,
// by stop() from any thread or from the camera-loop thread when the device is lost; start()
// can run again after a stop.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera/CallbackTable.h"
#include "camera/EventBatching.h"
#include "camera/WorkerThreads.h"
#include "orvane/DvsCamera.h"
#include "orvane/DvsFileRecorder.h"
#include "orvane/base/Decoder.h"
#include "orvane/base/RawEventStreamFormat.h"
#include "orvane/hal/Interface.h"
#include "orvane/hal/RegisterController.h"
#include "sensor/Sensor.h"

namespace orvane {

class DvsCameraPrivate : public DvsCamera {
public:
    explicit DvsCameraPrivate(CameraDescription description);

    unsigned int addEventsStreamHandleCallback(std::function<void(Event2D*, Event2D*)> callback) override;
    bool removeEventsStreamHandleCallback(unsigned int id) override;
    unsigned int addTriggerInCallback(std::function<void(EventTriggerIn)> callback) override;
    bool removeTriggerInCallback(unsigned int id) override;
    bool getNextBatch(std::vector<Event2D>& batch) override;
    // A size (span) of 0 is refused with a warning; the former value and mode stay.
    void setBatchEventsNum(unsigned long eventsNum) override;
    void setBatchEventsTime(unsigned long eventsTime) override;
    int start() override;
    // Only the caller that clears `running` stops the camera; other callers that are not its
    // camera-loop or statistics thread return once that stop has ended.
    int stop() override;
    int startRecording(std::string path) override;
    void setFileCacheTime(unsigned short seconds, std::string directory) override;
    int stopRecording() override;
    // A replacement waits for a report in progress, so the old callback never runs after it.
    void setStatisticInfoCallback(std::function<void(OvStatisticInfo)> callback) override;
    virtual ~DvsCameraPrivate();
    virtual RawEventStreamFormat getRawEventStreamFormat() = 0;

    // The decoder's callbacks, on the camera-loop thread.
    void eventStreamArrived(Event2D* begin, Event2D* end);
    void triggerInArrived(EventTriggerIn trigger);

protected:
    // The steps of start() around the sensor's start, which `startSensor` does (-1 aborts).
    int startStreaming(const std::function<int()>& startSensor);
    unsigned long currentTimestampProvider();
    void cameraLoop();
    void statisticLoop();

private:
    void throwUnlessInited() const;
    void reportStatistics();

protected:
    CallbackTable<void(Event2D*, Event2D*)> eventCallbacks{"event"};
    CallbackTable<void(EventTriggerIn)> triggerInCallbacks{"trigger"};
    BatchSettings batchSettings;
    std::shared_ptr<RegisterController> registerController;
    std::unique_ptr<Decoder> decoder;
    std::shared_ptr<Interface> interface;
    Interface::InterfaceInitInfo interfaceInitInfo;
    std::thread cameraThread;
    bool inited = false;
    std::atomic<int32_t> running{0};
    EventBatch countBatch;
    EventBatch timeBatch;
    DvsFileInfo fileInfo;
    DvsFileRecorder recorder;
    std::unique_ptr<Sensor> sensor;
    std::thread statisticThread;
    std::function<void(OvStatisticInfo)> statisticInfoCallback;
    std::mutex statisticCallbackMutex;  // held while the statistics callback runs
    InterruptibleSleep statisticSleep;  // stop() cuts it short
    ExclusiveStop exclusiveStop;        // one stop at a time; the other callers wait for it
};

}  // namespace orvane

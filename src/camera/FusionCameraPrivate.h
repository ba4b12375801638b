#pragma once
// What a fusion camera holds apart from its device: the stream sizes, the event and sync-signal
// callback tables, the count and time batches (the event pipeline's own components) and the
// queues in which frames wait for their exposure records.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "camera/CallbackTable.h"
#include "camera/EventBatching.h"
#include "orvane/FusionCamera.h"
#include "orvane/ObjectPool.h"
#include "sensor/Imx415Sensor.h"

namespace orvane {

class FusionCameraPrivate : public FusionCamera {
public:
    // The exposure of one frame in event time (microseconds); both times 0 when it is unknown.
    struct DvsEventExpInfo {
        uint64_t reserved1 = 0;
        uint64_t reserved2 = 0;
        uint64_t exposureStartTimestamp = 0;
        uint64_t frameTimestamp = 0;
    };
    using FramePool = ObjectPool<std::vector<unsigned char>, true>;
    using FrameBuffer = std::shared_ptr<std::vector<unsigned char>>;

    explicit FusionCameraPrivate(CameraDescription description);

    unsigned int addEventsStreamHandleCallback(std::function<void(Event2D*, Event2D*)> callback) override;
    bool removeEventsStreamHandleCallback(unsigned int id) override;
    unsigned int addSyncSignalCallback(std::function<void(EventTriggerIn)> callback) override;
    bool removeSyncSignalCallback(unsigned int id) override;
    bool getNextBatch(std::vector<Event2D>& batch) override;
    // A size (span) of 0 is refused with a warning; the former value and mode stay.
    void setBatchEventsNum(unsigned long eventsNum) override;
    void setBatchEventsTime(unsigned long eventsTime) override;

protected:
    uint32_t apsWidth = kImx415FrameWidth;  // 3840 x 2160
    uint32_t apsHeight = kImx415FrameHeight;
    uint32_t dvsWidth = 1280;
    uint32_t dvsHeight = 720;
    CallbackTable<void(Event2D*, Event2D*)> eventCallbacks{"event"};
    CallbackTable<void(EventTriggerIn)> syncSignalCallbacks{"sync-signal"};
    BatchSettings batchSettings;
    EventBatch countBatch;
    EventBatch timeBatch;
    std::deque<DvsEventExpInfo> exposureQueue;
    std::unique_ptr<FramePool> framePool;
    std::deque<FrameBuffer> frameQueue;  // NV12 frames waiting for fusion
    FrameBuffer currentFrame;            // the pool buffer the frame loop fills next
    std::mutex currentFrameMutex;        // guards currentFrame; taken before fusionQueueMutex
    std::mutex fusionQueueMutex;         // guards exposureQueue and frameQueue
    std::condition_variable fusionQueueCondition;
    uint64_t triggerCount = 0;
    uint64_t frameCount = 0;
};

}  // namespace orvane
